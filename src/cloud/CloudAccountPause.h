// The pause a drive asked of one account. A throttling answer with a Retry-After says that the
// service takes no more requests of that account until then, not only that this one request
// should wait: every later request of the account (a listing, the sync's transfers, the queue's)
// waits for that moment, or, when it is further off than a request waits (CloudRetry's
// kLongestWaitSeconds), ends at once with the reason, without being sent. Any thread.
#pragma once

#include <QString>
#include <optional>

#include "cloud/CloudHttp.h"
#include "files/seams/CloudTypes.h"
#include "platform/Error.h"

namespace korvale::CloudAccountPause {

// Takes note of the pause a throttling answer asks of the account (its Retry-After); a pause
// already held that ends later stays.
void note(CloudProvider provider, const QString& accountID, const CloudResponse& response);
// Milliseconds until the account's requests may go out again; 0 when they may now.
qint64 remainingMs(CloudProvider provider, const QString& accountID);
// Why a request of the account was not sent: the drive's pause, and when it ends.
Error refusal(CloudProvider provider, qint64 remainingMs);

// Tests: forgets every pause.
void resetForTesting();

}  // namespace korvale::CloudAccountPause
