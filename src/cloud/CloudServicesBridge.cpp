#include "cloud/CloudServicesBridge.h"

#include "cloud/CloudTempFileManager.h"
#include "cloud/KeychainManager.h"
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

}  // namespace korvale
