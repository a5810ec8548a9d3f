// What the file model needs of the cloud storage subsystem: the registered drive clients and the
// download cache. cloud/ implements it and installs it at start-up; files/ never includes cloud/.
// With nothing installed every cloud listing is empty and no cloud file has a downloaded copy.
#pragma once

#include <optional>

#include "files/seams/CloudTypes.h"
#include "files/seams/StorageProvider.h"
#include "platform/Url.h"

namespace korvale {

class FileItem;

class CloudServices {
 public:
  virtual ~CloudServices() = default;

  // The client registered for the drive, or nullptr when none is.
  virtual StorageProvider* provider(CloudProvider provider) = 0;
  // The downloaded copy of a cloud item in the download cache when it exists. Any thread; no network.
  virtual std::optional<Url> cachedFileURL(const FileItem& item) = 0;

  // The installed services, or nullptr. install(nullptr) removes them (tests).
  static CloudServices* installed();
  static void install(CloudServices* services);
};

}  // namespace korvale
