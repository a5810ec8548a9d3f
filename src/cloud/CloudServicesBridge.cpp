#include "cloud/CloudServicesBridge.h"

#include "cloud/CloudTempFileManager.h"
#include "cloud/StorageRouter.h"

namespace korvale {

StorageProvider* CloudServicesBridge::provider(CloudProvider provider) {
  // The router keeps its clients for the life of the process once registered.
  return StorageRouter::shared().provider(provider).get();
}

std::optional<Url> CloudServicesBridge::cachedFileURL(const FileItem& item) {
  return CloudTempFileManager::shared().cachedFileURL(item);
}

}  // namespace korvale
