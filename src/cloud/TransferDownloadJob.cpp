#include "cloud/TransferDownloadJob.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "cloud/GoogleDriveProvider.h"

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
  // A Workspace file is sent as an export made for this answer, as long as the answer makes it: the
  // queue's size may be an earlier export's (a copy measures its carrier), and would fail a whole
  // export of a document that got shorter since.
  const bool exported = cloudProviderFromRawValue(source_.providerRawValue) == CloudProvider::googleDrive &&
                        GoogleDriveProvider::exportOf(source_.remoteID);
  if (knownSize_ > 0 && !exported) request->knownSize = knownSize_;
  auto self = shared_from_this();
  request->downloadProgress = [self, run](qint64 received, qint64 total) {
    static_cast<TransferDownloadJob*>(self.get())
        ->progress(run, received, total > 0 ? std::optional<qint64>(total) : std::nullopt);
  };
  sendSigned(run, source_, std::move(*request), [self, run, resuming](const CloudResponse& response) {
    auto* job = static_cast<TransferDownloadJob*>(self.get());
    if (!response.isSuccess()) return job->learnTypeOrFail(run, resuming, response);
    job->finish(run, {true, {}, {}});
  });
}

void TransferDownloadJob::learnTypeOrFail(quint64 run, bool resuming, const CloudResponse& refused) {
  // The queue knows a Workspace file from the listing it was copied from; a task restored after a
  // restart has no such listing, and the service refuses the file's own bytes.
  const bool google = cloudProviderFromRawValue(source_.providerRawValue) == CloudProvider::googleDrive;
  if (!google || askedType_.exchange(true) || GoogleDriveProvider::exportOf(source_.remoteID) ||
      !GoogleDriveProvider::isNotDownloadable(refused.status, refused.body))
    return fail(run, refusal(refused));
  CloudRequest request;
  request.url = GoogleDriveProvider::typeURL(source_.remoteID);
  auto self = shared_from_this();
  sendSigned(run, source_, std::move(request), [self, run, resuming, refused](const CloudResponse& response) {
    auto* job = static_cast<TransferDownloadJob*>(self.get());
    const QString type = QJsonDocument::fromJson(response.body).object().value(QLatin1String("mimeType")).toString();
    if (!response.isSuccess() || !GoogleDriveProvider::noteType(job->source_.remoteID, type))
      return job->fail(run, refusal(refused));
    if (job->isCurrent(run)) job->run(resuming);
  });
}

}  // namespace korvale
