#include "transfers/TransferDownloadJob.h"

#include <QFileInfo>

namespace korvale {

void TransferDownloadJob::run(bool resuming) {
  const quint64 run = generation();
  auto request = CloudTransferRequests::buildDownloadRequest(source_);
  if (!request) {
    if (!tokenOf(source_))
      return fail(run, QStringLiteral("Not authenticated. Please connect the cloud account in Settings."));
    return fail(run, QStringLiteral("The item cannot be downloaded."));
  }
  request->downloadPath = destination_;
  request->keepPartialDownload = true;
  request->resumeFrom = resuming ? QFileInfo(destination_).size() : 0;
  auto self = shared_from_this();
  request->downloadProgress = [self, run](qint64 received, qint64 total) {
    static_cast<TransferDownloadJob*>(self.get())
        ->progress(run, received, total > 0 ? std::optional<qint64>(total) : std::nullopt);
  };
  sendSigned(run, source_, std::move(*request), [self, run](const CloudResponse& response) {
    auto* job = static_cast<TransferDownloadJob*>(self.get());
    if (!response.isSuccess()) return job->fail(run, refusal(response));
    job->finish(run, {true, {}, {}});
  });
}

}  // namespace korvale
