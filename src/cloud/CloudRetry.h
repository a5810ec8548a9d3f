// Sends a drive request again when the service refused it for now. A throttling answer (HTTP 429,
// and Google Drive's 403 whose reason is rateLimitExceeded or userRateLimitExceeded) says the
// service did not act on the request, so any request is sent again; a server error (500, 502, 503,
// 504) may come after the work was done, so only a request that is safe to repeat is (a read, or a
// write the service documents as repeatable: CloudRequest::isRepeatable). The wait is the answer's
// Retry-After when it gives one, else an exponential back-off with jitter, so that many clients
// refused together do not come back together. After kMaxTries sends, or when the service asks for
// a wait longer than kLongestWaitSeconds, the last answer goes to the caller as it came. Dropbox's
// 409 too_many_write_operations is a throttling answer too: it asks for the write to be sent again.
// A request of an account also keeps the pause the service asked of that account (see
// CloudAccountPause).
#pragma once

#include <functional>
#include <optional>

#include "cloud/CloudHttp.h"
#include "files/seams/CloudTypes.h"

namespace korvale {

class CloudRetry {
 public:
  static constexpr int kMaxTries = 5;
  static constexpr int kLongestWaitSeconds = 60;

  // Told the seconds before the next try, each time a request waits.
  using Waiting = std::function<void(int seconds)>;

  // Sends the request, again as long as the rules above allow; the completion gets the last answer
  // (on the network thread, like CloudHttp's).
  static void send(CloudProvider provider, CloudRequest request, CloudHttp::Completion completion, Waiting waiting = {},
                   CloudHttp::Progress progress = {});
  // The same for a request of one account: it keeps the pause the service asks of the account
  // (CloudAccountPause), waiting for its end before each send, or ending at once, unsent, with the
  // reason as the answer's transport error when the end is further off than kLongestWaitSeconds.
  static void send(CloudProvider provider, const QString& accountID, CloudRequest request,
                   CloudHttp::Completion completion, Waiting waiting = {}, CloudHttp::Progress progress = {});

  // The wait in milliseconds before the next send, after `response` answered send number `tries`
  // (1 for the first); nullopt when the answer stands.
  static std::optional<int> delayBeforeRetry(CloudProvider provider, const CloudRequest& request,
                                             const CloudResponse& response, int tries);
  // Waits as a request refused for now waits before its next try (the wait observer is told), then
  // runs `next` on the network thread. For a request that is not sent again as it was: a part of
  // an upload session, after which the session is asked what it holds.
  static void pause(CloudProvider provider, int milliseconds, std::function<void()> next);
  // A wait in whole seconds as the user is told it (at least 1).
  static int waitSeconds(int milliseconds);
  // Whether the answer asks the client to slow down (429, Google Drive's rate-limit 403, Dropbox's
  // too_many_write_operations).
  static bool isThrottling(CloudProvider provider, const CloudResponse& response);
  // The seconds of a Retry-After header (a number or an HTTP date), nullopt without a usable one.
  static std::optional<int> retryAfterSeconds(const CloudResponse& response);

  // Tests shorten every wait by this factor (1 = real seconds).
  static void setTimeScaleForTesting(double scale);
  static double timeScale();
  // Every wait of every request is also told here (the pane's status line). Any thread.
  static void setWaitObserver(std::function<void(CloudProvider, int seconds)> observer);
};

}  // namespace korvale
