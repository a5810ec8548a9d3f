#include "cloud/CloudAccountPause.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QMutex>

#include "cloud/CloudItemSupport.h"
#include "cloud/CloudRetry.h"

namespace korvale::CloudAccountPause {

namespace {

// Made on first use and never destroyed: a request's answer may arrive while the program ends.
struct Pauses {
  QMutex lock;
  QHash<QString, qint64> notBefore;  // provider raw value "|" account -> ms since the epoch, UTC
};
Pauses& pauses() {
  static auto* held = new Pauses;
  return *held;
}

QString keyOf(CloudProvider provider, const QString& accountID) {
  return rawValue(provider) + QLatin1Char('|') + accountID;
}

}  // namespace

void note(CloudProvider provider, const QString& accountID, const CloudResponse& response) {
  if (!CloudRetry::isThrottling(provider, response)) return;
  const std::optional<int> seconds = CloudRetry::retryAfterSeconds(response);
  if (!seconds || *seconds <= 0) return;
  // Held on the clock the waits run on (tests shorten them).
  const qint64 until = QDateTime::currentMSecsSinceEpoch() + qint64(double(*seconds) * 1000 * CloudRetry::timeScale());
  Pauses& held = pauses();
  QMutexLocker lock(&held.lock);
  qint64& kept = held.notBefore[keyOf(provider, accountID)];
  kept = std::max(kept, until);
}

qint64 remainingMs(CloudProvider provider, const QString& accountID) {
  Pauses& held = pauses();
  QMutexLocker lock(&held.lock);
  const auto found = held.notBefore.constFind(keyOf(provider, accountID));
  if (found == held.notBefore.constEnd()) return 0;
  const qint64 left = *found - QDateTime::currentMSecsSinceEpoch();
  if (left > 0) return qint64(double(left) / CloudRetry::timeScale());
  held.notBefore.erase(found);
  return 0;
}

Error refusal(CloudProvider provider, qint64 remainingMs) {
  const QDateTime until = QDateTime::currentDateTime().addMSecs(remainingMs);
  const qint64 minutes = (remainingMs + 59999) / 60000;
  return CloudItemSupport::make(
      CloudItemSupport::errorDomain(provider), 429,
      QStringLiteral("%1 asked for a pause after too many requests: nothing more is sent to it for this account "
                     "until %2 (%3). Try again then.")
          .arg(CloudItemSupport::serviceName(provider), QLocale().toString(until.time(), QLocale::ShortFormat),
               minutes == 1 ? QStringLiteral("in a minute") : QStringLiteral("in %1 minutes").arg(minutes)));
}

void resetForTesting() {
  Pauses& held = pauses();
  QMutexLocker lock(&held.lock);
  held.notBefore.clear();
}

}  // namespace korvale::CloudAccountPause
