// The download cache of cloud files: "KorvaleCloudTemp" in Korvale's private temporary folder.
#pragma once

#include <QString>
#include <optional>

#include "files/model/FileItem.h"
#include "platform/Url.h"

namespace korvale {

class CloudTempFileManager {
 public:
  static CloudTempFileManager& shared();

  // The cache folder's path (not created here), or nullopt when the private temp folder is unusable.
  std::optional<QString> cacheFolder() const;
  // The downloaded copy of a cloud item, named after its name, when it exists. Synchronous, no
  // network. A name that could leave the folder ("/", NUL, "." or "..") has no copy.
  std::optional<Url> cachedFileURL(const FileItem& item) const;

 private:
  CloudTempFileManager() = default;
};

}  // namespace korvale
