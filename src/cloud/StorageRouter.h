// The shared owner of the cloud drive clients, one per drive. The Google Drive, OneDrive and
// Dropbox clients register here when they exist; "mockcloud" never has one.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "files/seams/CloudTypes.h"
#include "files/seams/StorageProvider.h"

namespace korvale {

class StorageRouter {
 public:
  static StorageRouter& shared();

  // The client of a drive, or nullptr. Any thread.
  std::shared_ptr<StorageProvider> provider(CloudProvider provider) const;
  // A copy of the whole map.
  std::map<CloudProvider, std::shared_ptr<StorageProvider>> providers() const;
  // Registers (or with nullptr removes) the client of a drive.
  void setProvider(CloudProvider provider, std::shared_ptr<StorageProvider> client);

  // Makes the router and the download cache the cloud services of the file model. Called once at
  // start-up; calling it again is harmless.
  static void installAsCloudServices();

 private:
  StorageRouter() = default;
  mutable std::mutex mutex_;
  std::map<CloudProvider, std::shared_ptr<StorageProvider>> providers_;
};

}  // namespace korvale
