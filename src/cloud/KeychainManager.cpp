#include "cloud/KeychainManager.h"

#include "cloud/CloudHttp.h"
#include "cloud/CloudItemSupport.h"
#include "cloud/GoogleDriveFilesPage.h"
#include "platform/Dispatch.h"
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
bool isAccessToken(const QString& key) {
  return key == QLatin1String(KeychainManager::kAccessToken);
}
}  // namespace

KeychainManager& KeychainManager::shared() {
  static KeychainManager manager;
  return manager;
}

std::optional<Error> KeychainManager::save(const QString& token, const QString& key, CloudProvider provider,
                                           const QString& accountID) {
  const QString account = itemAccount(key, provider, accountID);
  auto error = Keychain::setPassword(service(), account, token);
  if (isAccessToken(key)) {
    std::lock_guard guard(lock_);
    ++generation_;
    // A token that could not be stored is not held either: the keyring's is read again next time.
    if (error || token.isEmpty())
      accessTokens_.remove(account);
    else
      accessTokens_.insert(account, token);
  }
  return error;
}

std::optional<QString> KeychainManager::load(const QString& key, CloudProvider provider, const QString& accountID) {
  const QString account = itemAccount(key, provider, accountID);
  const bool held = isAccessToken(key);
  quint64 generation = 0;
  if (held) {
    std::unique_lock guard(lock_);
    // One read at a time per token: the start's read ahead and a listing asked for meanwhile make
    // one round trip, not two.
    readDone_.wait(guard, [&] { return !reading_.contains(account) || accessTokens_.contains(account); });
    if (const auto found = accessTokens_.constFind(account); found != accessTokens_.constEnd()) return *found;
    reading_.insert(account);
    generation = generation_;
  }
  ++keyringReads_;
  auto result = Keychain::readPassword(service(), account);
  auto value = result.value();
  if (value && value->isEmpty()) value.reset();
  if (held) {
    {
      std::lock_guard guard(lock_);
      reading_.remove(account);
      if (value && generation == generation_) accessTokens_.insert(account, *value);
    }
    readDone_.notify_all();
  }
  return value;
}

void KeychainManager::readAheadSignedInTokens() {
  for (const CloudProvider provider : {CloudProvider::googleDrive, CloudProvider::oneDrive, CloudProvider::dropbox}) {
    // A sign-in records its account only once its tokens are stored: without it there is nothing
    // to read, and the keyring's daemon is not started for nothing.
    const QString account = UserDefaults::standard().stringForKey(accountDefaultsKey(provider));
    if (account.isEmpty() || isSignedOut(provider)) continue;
    runInBackground("cloud token", [this, provider, account] {
      static_cast<void>(load(QString::fromLatin1(kAccessToken), provider, account));
      // The network thread and its manager too, which the first request would otherwise wait for,
      // and what the first listing's pages are read and put in order with. Set up on the network
      // thread, which reads the pages: a worker's heap grown here would give a listing's items
      // small pages rather than huge ones (see HeapPolicy::prepareThreadHeap).
      CloudHttp::shared().after(0, [provider] {
        CloudItemSupport::prepareForListings();
        if (provider == CloudProvider::googleDrive) GoogleDriveFilesPage::prepareReaders();
      });
    });
  }
}

std::optional<Error> KeychainManager::remove(const QString& key, CloudProvider provider, const QString& accountID) {
  const QString account = itemAccount(key, provider, accountID);
  auto error = Keychain::deletePassword(service(), account);
  if (isAccessToken(key)) {
    // Dropped whatever the keyring said: a token it could not remove is read from it again.
    std::lock_guard guard(lock_);
    ++generation_;
    accessTokens_.remove(account);
  }
  return error;
}

void KeychainManager::setSignedOut(CloudProvider provider, const QString& accountID, bool signedOut) {
  const QString marked = signedOut ? accountID : QString();
  {
    std::lock_guard guard(lock_);
    signedOut_.insert(rawValue(provider), marked);
  }
  runOnMain([key = signedOutDefaultsKey(provider), marked] {
    if (marked.isEmpty())
      UserDefaults::standard().remove(key);
    else
      UserDefaults::standard().setString(key, marked);
  });
}

bool KeychainManager::isSignedOut(CloudProvider provider) {
  const QString account = accountID(provider);
  {
    std::lock_guard guard(lock_);
    if (const auto found = signedOut_.constFind(rawValue(provider)); found != signedOut_.constEnd())
      return !found->isEmpty() && *found == account;
  }
  return UserDefaults::standard().stringForKey(signedOutDefaultsKey(provider)) == account;
}

QString KeychainManager::signedOutDefaultsKey(CloudProvider provider) {
  return QStringLiteral("com.korvale.signedOut.") + rawValue(provider);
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
