// A download of one cloud item into a private file the manager made. The file is written only from
// a 2xx answer, so an error answer never becomes the file; a paused download resumes with a Range
// from the bytes it holds.
#pragma once

#include <atomic>

#include "cloud/TransferJob.h"

namespace korvale {

class TransferDownloadJob : public TransferJob {
 public:
  TransferDownloadJob(CloudTransferTarget source, QString destination, qint64 knownSize)
      : source_(std::move(source)), destination_(std::move(destination)), knownSize_(knownSize) {}

 protected:
  void run(bool resuming) override;

 private:
  // A Google Drive item that the service will not download as it is: asks its type once, and
  // downloads its export when it is a Workspace file; else the refusal stands.
  void learnTypeOrFail(quint64 run, bool resuming, const CloudResponse& refused);

  const CloudTransferTarget source_;
  const QString destination_;
  const qint64 knownSize_;  // 0: not known
  std::atomic<bool> askedType_ = false;
};

}  // namespace korvale
