// The cloud services as the file model sees them: the clients of the StorageRouter and the
// download cache of the CloudTempFileManager.
#pragma once

#include "files/seams/CloudServices.h"

namespace korvale {

class CloudServicesBridge : public CloudServices {
 public:
  StorageProvider* provider(CloudProvider provider) override;
  std::optional<Url> cachedFileURL(const FileItem& item) override;
};

}  // namespace korvale
