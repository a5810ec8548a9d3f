#include "cloud/StorageRouter.h"

#include "cloud/CloudServicesBridge.h"

namespace korvale {

StorageRouter& StorageRouter::shared() {
  static StorageRouter* router = new StorageRouter;  // lives as long as the process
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
}

}  // namespace korvale
