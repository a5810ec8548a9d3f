#include "cloud/StorageRouter.h"

#include "cloud/CloudRetry.h"
#include "cloud/CloudServicesBridge.h"
#include "cloud/DropboxProvider.h"
#include "cloud/GoogleDriveProvider.h"
#include "cloud/OneDriveProvider.h"
#include "files/seams/NotificationNames.h"
#include "platform/Dispatch.h"

namespace korvale {

StorageRouter& StorageRouter::shared() {
  static StorageRouter* router = [] {
    auto* made = new StorageRouter;  // lives as long as the process
    made->providers_[CloudProvider::googleDrive] = GoogleDriveProvider::makeDefault();
    made->providers_[CloudProvider::oneDrive] = OneDriveProvider::makeDefault();
    made->providers_[CloudProvider::dropbox] = DropboxProvider::makeDefault();
    return made;
  }();
  return *router;
}

std::shared_ptr<StorageProvider> StorageRouter::provider(CloudProvider provider) const {
  std::lock_guard lock(mutex_);
  auto it = providers_.find(provider);
  return it == providers_.end() ? nullptr : it->second;
}

std::map<CloudProvider, std::shared_ptr<StorageProvider>> StorageRouter::providers() const {
  std::lock_guard lock(mutex_);
  return providers_;
}

void StorageRouter::setProvider(CloudProvider provider, std::shared_ptr<StorageProvider> client) {
  std::lock_guard lock(mutex_);
  if (client)
    providers_[provider] = std::move(client);
  else
    providers_.erase(provider);
}

void StorageRouter::installAsCloudServices() {
  static CloudServicesBridge bridge;
  CloudServices::install(&bridge);
  // A pane that waits for a drive's listing tells the user why it takes longer.
  CloudRetry::setWaitObserver([](CloudProvider provider, int seconds) {
    runOnMain([provider, seconds] { Notifications::postCloudRequestWaiting(provider, seconds); });
  });
}

}  // namespace korvale
