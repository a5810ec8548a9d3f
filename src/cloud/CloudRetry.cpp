#include "cloud/CloudRetry.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <memory>

#include "cloud/CloudAccountPause.h"

namespace korvale {

namespace {

std::atomic<double> g_timeScale{1.0};
QMutex g_observerMutex;
std::function<void(CloudProvider, int)> g_waitObserver;

bool isGoogleRateLimit(const CloudResponse& response) {
  if (response.status != 403) return false;
  const QJsonObject error = QJsonDocument::fromJson(response.body).object().value(QLatin1String("error")).toObject();
  for (const QJsonValue& entry : error.value(QLatin1String("errors")).toArray()) {
    const QString reason = entry.toObject().value(QLatin1String("reason")).toString();
    if (reason == QLatin1String("rateLimitExceeded") || reason == QLatin1String("userRateLimitExceeded")) return true;
  }
  return false;
}

// Dropbox's answer to a write while too many others go on in the account: HTTP 409 whose error
// names too_many_write_operations, alone ("too_many_write_operations/..") or under the path it
// was for ("path/too_many_write_operations/.."). Dropbox asks for the write to be sent again.
bool isDropboxWriteContention(const CloudResponse& response) {
  if (response.status != 409) return false;
  const QString summary =
      QJsonDocument::fromJson(response.body).object().value(QLatin1String("error_summary")).toString();
  return summary.split(QLatin1Char('/')).contains(QLatin1String("too_many_write_operations"));
}

bool isServerError(int status) {
  return status == 500 || status == 502 || status == 503 || status == 504;
}

struct RetryState {
  CloudProvider provider;
  std::optional<QString> accountID;  // a request of that account keeps its pause
  CloudRequest request;
  CloudHttp::Completion completion;
  CloudRetry::Waiting waiting;
  CloudHttp::Progress progress;
  int tries = 0;
};

void sendTry(std::shared_ptr<RetryState> state, bool waitedForPause = false) {
  // The account's pause: waited for once (a longer one that began meanwhile is the service's
  // answer to hear), or, when it ends later than a request waits, the reason instead of a send.
  if (state->accountID && !waitedForPause) {
    if (const qint64 left = CloudAccountPause::remainingMs(state->provider, *state->accountID); left > 0) {
      if (left > qint64(CloudRetry::kLongestWaitSeconds) * 1000) {
        CloudResponse refused;
        refused.transportError = CloudAccountPause::refusal(state->provider, left);
        return state->completion(std::move(refused));
      }
      if (state->waiting) state->waiting(CloudRetry::waitSeconds(int(left)));
      return CloudRetry::pause(state->provider, int(left), [state] { sendTry(state, true); });
    }
  }
  ++state->tries;
  CloudHttp::shared().send(
      state->request,
      [state](CloudResponse response) {
        if (state->accountID) CloudAccountPause::note(state->provider, *state->accountID, response);
        const auto delay = CloudRetry::delayBeforeRetry(state->provider, state->request, response, state->tries);
        if (!delay) return state->completion(std::move(response));
        if (state->waiting) state->waiting(CloudRetry::waitSeconds(*delay));
        // This wait is the one the service asked for: the account's pause it set ends with it.
        CloudRetry::pause(state->provider, *delay, [state] { sendTry(state, true); });
      },
      state->progress);
}

}  // namespace

bool CloudRetry::isThrottling(CloudProvider provider, const CloudResponse& response) {
  if (!response.hasAnswer()) return false;
  if (response.status == 429) return true;
  if (provider == CloudProvider::dropbox) return isDropboxWriteContention(response);
  return provider == CloudProvider::googleDrive && isGoogleRateLimit(response);
}

std::optional<int> CloudRetry::retryAfterSeconds(const CloudResponse& response) {
  const QByteArray value = response.header("Retry-After").trimmed();
  if (value.isEmpty()) return std::nullopt;
  bool isNumber = false;
  const qint64 seconds = value.toLongLong(&isNumber);
  if (isNumber)
    return seconds < 0 ? std::nullopt : std::optional<int>(static_cast<int>(std::min<qint64>(seconds, INT_MAX)));
  const QDateTime date = QDateTime::fromString(QString::fromLatin1(value), Qt::RFC2822Date);
  if (!date.isValid()) return std::nullopt;
  return static_cast<int>(std::clamp<qint64>(QDateTime::currentDateTimeUtc().secsTo(date), 0, INT_MAX));
}

std::optional<int> CloudRetry::delayBeforeRetry(CloudProvider provider, const CloudRequest& request,
                                                const CloudResponse& response, int tries) {
  if (tries >= kMaxTries || !response.hasAnswer() || response.aborted) return std::nullopt;
  const bool throttled = isThrottling(provider, response);
  if (!throttled && !(isServerError(response.status) && request.isRepeatable())) return std::nullopt;
  if (const auto asked = retryAfterSeconds(response)) {
    // A service that wants a long pause gets its answer to the user instead of a frozen listing.
    if (*asked > kLongestWaitSeconds) return std::nullopt;
    return std::max(*asked, 1) * 1000;
  }
  // 1, 2, 4, 8 seconds, each with up to a second of jitter.
  const int base = 1000 << std::min(tries - 1, 5);
  return base + static_cast<int>(QRandomGenerator::global()->bounded(1000));
}

void CloudRetry::send(CloudProvider provider, const QString& accountID, CloudRequest request,
                      CloudHttp::Completion completion, Waiting waiting, CloudHttp::Progress progress) {
  auto state = std::make_shared<RetryState>();
  state->provider = provider;
  state->accountID = accountID;
  state->request = std::move(request);
  state->completion = std::move(completion);
  state->waiting = std::move(waiting);
  state->progress = std::move(progress);
  sendTry(std::move(state));
}

void CloudRetry::send(CloudProvider provider, CloudRequest request, CloudHttp::Completion completion, Waiting waiting,
                      CloudHttp::Progress progress) {
  auto state = std::make_shared<RetryState>();
  state->provider = provider;
  state->request = std::move(request);
  state->completion = std::move(completion);
  state->waiting = std::move(waiting);
  state->progress = std::move(progress);
  sendTry(std::move(state));
}

int CloudRetry::waitSeconds(int milliseconds) {
  return std::max(1, static_cast<int>(std::lround(milliseconds / 1000.0)));
}

void CloudRetry::pause(CloudProvider provider, int milliseconds, std::function<void()> next) {
  std::function<void(CloudProvider, int)> observer;
  {
    QMutexLocker lock(&g_observerMutex);
    observer = g_waitObserver;
  }
  if (observer) observer(provider, waitSeconds(milliseconds));
  CloudHttp::shared().after(static_cast<int>(milliseconds * g_timeScale.load()), std::move(next));
}

void CloudRetry::setTimeScaleForTesting(double scale) {
  g_timeScale = scale;
}

double CloudRetry::timeScale() {
  return g_timeScale.load();
}

void CloudRetry::setWaitObserver(std::function<void(CloudProvider, int)> observer) {
  QMutexLocker lock(&g_observerMutex);
  g_waitObserver = std::move(observer);
}

}  // namespace korvale
