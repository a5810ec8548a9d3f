#include "cloud/CloudTransferRequests.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include "cloud/CloudEndpoints.h"
#include "cloud/DropboxProvider.h"
#include "cloud/KeychainManager.h"
#include "files/seams/CloudTypes.h"
#include "platform/TempFolder.h"

namespace korvale::CloudTransferRequests {

namespace {

std::optional<QString> tokenFor(CloudProvider provider, const CloudTransferTarget& target) {
  return KeychainManager::shared().load(QString::fromLatin1(KeychainManager::kAccessToken), provider, target.accountID);
}

// An id or a name as one path segment: nothing in it can start a query, a fragment, another
// segment, or OneDrive's ":" path addressing.
QString segment(const QString& text) {
  return QString::fromLatin1(QUrl::toPercentEncoding(text, "!$&'()*+,;=@"));
}

std::optional<QString> writeMultipartBody(const CloudTransferTarget& target, const CloudUploadOptions& options,
                                          const QByteArray& boundary) {
  const auto path = TempFolder::uniquePath(QStringLiteral("korvale_upload_"), QStringLiteral(".tmp"));
  if (!path) return std::nullopt;
  QFile body(*path);
  if (!body.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
      !body.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
    return std::nullopt;
  QJsonObject fields;
  // A replaced file keeps its name and folder; only its content (and time) change.
  if (options.replacingID.isEmpty()) {
    fields.insert(QStringLiteral("name"), target.fileName);
    fields.insert(QStringLiteral("parents"), QJsonArray{target.remoteID});
  }
  if (options.modifiedTime)
    fields.insert(QStringLiteral("modifiedTime"), options.modifiedTime->toUTC().toString(Qt::ISODateWithMs));
  const QByteArray metadata = QJsonDocument(fields).toJson(QJsonDocument::Compact);
  bool ok = body.write("--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n") > 0 &&
            body.write(metadata) == metadata.size() &&
            body.write("\r\n--" + boundary + "\r\nContent-Type: application/octet-stream\r\n\r\n") > 0;
  // The file's bytes go through a 64 KiB buffer: an upload's memory does not grow with the file.
  QFile source(target.localPath);
  if (ok && source.open(QIODevice::ReadOnly)) {
    QByteArray buffer(65536, Qt::Uninitialized);
    qint64 read = 0;
    while (ok && (read = source.read(buffer.data(), buffer.size())) > 0)
      ok = body.write(buffer.constData(), read) == read;
    ok = ok && read == 0;
  }
  ok = ok && body.write("\r\n--" + boundary + "--\r\n") > 0 && body.flush();
  if (!ok) {
    body.remove();
    return std::nullopt;
  }
  return *path;
}

}  // namespace

std::pair<std::optional<CloudRequest>, std::optional<QString>> buildUploadRequest(const CloudTransferTarget& target,
                                                                                  const CloudUploadOptions& options) {
  const auto provider = cloudProviderFromRawValue(target.providerRawValue);
  if (!provider) return {};
  if (*provider == CloudProvider::mockCloud) return {std::nullopt, target.localPath};
  const auto token = tokenFor(*provider, target);
  if (!token) return {};
  CloudRequest request;
  switch (*provider) {
    case CloudProvider::googleDrive: {
      const QByteArray boundary = "Boundary-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
      if (options.replacingID.isEmpty()) {
        request.method = "POST";
        request.url = QUrl(CloudEndpoints::googleApi() + QStringLiteral("/upload/drive/v3/files?uploadType=multipart"));
      } else {
        request.method = "PATCH";
        request.url = QUrl(CloudEndpoints::googleApi() + QStringLiteral("/upload/drive/v3/files/") +
                           segment(options.replacingID) + QStringLiteral("?uploadType=multipart"));
      }
      if (!request.url.isValid()) return {};
      request.setBearer(*token);
      request.setHeader("Content-Type", "multipart/related; boundary=" + boundary);
      const auto body = writeMultipartBody(target, options, boundary);
      if (!body) return {};
      return {request, body};
    }
    case CloudProvider::oneDrive: {
      const QString parent = target.remoteID == QLatin1String("root")
                                 ? QStringLiteral("root")
                                 : QStringLiteral("items/") + segment(target.remoteID);
      request.method = "PUT";
      request.url = options.replacingID.isEmpty()
                        ? QUrl(CloudEndpoints::graph() + QStringLiteral("/v1.0/me/drive/") + parent +
                               QStringLiteral(":/") + segment(target.fileName) + QStringLiteral(":/content"))
                        : QUrl(CloudEndpoints::graph() + QStringLiteral("/v1.0/me/drive/items/") +
                               segment(options.replacingID) + QStringLiteral("/content"));
      if (!request.url.isValid()) return {};
      request.setBearer(*token);
      request.setHeader("Content-Type", "application/octet-stream");
      return {request, target.localPath};
    }
    default: {
      QString path;
      if (target.remoteID.startsWith(QLatin1Char('/')))
        path = target.remoteID + QLatin1Char('/') + target.fileName;
      else
        path = QLatin1Char('/') + target.fileName;  // "root", empty, or an "id:" folder: the top folder
      request.method = "POST";
      request.url = QUrl(CloudEndpoints::dropboxContent() + QStringLiteral("/2/files/upload"));
      if (!request.url.isValid()) return {};
      request.setBearer(*token);
      request.setHeader("Content-Type", "application/octet-stream");
      const bool replaces = !options.replacingID.isEmpty();
      request.setHeader("Dropbox-API-Arg",
                        DropboxProvider::apiArgHeader(QJsonObject{
                            {QStringLiteral("path"), path},
                            {QStringLiteral("mode"), replaces ? QStringLiteral("overwrite") : QStringLiteral("add")},
                            {QStringLiteral("autorename"), !replaces}}));
      return {request, target.localPath};
    }
  }
}

std::optional<CloudRequest> buildDownloadRequest(const CloudTransferTarget& target) {
  const auto provider = cloudProviderFromRawValue(target.providerRawValue);
  if (!provider || *provider == CloudProvider::mockCloud) return std::nullopt;
  const auto token = tokenFor(*provider, target);
  if (!token) return std::nullopt;
  CloudRequest request;
  switch (*provider) {
    case CloudProvider::googleDrive:
      request.url = QUrl(CloudEndpoints::googleApi() + QStringLiteral("/drive/v3/files/") + segment(target.remoteID) +
                         QStringLiteral("?alt=media"));
      request.setBearer(*token);
      break;
    case CloudProvider::oneDrive:
      request.url = QUrl(CloudEndpoints::graph() + QStringLiteral("/v1.0/me/drive/items/") + segment(target.remoteID) +
                         QStringLiteral("/content"));
      request.setBearer(*token);
      break;
    default:
      request.method = "POST";
      request.url = QUrl(CloudEndpoints::dropboxContent() + QStringLiteral("/2/files/download"));
      request.setBearer(*token);
      request.setHeader("Dropbox-API-Arg", DropboxProvider::apiArgHeader(QJsonObject{
                                               {QStringLiteral("path"), target.remoteID.startsWith(QLatin1String("id:"))
                                                                            ? target.remoteID
                                                                            : QLatin1Char('/') + target.remoteID}}));
      break;
  }
  if (!request.url.isValid()) return std::nullopt;
  return request;
}

}  // namespace korvale::CloudTransferRequests
