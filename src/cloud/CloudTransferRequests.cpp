#include "cloud/CloudTransferRequests.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include "cloud/CloudEndpoints.h"
#include "cloud/CloudItemSupport.h"
#include "cloud/DropboxProvider.h"
#include "cloud/GoogleDriveProvider.h"
#include "cloud/KeychainManager.h"
#include "cloud/OneDriveProvider.h"
#include "cloud/StorageRouter.h"
#include "files/seams/CloudTypes.h"
#include "platform/TempFolder.h"

namespace korvale::CloudTransferRequests {

namespace {

std::optional<QString> tokenFor(CloudProvider provider, const CloudTransferTarget& target) {
  return KeychainManager::shared().load(QString::fromLatin1(KeychainManager::kAccessToken), provider, target.accountID);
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

QString pathSegment(const QString& text) {
  return QString::fromLatin1(QUrl::toPercentEncoding(text, "!$&'()*+,;=@"));
}

bool isUploadName(const QString& name) {
  return CloudItemSupport::isPlainName(name) && name.size() <= 255;
}

std::optional<QString> uploadRefusal(const CloudTransferTarget& target, const CloudUploadOptions& options) {
  if (!isUploadName(target.fileName))
    return QStringLiteral("\"%1\" cannot be stored as a file name.").arg(target.fileName);
  const auto provider = cloudProviderFromRawValue(target.providerRawValue);
  if (!options.replacingID.isEmpty() &&
      (provider == CloudProvider::googleDrive || provider == CloudProvider::oneDrive)) {
    const StorageType replaced = StorageType::fromUrl(cloudItemURL(*provider, target.accountID, options.replacingID));
    if (!replaced.linkID.isEmpty())
      return (provider == CloudProvider::googleDrive
                  ? QStringLiteral("\"%1\" is a Drive shortcut: an upload never replaces the file it leads to.")
                  : QStringLiteral("\"%1\" is another person's file shared with you: an upload never replaces it."))
          .arg(target.fileName);
    if (provider == CloudProvider::googleDrive && GoogleDriveProvider::exportOf(replaced.remoteID))
      return QStringLiteral("\"%1\" is a Google Docs, Sheets or Slides file: an upload never replaces it.")
          .arg(target.fileName);
  }
  if (provider == CloudProvider::oneDrive) return OneDriveProvider::nameRefusal(target.fileName);
  if (provider == CloudProvider::googleDrive && target.remoteID == QLatin1String(kGoogleSharedDrivesID))
    return GoogleDriveProvider::sharedDrivesRefusal();
  return std::nullopt;
}

QString dropboxChildPath(const QString& folderPath, const QString& fileName) {
  return (folderPath == QLatin1String("/") ? QString() : folderPath) + QLatin1Char('/') + fileName;
}

void resolveDropboxFolder(const QString& remoteID, const QString& accessToken,
                          std::function<void(std::optional<QString>)> completion) {
  if (remoteID.isEmpty() || remoteID == QLatin1String("root")) return completion(QString());
  if (remoteID.startsWith(QLatin1Char('/'))) return completion(remoteID);
  // The panes know Dropbox folders by their ids; the upload needs the path. The shared client's
  // path cache usually knows it from the listing the folder was seen in.
  auto client = std::dynamic_pointer_cast<DropboxProvider>(StorageRouter::shared().provider(CloudProvider::dropbox));
  if (!client) client = DropboxProvider::makeDefault();
  if (auto cached = client->cachedPath(remoteID)) return completion(cached);
  client->resolvePath(remoteID, accessToken, std::move(completion));
}

std::pair<std::optional<CloudRequest>, std::optional<QString>> buildUploadRequest(const CloudTransferTarget& target,
                                                                                  const CloudUploadOptions& options) {
  const auto provider = cloudProviderFromRawValue(target.providerRawValue);
  if (!provider || !isUploadName(target.fileName)) return {};
  if (*provider == CloudProvider::mockCloud) return {std::nullopt, target.localPath};
  const auto token = tokenFor(*provider, target);
  if (!token) return {};
  CloudRequest request;
  switch (*provider) {
    case CloudProvider::googleDrive: {
      const QByteArray boundary = "Boundary-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
      const QString query = QStringLiteral("?uploadType=multipart&") + QLatin1String(GoogleDriveProvider::kAllDrives);
      if (options.replacingID.isEmpty()) {
        request.method = "POST";
        request.url = QUrl(CloudEndpoints::googleApi() + QStringLiteral("/upload/drive/v3/files") + query);
      } else {
        request.method = "PATCH";
        request.url = QUrl(CloudEndpoints::googleApi() + QStringLiteral("/upload/drive/v3/files/") +
                           pathSegment(options.replacingID) + query);
      }
      if (!request.url.isValid()) return {};
      request.setBearer(*token);
      request.setHeader("Content-Type", "multipart/related; boundary=" + boundary);
      const auto body = writeMultipartBody(target, options, boundary);
      if (!body) return {};
      return {request, body};
    }
    case CloudProvider::oneDrive: {
      request.method = "PUT";
      // Graph's PUT replaces a file of the same name unless told otherwise; an upload beside one
      // takes the next free name, as the upload sessions and the other drives do. Replacing a
      // known file (folder sync) addresses that file itself.
      request.url = options.replacingID.isEmpty()
                        ? QUrl(CloudEndpoints::graph() + OneDriveProvider::itemAddress(target.remoteID) +
                               QStringLiteral(":/") + pathSegment(target.fileName) +
                               QStringLiteral(":/content?@microsoft.graph.conflictBehavior=rename"))
                        : QUrl(CloudEndpoints::graph() + OneDriveProvider::itemAddress(options.replacingID) +
                               QStringLiteral("/content"));
      if (!request.url.isValid()) return {};
      request.setBearer(*token);
      request.setHeader("Content-Type", "application/octet-stream");
      return {request, target.localPath};
    }
    default: {
      QString path;
      if (target.remoteID.startsWith(QLatin1Char('/')))
        path = dropboxChildPath(target.remoteID, target.fileName);
      else if (target.remoteID.isEmpty() || target.remoteID == QLatin1String("root"))
        path = dropboxChildPath(QString(), target.fileName);
      else
        return {};  // a folder known by its id: only prepareUpload can find where it is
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

void prepareUpload(const CloudTransferTarget& target, std::function<void(CloudUploadPreparation)> completion,
                   const CloudUploadOptions& options) {
  const auto provider = cloudProviderFromRawValue(target.providerRawValue);
  const auto refuse = [&completion](const QString& message) {
    completion(CloudItemSupport::make(QStringLiteral("CloudUpload"), -1, message));
  };
  if (!provider || *provider == CloudProvider::mockCloud)
    return refuse(QStringLiteral("There is no cloud service \"%1\" to upload to.").arg(target.providerRawValue));
  if (const auto refusal = uploadRefusal(target, options)) return refuse(*refusal);
  const auto token = tokenFor(*provider, target);
  if (!token)
    return refuse(QStringLiteral("Not authenticated. Please connect %1 in Settings.")
                      .arg(CloudItemSupport::serviceName(*provider)));
  const auto build = [completion, options](const CloudTransferTarget& resolved) {
    auto [request, body] = buildUploadRequest(resolved, options);
    if (!request || !body)
      return completion(CloudItemSupport::make(QStringLiteral("CloudUpload"), -1,
                                               QStringLiteral("The upload request could not be made.")));
    completion(CloudUploadRequest{std::move(*request), std::move(*body)});
  };
  if (*provider != CloudProvider::dropbox) return build(target);
  resolveDropboxFolder(target.remoteID, *token, [target, build, completion](std::optional<QString> folder) {
    if (!folder)
      return completion(CloudItemSupport::make(
          QStringLiteral("CloudUpload"), -1, QStringLiteral("The destination folder could not be found on Dropbox.")));
    CloudTransferTarget resolved = target;
    resolved.remoteID = folder->isEmpty() ? QStringLiteral("root") : *folder;
    build(resolved);
  });
}

std::optional<CloudRequest> buildDownloadRequest(const CloudTransferTarget& target) {
  const auto provider = cloudProviderFromRawValue(target.providerRawValue);
  if (!provider || *provider == CloudProvider::mockCloud) return std::nullopt;
  const auto token = tokenFor(*provider, target);
  if (!token) return std::nullopt;
  CloudRequest request;
  switch (*provider) {
    case CloudProvider::googleDrive:
      request.url = GoogleDriveProvider::contentURL(target.remoteID);
      request.setBearer(*token);
      break;
    case CloudProvider::oneDrive:
      request.url =
          QUrl(CloudEndpoints::graph() + OneDriveProvider::itemAddress(target.remoteID) + QStringLiteral("/content"));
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
