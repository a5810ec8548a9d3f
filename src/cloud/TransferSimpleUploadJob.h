// An upload in one request (Google Drive multipart, OneDrive simple upload, Dropbox upload): the
// file is measured when the run starts and streamed as the body; it fails when the file changes
// before its last byte is sent or the service answers anything but 2xx. A resumed run starts over.
#pragma once

#include "cloud/TransferJob.h"

namespace korvale {

class TransferSimpleUploadJob : public TransferJob {
 public:
  TransferSimpleUploadJob(CloudTransferTarget target, CloudUploadOptions options)
      : target_(std::move(target)), options_(std::move(options)) {}

 protected:
  void run(bool resuming) override;

 private:
  const CloudTransferTarget target_;
  const CloudUploadOptions options_;
};

}  // namespace korvale
