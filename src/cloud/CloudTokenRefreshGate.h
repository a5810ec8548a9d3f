// One token refresh per account, however many requests are refused with HTTP 401 at once: the first
// caller of an account starts it, later callers of the same account only wait, and all of them get
// the one result, first caller first. The new tokens are stored before anyone is told.
#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <mutex>
#include <vector>

#include "files/seams/CloudTypes.h"

namespace korvale {

struct CloudResponse;

class CloudTokenRefreshGate {
 public:
  using Completion = std::function<void(bool)>;

  static CloudTokenRefreshGate& shared();

  // Completes once with true when a new access token was stored for the provider and account. Any
  // thread; the completion may run before this returns (no refresh token stored, the test provider).
  void refresh(CloudProvider provider, const QString& accountID, Completion completion);

  // The OAuth client id sent with refreshes (a setting; empty until the project registers one).
  static QString clientID(CloudProvider provider);

 private:
  CloudTokenRefreshGate() = default;
  void handleResponse(CloudProvider provider, const QString& accountID, const QString& key,
                      const CloudResponse& response);
  void finish(bool result, const QString& key);
  // Only a new sign-in helps the account any more: the settings and the sidebars say so.
  static void markSignedOut(CloudProvider provider, const QString& accountID);

  std::mutex lock_;
  QHash<QString, bool> active_;
  QHash<QString, std::vector<Completion>> pending_;
};

}  // namespace korvale
