// A download of one cloud item into a private file the manager made. The file is written only from
// a 2xx answer, so an error answer never becomes the file; a paused download resumes with a Range
// from the bytes it holds.
#pragma once

#include "transfers/TransferJob.h"

namespace korvale {

class TransferDownloadJob : public TransferJob {
 public:
  TransferDownloadJob(CloudTransferTarget source, QString destination)
      : source_(std::move(source)), destination_(std::move(destination)) {}

 protected:
  void run(bool resuming) override;

 private:
  const CloudTransferTarget source_;
  const QString destination_;
};

}  // namespace korvale
