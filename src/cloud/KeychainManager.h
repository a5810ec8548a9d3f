// The OAuth tokens of the signed-in cloud accounts, one Secret Service item per provider, account and
// token: service "com.velmorath.korvale.cloud", account "<provider>_<account id>_<key>". Tokens live
// nowhere else. The signed-in account id of each provider is a user default.
//
// An access token is read from the keyring once and then held in this process's memory, as any
// HTTP client holds the token it sends: a round trip to the Secret Service at every request cost a
// listing 2 to 8 ms, and a fresh process 20 to 40 ms. The held token is replaced when this process
// stores one (a sign-in, a refresh) and dropped when it removes or fails to store one; a token
// another process replaced shows as a 401, whose refresh stores the new one. Refresh tokens are
// always read from the keyring. Held tokens are never logged or written anywhere.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "files/seams/CloudTypes.h"
#include "platform/Error.h"

namespace korvale {

class KeychainManager {
 public:
  static constexpr auto kKeychainService = "com.velmorath.korvale.cloud";
  static constexpr auto kAccessToken = "access_token";
  static constexpr auto kRefreshToken = "refresh_token";

  static KeychainManager& shared();

  // Stores or replaces the token in place, so a concurrent load never sees it missing. Any thread.
  std::optional<Error> save(const QString& token, const QString& key, CloudProvider provider, const QString& accountID);
  // The token, or nothing when it is absent or the keychain cannot be read.
  // A load of an access token that another thread is reading from the keyring waits for that read
  // rather than asking the keyring again.
  std::optional<QString> load(const QString& key, CloudProvider provider, const QString& accountID);
  // Reads the access tokens of the drives that have a signed-in account on a background thread and
  // holds them, so that the first listing of the process finds its token in memory: reading it is
  // the keyring's library loaded and two session-bus connections, tens of milliseconds in a fresh
  // process; and readies the network thread and what the first listing reads and orders its pages
  // with. Called once at start; a drive with no account recorded is not asked for.
  void readAheadSignedInTokens();
  // Removes the token; an error when the keyring could not (locked, refused, absent), so that the
  // token is still stored. A token that was not stored is no error.
  std::optional<Error> remove(const QString& key, CloudProvider provider, const QString& accountID);

  // The signed-in account of the provider ("com.korvale.accountID.<raw value>"), else its built-in
  // id: "google_user", "onedrive_user", "dropbox_user", "user".
  static QString accountID(CloudProvider provider);
  static QString accountDefaultsKey(CloudProvider provider);
  static QString fallbackAccountID(CloudProvider provider);

  // An account whose sign-in the service no longer accepts (its refresh token expired or was
  // revoked): only signing in again helps, and the settings and the panes say so. Kept across
  // restarts as a user default ("com.korvale.signedOut.<raw value>" = the account id); a new
  // sign-in and a sign-out clear it. Any thread.
  void setSignedOut(CloudProvider provider, const QString& accountID, bool signedOut);
  // Whether the provider's signed-in account is marked so.
  bool isSignedOut(CloudProvider provider);
  static QString signedOutDefaultsKey(CloudProvider provider);

  // How many times this process asked the keyring for a token.
  int keyringReadsForTesting() const { return keyringReads_; }

 private:
  KeychainManager() = default;

  std::mutex lock_;
  QHash<QString, QString> accessTokens_;  // by keyring account
  QSet<QString> reading_;                 // the keyring accounts whose access token a thread is reading
  std::condition_variable readDone_;
  // Marks set or cleared by this process ahead of the defaults file, which the main thread writes:
  // by provider raw value, the account id marked ("" when cleared).
  QHash<QString, QString> signedOut_;
  // Counts stores and removals: a keyring read that one overtook is not held, it may be the old token.
  quint64 generation_ = 0;
  std::atomic<int> keyringReads_ = 0;
};

}  // namespace korvale
