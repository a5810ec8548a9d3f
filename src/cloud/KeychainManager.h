// The OAuth tokens of the signed-in cloud accounts, one Secret Service item per provider, account and
// token: service "com.velmorath.korvale.cloud", account "<provider>_<account id>_<key>". Tokens live
// nowhere else. The signed-in account id of each provider is a user default.
#pragma once

#include <QString>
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
  std::optional<QString> load(const QString& key, CloudProvider provider, const QString& accountID);
  // Removes the token; an error when the keyring could not (locked, refused, absent), so that the
  // token is still stored. A token that was not stored is no error.
  std::optional<Error> remove(const QString& key, CloudProvider provider, const QString& accountID);

  // The signed-in account of the provider ("com.korvale.accountID.<raw value>"), else its built-in
  // id: "google_user", "onedrive_user", "dropbox_user", "user".
  static QString accountID(CloudProvider provider);
  static QString accountDefaultsKey(CloudProvider provider);
  static QString fallbackAccountID(CloudProvider provider);

 private:
  KeychainManager() = default;
};

}  // namespace korvale
