#include "cloud/CloudServicesBridge.h"

#include "cloud/CloudAuthManager.h"
#include "cloud/CloudDocuments.h"
#include "cloud/CloudFileTransfer.h"
#include "cloud/CloudTempFileManager.h"
#include "cloud/CloudWriteGuard.h"
#include "cloud/GoogleDriveProvider.h"
#include "cloud/KeychainManager.h"
#include "cloud/OneDriveProvider.h"
#include "cloud/StorageRouter.h"
#include "platform/UserDefaults.h"

namespace korvale {

StorageProvider* CloudServicesBridge::provider(CloudProvider provider) {
  // The router keeps its clients for the life of the process once registered.
  return StorageRouter::shared().provider(provider).get();
}

std::optional<Url> CloudServicesBridge::cachedFileURL(const FileItem& item) {
  return CloudTempFileManager::shared().cachedFileURL(item);
}

QString CloudServicesBridge::accountID(CloudProvider provider) {
  return KeychainManager::accountID(provider);
}

bool CloudServicesBridge::isDriveDocument(const Url& itemURL) {
  const StorageType item = StorageType::fromUrl(itemURL);
  return item.isCloud() && CloudDocuments::contains(item.provider, item.remoteID);
}

bool CloudServicesBridge::isInAnotherPersonsDrive(const Url& itemURL) {
  const StorageType item = StorageType::fromUrl(itemURL);
  return item.isCloud() && item.provider == CloudProvider::oneDrive &&
         !OneDriveProvider::driveOf(item.remoteID).isEmpty();
}

void CloudServicesBridge::isAnotherPersonsFolder(const Url& folderURL, std::function<void(OwnerResult)> completion) {
  const StorageType folder = StorageType::fromUrl(folderURL);
  if (!folder.isCloud() || folder.provider != CloudProvider::googleDrive)
    return completion(isInAnotherPersonsDrive(folderURL));
  // Reached through a shortcut: the folder it leads to lies outside the user's own files.
  if (!folder.linkID.isEmpty()) return completion(true);
  GoogleDriveProvider::isAnotherPersonsFolder(folder.remoteID, folder.accountID, std::move(completion));
}

bool CloudServicesBridge::hasAccessToken(CloudProvider provider) {
  // A sign-in records its account only after its tokens are stored: without that record there is
  // nothing to find, and every window's sidebar would otherwise wait on three Secret Service round
  // trips (and start the keyring daemon) before its first frame.
  if (UserDefaults::standard().stringForKey(KeychainManager::accountDefaultsKey(provider)).isEmpty()) return false;
  return KeychainManager::shared()
      .load(QString::fromLatin1(KeychainManager::kAccessToken), provider, KeychainManager::accountID(provider))
      .has_value();
}

void CloudServicesBridge::download(const FileItemPtr& item, std::function<void(double)> progress,
                                   std::function<void(DownloadResult)> completion) {
  CloudTempFileManager::shared().downloadCloudItem(item, false, std::move(progress), std::move(completion));
}

void CloudServicesBridge::prefetch(const FileItemPtr& item) {
  CloudTempFileManager::shared().prefetch(item);
}

void CloudServicesBridge::signIn(CloudProvider provider, SignInCompletion completion, SignInWaitingHandler waiting) {
  CloudAuthManager::shared().signIn(
      provider,
      [completion = std::move(completion)](bool success, QString message) {
        if (completion) completion(success, message);
      },
      std::move(waiting));
}

void CloudServicesBridge::cancelSignIn() {
  CloudAuthManager::shared().cancelSignIn();
}

std::optional<Error> CloudServicesBridge::signOut(CloudProvider provider) {
  // Both tokens are tried, whatever the first gave: a refresh token left behind would sign the
  // account in again at the next refresh.
  KeychainManager& keychain = KeychainManager::shared();
  const QString account = KeychainManager::accountID(provider);
  const QString accessKey = QString::fromLatin1(KeychainManager::kAccessToken);
  const QString refreshKey = QString::fromLatin1(KeychainManager::kRefreshToken);
  const std::optional<QString> accessToken = keychain.load(accessKey, provider, account);
  const std::optional<QString> refreshToken = keychain.load(refreshKey, provider, account);
  auto accessError = keychain.remove(accessKey, provider, account);
  auto refreshError = keychain.remove(refreshKey, provider, account);
  if (accessError || refreshError) return accessError ? accessError : refreshError;
  keychain.setSignedOut(provider, account, false);
  // Forgotten here, the grant would still let its tokens in at the service until they expire.
  CloudAuthManager::revokeGrant(provider, accessToken, refreshToken);
  return std::nullopt;
}

bool CloudServicesBridge::isSignedOut(CloudProvider provider) {
  return KeychainManager::shared().isSignedOut(provider);
}

QString CloudServicesBridge::redirectToRegister(CloudProvider provider) {
  return CloudAuthManager::redirectToRegister(provider);
}

void CloudServicesBridge::uploadFile(const QString& localPath, const Url& folderURL, const QString& name,
                                     const std::optional<SeenItem>& replacing, std::function<void(double)> progress,
                                     std::function<void(UploadResult)> completion) {
  if (!replacing)
    return CloudFileTransfer::upload(localPath, folderURL, name, std::nullopt, std::move(progress),
                                     std::move(completion));
  CloudWriteGuard::replace(localPath, *replacing, std::move(progress), std::move(completion));
}

void CloudServicesBridge::deleteSeenItem(const SeenItem& item, std::function<void(std::optional<Error>)> completion) {
  CloudWriteGuard::remove(item, std::move(completion));
}

void CloudServicesBridge::downloadFile(const Url& itemURL, const QString& localPath,
                                       std::function<void(double)> progress,
                                       std::function<void(std::optional<Error>)> completion) {
  CloudFileTransfer::download(itemURL, localPath, std::move(progress), std::move(completion));
}

}  // namespace korvale
