#include "cloud/TransferSimpleUploadJob.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "cloud/CloudWriteGuard.h"

namespace korvale {

namespace {

// Removes a prepared body file (the Google Drive multipart body) once the last request that may
// read it has ended, however it ended.
struct PreparedBody {
  QString path;
  bool owned = false;
  ~PreparedBody() {
    if (owned) QFile::remove(path);
  }
};

}  // namespace

void TransferSimpleUploadJob::run(bool) {
  const quint64 run = generation();
  const auto measured = CloudBodyFile::measure(target_.localPath);
  if (!measured) return fail(run, QStringLiteral("The file \"%1\" is no longer there.").arg(target_.fileName));
  const qint64 size = measured->first;
  auto self = std::static_pointer_cast<TransferSimpleUploadJob>(shared_from_this());
  CloudTransferRequests::prepareUpload(
      target_,
      [self, run, measured, size](CloudTransferRequests::CloudUploadPreparation preparation) {
        if (auto* error = std::get_if<Error>(&preparation)) return self->fail(run, error->message);
        auto& prepared = std::get<CloudTransferRequests::CloudUploadRequest>(preparation);
        auto body = std::make_shared<PreparedBody>();
        body->path = prepared.bodyPath;
        body->owned = prepared.bodyPath != self->target_.localPath;
        if (!self->isCurrent(run)) return;
        CloudRequest request = std::move(prepared.request);
        if (body->owned) {
          // The body is a copy with the service's framing: it must hold the version measured above.
          if (CloudBodyFile::measure(self->target_.localPath) != measured)
            return self->fail(run, QStringLiteral("The file changed while it was being uploaded."));
          const auto framed = CloudBodyFile::measure(body->path);
          if (!framed) return self->fail(run, QStringLiteral("The upload could not be prepared."));
          request.bodyFile = CloudBodyFile{body->path, 0, -1, framed->first, framed->second};
        } else {
          request.bodyFile = CloudBodyFile{body->path, 0, -1, measured->first, measured->second};
        }
        request.uploadProgress = [self, run, size](qint64 sent, qint64) {
          self->progress(run, std::min(sent, size), std::nullopt);
        };
        self->sendSigned(
            run, self->target_, std::move(request), [self, run, body, size](const CloudResponse& response) {
              if (!response.isSuccess()) {
                TransferJobOutcome refused{false, refusal(response), {}};
                refused.changedSinceSeen =
                    !self->options_.replacingVersion.isEmpty() && CloudWriteGuard::isVersionRefusal(response);
                return self->finish(run, refused);
              }
              self->progress(run, size, std::nullopt);
              TransferJobOutcome outcome;
              outcome.succeeded = true;
              outcome.newItemID = QJsonDocument::fromJson(response.body).object().value(QLatin1String("id")).toString();
              self->finish(run, outcome);
            });
      },
      options_);
}

}  // namespace korvale
