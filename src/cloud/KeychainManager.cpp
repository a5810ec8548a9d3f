#include "cloud/KeychainManager.h"

#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

namespace korvale {

namespace {
QString itemAccount(const QString& key, CloudProvider provider, const QString& accountID) {
  return rawValue(provider) + QLatin1Char('_') + accountID + QLatin1Char('_') + key;
}
QString service() {
  return QString::fromLatin1(KeychainManager::kKeychainService);
}
}  // namespace

KeychainManager& KeychainManager::shared() {
  static KeychainManager manager;
  return manager;
}

std::optional<Error> KeychainManager::save(const QString& token, const QString& key, CloudProvider provider,
                                           const QString& accountID) {
  return Keychain::setPassword(service(), itemAccount(key, provider, accountID), token);
}

std::optional<QString> KeychainManager::load(const QString& key, CloudProvider provider, const QString& accountID) {
  auto result = Keychain::readPassword(service(), itemAccount(key, provider, accountID));
  auto value = result.value();
  if (value && value->isEmpty()) return std::nullopt;
  return value;
}

std::optional<Error> KeychainManager::remove(const QString& key, CloudProvider provider, const QString& accountID) {
  return Keychain::deletePassword(service(), itemAccount(key, provider, accountID));
}

QString KeychainManager::accountDefaultsKey(CloudProvider provider) {
  return QStringLiteral("com.korvale.accountID.") + rawValue(provider);
}

QString KeychainManager::fallbackAccountID(CloudProvider provider) {
  switch (provider) {
    case CloudProvider::googleDrive:
      return QStringLiteral("google_user");
    case CloudProvider::oneDrive:
      return QStringLiteral("onedrive_user");
    case CloudProvider::dropbox:
      return QStringLiteral("dropbox_user");
    case CloudProvider::mockCloud:
      return QStringLiteral("user");
  }
  return QStringLiteral("user");
}

QString KeychainManager::accountID(CloudProvider provider) {
  const QString stored = UserDefaults::standard().stringForKey(accountDefaultsKey(provider));
  return stored.isEmpty() ? fallbackAccountID(provider) : stored;
}

}  // namespace korvale
