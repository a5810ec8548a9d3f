#include "cloud/TransferSessionUploadJob.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <utility>

#include "cloud/CloudEndpoints.h"
#include "cloud/CloudRetry.h"
#include "cloud/CloudWriteGuard.h"
#include "cloud/DropboxProvider.h"
#include "cloud/GoogleDriveProvider.h"
#include "cloud/OneDriveProvider.h"

namespace korvale {

namespace {

QByteArray decimal(qint64 value) {
  return QByteArray::number(value);
}

QJsonObject jsonOf(const CloudResponse& response) {
  return QJsonDocument::fromJson(response.body).object();
}

}  // namespace

bool TransferSessionUploadJob::isAcceptableUploadAddress(const QUrl& url) {
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
  if (url.scheme() == QLatin1String("https")) return true;
  return url.scheme() == QLatin1String("http") && CloudEndpoints::isLoopbackAddress(url.toString());
}

CloudBodyFile TransferSessionUploadJob::bodyRange(qint64 offset, qint64 length) const {
  return CloudBodyFile{target_.localPath, offset, length, measured_->first, measured_->second};
}

QString TransferSessionUploadJob::mimeType() const {
  static const QMimeDatabase database;
  const auto types = database.mimeTypesForFileName(target_.fileName);
  return types.isEmpty() || types.first().isDefault() ? QStringLiteral("application/octet-stream")
                                                      : types.first().name();
}

void TransferSessionUploadJob::run(bool resuming) {
  const quint64 run = generation();
  if (!measured_) {
    measured_ = CloudBodyFile::measure(target_.localPath);
    if (!measured_) return fail(run, QStringLiteral("The file \"%1\" is no longer there.").arg(target_.fileName));
  } else if (CloudBodyFile::measure(target_.localPath) != measured_) {
    return fail(run, QStringLiteral("The file changed while it was being uploaded."));
  }
  if (!tokenOf(target_))
    return fail(run, QStringLiteral("Not authenticated. Please connect the cloud account in Settings."));
  // A Dropbox session past the days the service keeps one is gone: the upload begins anew.
  if (route_ == Route::dropboxSession && isDropboxSessionOutlived()) sessionID_.clear();
  // What a Replace writes over is known before a byte is sent; a resumed session was checked when
  // it was opened.
  const bool haveSession = route_ == Route::dropboxSession ? !sessionID_.isEmpty() : sessionAddress_.isValid();
  if (resuming && haveSession) return goOn(run, true);
  auto self = std::static_pointer_cast<TransferSessionUploadJob>(shared_from_this());
  CloudTransferRequests::checkReplaced(target_, options_, [self, run](std::optional<QString> refusal) {
    if (!self->isCurrent(run)) return;
    if (refusal) return self->fail(run, *refusal);
    self->goOn(run, false);
  });
}

void TransferSessionUploadJob::goOn(quint64 run, bool resuming) {
  putRefusals_ = 0;
  if (!resuming) {
    offset_ = 0;
    sessionAddress_ = QUrl();
    sessionID_.clear();
    return openSession(run);
  }
  switch (route_) {
    case Route::googleResumable:
      return googleQuery(run);
    case Route::oneDriveSession:
      return oneDriveQuery(run);
    default:
      firstPartOfResumedRun_ = true;
      return dropboxNext(run);
  }
}

void TransferSessionUploadJob::openSession(quint64 run) {
  auto self = std::static_pointer_cast<TransferSessionUploadJob>(shared_from_this());
  const qint64 size = measured_->first;
  CloudRequest request;
  request.method = "POST";
  switch (route_) {
    case Route::googleResumable: {
      const QString query =
          QStringLiteral("?uploadType=resumable&fields=id,name&") + QLatin1String(GoogleDriveProvider::kAllDrives);
      QJsonObject metadata;
      if (options_.replacingID.isEmpty()) {
        request.url = QUrl(CloudEndpoints::googleApi() + QStringLiteral("/upload/drive/v3/files") + query);
        metadata.insert(QStringLiteral("name"), target_.fileName);
        metadata.insert(QStringLiteral("parents"),
                        QJsonArray{target_.remoteID.isEmpty() ? QStringLiteral("root") : target_.remoteID});
      } else {
        // An update of the file itself: it keeps its name, folder and id.
        request.method = "PATCH";
        request.url = QUrl(CloudEndpoints::googleApi() + QStringLiteral("/upload/drive/v3/files/") +
                           CloudTransferRequests::pathSegment(options_.replacingID) + query);
      }
      if (options_.modifiedTime)
        metadata.insert(QStringLiteral("modifiedTime"), options_.modifiedTime->toUTC().toString(Qt::ISODateWithMs));
      request.setJsonBody(QJsonDocument(metadata).toJson(QJsonDocument::Compact));
      request.setHeader("X-Upload-Content-Type", mimeType().toLatin1());
      request.setHeader("X-Upload-Content-Length", decimal(size));
      return sendSigned(run, target_, std::move(request), [self, run](const CloudResponse& response) {
        const QUrl address(QString::fromUtf8(response.header("Location")), QUrl::StrictMode);
        if (!response.isSuccess()) return self->fail(run, refusal(response));
        if (!isAcceptableUploadAddress(address))
          return self->fail(run, QStringLiteral("Google Drive gave no usable upload address."));
        self->sessionAddress_ = address;
        self->googlePut(run);
      });
    }
    case Route::oneDriveSession: {
      // A new file beside one of its name takes the next free name; a Replace addresses the file
      // itself, whose content changes only when the session has the whole file.
      const bool replaces = !options_.replacingID.isEmpty();
      request.url = replaces ? QUrl(CloudEndpoints::graph() + OneDriveProvider::itemAddress(options_.replacingID) +
                                    QStringLiteral("/createUploadSession"))
                             : QUrl(CloudEndpoints::graph() + OneDriveProvider::itemAddress(target_.remoteID) +
                                    QStringLiteral(":/") + CloudTransferRequests::pathSegment(target_.fileName) +
                                    QStringLiteral(":/createUploadSession"));
      QJsonObject item{{QStringLiteral("@microsoft.graph.conflictBehavior"),
                        replaces ? QStringLiteral("replace") : QStringLiteral("rename")}};
      if (!replaces) item.insert(QStringLiteral("name"), target_.fileName);
      request.setJsonBody(QJsonDocument(QJsonObject{{QStringLiteral("item"), item}}).toJson(QJsonDocument::Compact));
      if (replaces && !options_.replacingVersion.isEmpty())
        request.setHeader("If-Match", options_.replacingVersion.toUtf8());
      return sendSigned(run, target_, std::move(request), [self, run](const CloudResponse& response) {
        if (!response.isSuccess()) return self->refuse(run, response);
        const QUrl address(jsonOf(response).value(QLatin1String("uploadUrl")).toString(), QUrl::StrictMode);
        if (!isAcceptableUploadAddress(address))
          return self->fail(run, QStringLiteral("OneDrive gave no usable upload address."));
        self->sessionAddress_ = address;
        self->oneDriveChunk(run);
      });
    }
    default: {
      const auto token = tokenOf(target_);
      CloudTransferRequests::resolveDropboxFolder(
          target_.remoteID, token.value_or(QString()), [self, run](std::optional<QString> folder) {
            if (!self->isCurrent(run)) return;
            if (!folder)
              return self->fail(run, QStringLiteral("The destination folder could not be found on Dropbox."));
            self->dropboxPath_ = CloudTransferRequests::dropboxChildPath(*folder, self->target_.fileName);
            self->dropboxStart(run);
          });
      return;
    }
  }
}

void TransferSessionUploadJob::googlePut(quint64 run) {
  auto self = std::static_pointer_cast<TransferSessionUploadJob>(shared_from_this());
  const qint64 size = measured_->first;
  CloudRequest request;
  request.method = "PUT";
  request.url = sessionAddress_;
  request.timeoutMs = 300000;
  request.setHeader("Content-Type", mimeType().toLatin1());
  if (offset_ > 0)
    request.setHeader("Content-Range", "bytes " + decimal(offset_) + '-' + decimal(size - 1) + '/' + decimal(size));
  request.bodyFile = bodyRange(offset_, size - offset_);
  const qint64 base = offset_;
  request.uploadProgress = [self, run, base](qint64 sent, qint64) { self->progress(run, base + sent, std::nullopt); };
  sendPlain(run, target_, std::move(request), [self, run](const CloudResponse& response) {
    if (response.status == 200 || response.status == 201) return self->succeed(run, response);
    if (self->askAgainLater(run, response, &TransferSessionUploadJob::googleQuery)) return;
    self->fail(run, refusal(response));
  });
}

void TransferSessionUploadJob::googleQuery(quint64 run) {
  // Asks the session how much it holds ("bytes */size"): 308 with a Range tells where to go on.
  auto self = std::static_pointer_cast<TransferSessionUploadJob>(shared_from_this());
  const qint64 size = measured_->first;
  CloudRequest request;
  request.method = "PUT";
  request.url = sessionAddress_;
  request.body = QByteArray();
  request.setHeader("Content-Range", "bytes */" + decimal(size));
  sendPlain(run, target_, std::move(request), [self, run](const CloudResponse& response) {
    if (response.status == 200 || response.status == 201) return self->succeed(run, response);
    if (response.status == 308) {
      static const QRegularExpression range(QStringLiteral(R"(^bytes=0-(\d+)$)"));
      const auto match = range.match(QString::fromLatin1(response.header("Range")));
      self->offset_ = match.hasMatch() ? match.captured(1).toLongLong() + 1 : 0;
      self->progress(run, self->offset_, std::nullopt);
      return self->googlePut(run);
    }
    if (self->askAgainLater(run, response, &TransferSessionUploadJob::googleQuery)) return;
    // The session is gone (expired or refused): the upload begins anew.
    self->sessionAddress_ = QUrl();
    self->offset_ = 0;
    self->openSession(run);
  });
}

std::optional<qint64> TransferSessionUploadJob::nextExpected(const CloudResponse& response) {
  // "nextExpectedRanges": ["26-"] or ["26-49", "60-"]: the first range's start is where to go on.
  const QJsonArray ranges = jsonOf(response).value(QLatin1String("nextExpectedRanges")).toArray();
  if (ranges.isEmpty()) return std::nullopt;
  bool ok = false;
  const qint64 start = ranges.first().toString().section(QLatin1Char('-'), 0, 0).toLongLong(&ok);
  return ok && start >= 0 ? std::optional<qint64>(start) : std::nullopt;
}

void TransferSessionUploadJob::oneDriveQuery(quint64 run) {
  // The session says which bytes it still wants: a chunk may have arrived although its answer did
  // not, and one that was cut off was dropped.
  auto self = std::static_pointer_cast<TransferSessionUploadJob>(shared_from_this());
  CloudRequest request;
  request.url = sessionAddress_;
  sendPlain(run, target_, std::move(request), [self, run](const CloudResponse& response) {
    const auto next = nextExpected(response);
    if (response.status == 200 && next && *next <= self->measured_->first) {
      self->offset_ = *next;
      self->progress(run, self->offset_, std::nullopt);
      return self->oneDriveChunk(run);
    }
    if (self->askAgainLater(run, response, &TransferSessionUploadJob::oneDriveQuery)) return;
    // The session is gone (expired or cancelled by the service): the upload begins anew.
    self->sessionAddress_ = QUrl();
    self->offset_ = 0;
    self->openSession(run);
  });
}

void TransferSessionUploadJob::oneDriveChunk(quint64 run) {
  auto self = std::static_pointer_cast<TransferSessionUploadJob>(shared_from_this());
  const qint64 size = measured_->first;
  const qint64 first = offset_;
  const qint64 length = std::min(kOneDriveChunk, size - first);
  CloudRequest request;
  request.method = "PUT";
  request.url = sessionAddress_;
  request.setHeader("Content-Range",
                    "bytes " + decimal(first) + '-' + decimal(first + length - 1) + '/' + decimal(size));
  request.bodyFile = bodyRange(first, length);
  request.uploadProgress = [self, run, first](qint64 sent, qint64) { self->progress(run, first + sent, std::nullopt); };
  sendPlain(run, target_, std::move(request), [self, run, first, length](const CloudResponse& response) {
    if (response.status == 200 || response.status == 201) return self->succeed(run, response);
    if (response.status != 202) {
      if (self->askAgainLater(run, response, &TransferSessionUploadJob::oneDriveQuery)) return;
      return self->fail(run, refusal(response));
    }
    self->putRefusals_ = 0;
    self->offset_ = nextExpected(response).value_or(first + length);
    if (self->offset_ >= self->measured_->first)
      return self->fail(run, QStringLiteral("OneDrive did not accept the last part of the file."));
    self->oneDriveChunk(run);
  });
}

void TransferSessionUploadJob::dropboxStart(quint64 run) {
  auto self = std::static_pointer_cast<TransferSessionUploadJob>(shared_from_this());
  const qint64 length = std::min(kDropboxChunk, measured_->first);
  CloudRequest request;
  request.method = "POST";
  request.url = QUrl(CloudEndpoints::dropboxContent() + QStringLiteral("/2/files/upload_session/start"));
  request.setHeader("Content-Type", "application/octet-stream");
  request.setHeader("Dropbox-API-Arg", DropboxProvider::apiArgHeader(QJsonObject{{QStringLiteral("close"), false}}));
  request.bodyFile = bodyRange(0, length);
  request.uploadProgress = [self, run](qint64 sent, qint64) { self->progress(run, sent, std::nullopt); };
  sendSigned(run, target_, std::move(request), [self, run, length](const CloudResponse& response) {
    const QString session = jsonOf(response).value(QLatin1String("session_id")).toString();
    if (!response.isSuccess()) return self->fail(run, refusal(response));
    if (session.isEmpty()) return self->fail(run, QStringLiteral("Dropbox did not open an upload session."));
    self->sessionID_ = session;
    self->sessionOpenedMs_ = QDateTime::currentMSecsSinceEpoch();
    self->commitUnanswered_ = false;
    self->offset_ = length;
    self->dropboxNext(run);
  });
}

std::optional<qint64> TransferSessionUploadJob::correctOffset(const CloudResponse& response) {
  // append_v2 names the offset error at the top of "error", finish inside its "lookup_failed".
  if (response.status != 409) return std::nullopt;
  QJsonObject error = jsonOf(response).value(QLatin1String("error")).toObject();
  if (error.value(QLatin1String(".tag")).toString() == QLatin1String("lookup_failed"))
    error = error.value(QLatin1String("lookup_failed")).toObject();
  const QJsonValue offset = error.value(QLatin1String("correct_offset"));
  if (error.value(QLatin1String(".tag")).toString() != QLatin1String("incorrect_offset") || !offset.isDouble())
    return std::nullopt;
  return offset.toInteger();
}

void TransferSessionUploadJob::dropboxNext(quint64 run) {
  auto self = std::static_pointer_cast<TransferSessionUploadJob>(shared_from_this());
  const qint64 size = measured_->first;
  const qint64 first = offset_;
  const bool last = first + kDropboxChunk >= size;
  const qint64 length = last ? size - first : kDropboxChunk;
  const QJsonObject cursor{{QStringLiteral("session_id"), sessionID_}, {QStringLiteral("offset"), first}};
  // The file of the name is replaced only by the commit, once the session holds every byte.
  const bool replaces = !options_.replacingID.isEmpty();
  QJsonObject argument{{QStringLiteral("cursor"), cursor}};
  if (last)
    argument.insert(QStringLiteral("commit"),
                    QJsonObject{{QStringLiteral("path"), dropboxPath_},
                                {QStringLiteral("mode"), CloudTransferRequests::dropboxWriteMode(options_)},
                                {QStringLiteral("autorename"), !replaces}});
  else
    argument.insert(QStringLiteral("close"), false);
  CloudRequest request;
  request.method = "POST";
  request.url = QUrl(CloudEndpoints::dropboxContent() + (last ? QStringLiteral("/2/files/upload_session/finish")
                                                              : QStringLiteral("/2/files/upload_session/append_v2")));
  request.setHeader("Content-Type", "application/octet-stream");
  request.setHeader("Dropbox-API-Arg", DropboxProvider::apiArgHeader(argument));
  request.bodyFile = bodyRange(first, length);
  // A commit that went out whole and was never answered may have stored the file, which ends the
  // session too: a new session would store the file a second time beside it.
  const bool mayHaveLanded = last && commitUnanswered_;
  request.uploadProgress = [self, run, first, last, length](qint64 sent, qint64) {
    if (last && sent >= length) self->commitUnanswered_ = true;
    self->progress(run, first + sent, std::nullopt);
  };
  sendSigned(
      run, target_, std::move(request), [self, run, last, first, length, mayHaveLanded](const CloudResponse& response) {
        if (last) self->commitUnanswered_ = false;
        const bool resumedSession = std::exchange(self->firstPartOfResumedRun_, false);
        // A session the service no longer knows is not asked for again: a resumed upload opens a new
        // one at once, as the other drives' do; one that lost it midway fails, and its Retry begins anew.
        if (isLostDropboxSession(response)) {
          self->sessionID_.clear();
          self->offset_ = 0;
          if (mayHaveLanded)
            return self->fail(run,
                              QStringLiteral("Dropbox may already hold this file: its last part arrived, but "
                                             "Dropbox's answer did not. Look in the folder before you try again: a "
                                             "Retry sends the whole file anew."));
          if (!resumedSession) return self->fail(run, refusal(response));
          self->progress(run, 0, std::nullopt);
          return self->openSession(run);
        }
        // The session holds other bytes than this run knew of (a part arrived although its answer did
        // not): it says from where it takes the rest.
        if (const auto held = correctOffset(response); held && *held != first && *held <= self->measured_->first) {
          self->offset_ = *held;
          self->progress(run, self->offset_, std::nullopt);
          return self->dropboxNext(run);
        }
        if (response.status != 200) return self->refuse(run, response);
        if (last) return self->succeed(run, response);
        self->offset_ = first + length;
        self->dropboxNext(run);
      });
}

bool TransferSessionUploadJob::isLostDropboxSession(const CloudResponse& response) {
  // append_v2 names the lookup error at the top of "error", finish inside its "lookup_failed".
  if (response.status != 409) return false;
  QJsonObject error = jsonOf(response).value(QLatin1String("error")).toObject();
  if (error.value(QLatin1String(".tag")).toString() == QLatin1String("lookup_failed"))
    error = error.value(QLatin1String("lookup_failed")).toObject();
  const QString tag = error.value(QLatin1String(".tag")).toString();
  return tag == QLatin1String("not_found") || tag == QLatin1String("closed");
}

bool TransferSessionUploadJob::isDropboxSessionOutlived() const {
  return !sessionID_.isEmpty() && QDateTime::currentMSecsSinceEpoch() - sessionOpenedMs_ >= kDropboxSessionLifetimeMs;
}

bool TransferSessionUploadJob::askAgainLater(quint64 run, const CloudResponse& response,
                                             void (TransferSessionUploadJob::*query)(quint64)) {
  // The service may have taken some of the part's bytes before it failed: the part is not sent
  // again as it was, but from where the session says it stands.
  const auto provider = cloudProviderFromRawValue(target_.providerRawValue);
  if (!provider) return false;
  CloudRequest asking;
  asking.repeatable = true;
  const auto delay = CloudRetry::delayBeforeRetry(*provider, asking, response, ++putRefusals_);
  if (!delay) return false;
  auto self = std::static_pointer_cast<TransferSessionUploadJob>(shared_from_this());
  CloudRetry::pause(*provider, *delay, [self, run, query] {
    if (self->isCurrent(run)) (self.get()->*query)(run);
  });
  return true;
}

bool TransferSessionUploadJob::canGoOnAfterFailure() const {
  // The service keeps what the session took; the file must still be the one it took it from.
  const bool haveSession = route_ == Route::dropboxSession ? !sessionID_.isEmpty() && !isDropboxSessionOutlived()
                                                           : sessionAddress_.isValid();
  return haveSession && measured_ && CloudBodyFile::measure(target_.localPath) == measured_;
}

void TransferSessionUploadJob::refuse(quint64 run, const CloudResponse& response) {
  TransferJobOutcome refused{false, refusal(response), {}};
  refused.changedSinceSeen = !options_.replacingVersion.isEmpty() && CloudWriteGuard::isVersionRefusal(response);
  finish(run, refused);
}

void TransferSessionUploadJob::succeed(quint64 run, const CloudResponse& response) {
  progress(run, measured_->first, std::nullopt);
  TransferJobOutcome outcome;
  outcome.succeeded = true;
  outcome.newItemID = jsonOf(response).value(QLatin1String("id")).toString();
  finish(run, outcome);
}

}  // namespace korvale
