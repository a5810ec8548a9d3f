#include "cloud/CloudTransferRequests.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include "cloud/CloudDocuments.h"
#include "cloud/CloudEndpoints.h"
#include "cloud/CloudItemSupport.h"
#include "cloud/CloudRestCall.h"
#include "cloud/DropboxProvider.h"
#include "cloud/GoogleDriveProvider.h"
#include "cloud/KeychainManager.h"
#include "cloud/OneDriveProvider.h"
#include "cloud/StorageRouter.h"
#include "files/seams/CloudTypes.h"
#include "platform/TempFolder.h"

namespace korvale::CloudTransferRequests {

namespace {

QString shortcutRefusal(const QString& name) {
  return QStringLiteral("\"%1\" is a Drive shortcut: an upload never replaces the file it leads to.").arg(name);
}

QString sharedFileRefusal(const QString& name) {
  return QStringLiteral("\"%1\" is another person's file shared with you: an upload never replaces it.").arg(name);
}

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
  if (!options.replacingID.isEmpty() && provider) {
    const StorageType replaced = StorageType::fromUrl(cloudItemURL(*provider, target.accountID, options.replacingID));
    if (!replaced.linkID.isEmpty() && (provider == CloudProvider::googleDrive || provider == CloudProvider::oneDrive))
      return (provider == CloudProvider::googleDrive ? shortcutRefusal(target.fileName)
                                                     : sharedFileRefusal(target.fileName));
    if (CloudDocuments::contains(*provider, replaced.remoteID))
      return CloudDocuments::uploadRefusal(*provider, target.fileName);
  }
  if (provider == CloudProvider::oneDrive) return OneDriveProvider::nameRefusal(target.fileName);
  if (provider == CloudProvider::googleDrive && target.remoteID == QLatin1String(kGoogleSharedDrivesID))
    return GoogleDriveProvider::sharedDrivesRefusal();
  return std::nullopt;
}

namespace {

// The question about the replaced item: its type, and whether it leads elsewhere.
std::optional<CloudRequest> replacedTypeRequest(CloudProvider provider, const QString& itemID) {
  CloudRequest request;
  switch (provider) {
    case CloudProvider::googleDrive:
      request.url =
          QUrl(CloudEndpoints::googleApi() + QStringLiteral("/drive/v3/files/") + pathSegment(itemID) +
               QStringLiteral("?fields=id,mimeType,shortcutDetails&") + QLatin1String(GoogleDriveProvider::kAllDrives));
      break;
    case CloudProvider::oneDrive:
      request.url = QUrl(CloudEndpoints::graph() + OneDriveProvider::itemAddress(itemID) +
                         QStringLiteral("?$select=id,folder,package,remoteItem"));
      break;
    case CloudProvider::dropbox:
      request.method = "POST";
      request.url = QUrl(CloudEndpoints::dropboxApi() + QStringLiteral("/2/files/get_metadata"));
      request.setJsonBody(QJsonDocument(QJsonObject{{QStringLiteral("path"), itemID}}).toJson(QJsonDocument::Compact));
      request.repeatable = true;  // a read
      break;
    case CloudProvider::mockCloud:
      return std::nullopt;
  }
  if (!request.url.isValid()) return std::nullopt;
  return request;
}

// What the drive's answer about the replaced item says of it: a refusal, or nullopt for a file
// with content.
std::optional<QString> replacedTypeRefusal(CloudProvider provider, const QString& itemID, const QString& name,
                                           const CloudResponse& response) {
  if (!response.isSuccess()) {
    if (response.status == 404 || (provider == CloudProvider::dropbox && response.status == 409))
      return QStringLiteral("\"%1\" is no longer on %2: nothing was replaced.")
          .arg(name, CloudItemSupport::serviceName(provider));
    const QString message = CloudItemSupport::serviceMessage(response.body);
    return QStringLiteral("%1 could not tell what \"%2\" is, so it was not replaced (HTTP %3%4)")
        .arg(CloudItemSupport::serviceName(provider), name)
        .arg(response.status)
        .arg(message.isEmpty() ? QString() : QStringLiteral(": ") + message);
  }
  const QJsonObject record = QJsonDocument::fromJson(response.body).object();
  const QString folderRefusal = QStringLiteral("\"%1\" is a folder: an upload never replaces it.").arg(name);
  switch (provider) {
    case CloudProvider::googleDrive: {
      const QString type = record.value(QLatin1String("mimeType")).toString();
      if (type.isEmpty())
        return QStringLiteral("Google Drive did not tell what \"%1\" is: nothing was replaced.").arg(name);
      if (type == QLatin1String(GoogleDriveProvider::kShortcutMimeType)) return shortcutRefusal(name);
      if (type == QLatin1String(GoogleDriveProvider::kFolderMimeType)) return folderRefusal;
      GoogleDriveProvider::noteType(itemID, type);
      if (CloudDocuments::isGoogleDocumentType(type)) return CloudDocuments::uploadRefusal(provider, name);
      break;
    }
    case CloudProvider::oneDrive:
      // Graph names each facet asked for, null where the item has none: only a facet's object counts.
      if (record.value(QLatin1String("remoteItem")).isObject()) return sharedFileRefusal(name);
      if (record.value(QLatin1String("folder")).isObject()) return folderRefusal;
      if (record.value(QLatin1String("package")).isObject()) {
        CloudDocuments::note(provider, itemID);
        return CloudDocuments::uploadRefusal(provider, name);
      }
      break;
    default:
      if (record.value(QLatin1String(".tag")).toString() != QLatin1String("file")) return folderRefusal;
      if (record.value(QLatin1String("is_downloadable")) == QJsonValue(false)) {
        CloudDocuments::note(provider, itemID);
        return CloudDocuments::uploadRefusal(provider, name);
      }
      break;
  }
  CloudDocuments::noteFile(provider, itemID);
  return std::nullopt;
}

}  // namespace

void checkReplaced(const CloudTransferTarget& target, const CloudUploadOptions& options,
                   std::function<void(std::optional<QString>)> completion) {
  if (auto refusal = uploadRefusal(target, options)) return completion(std::move(refusal));
  const auto provider = cloudProviderFromRawValue(target.providerRawValue);
  if (options.replacingID.isEmpty() || !provider) return completion(std::nullopt);
  const QString itemID = StorageType::fromUrl(cloudItemURL(*provider, target.accountID, options.replacingID)).remoteID;
  if (CloudDocuments::isKnownFile(*provider, itemID)) return completion(std::nullopt);
  const auto token = tokenFor(*provider, target);
  auto request = replacedTypeRequest(*provider, itemID);
  if (!token || !request) return completion(std::nullopt);
  auto done = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(completion));
  CloudRestCall call;
  call.provider = *provider;
  call.accountID = target.accountID;
  call.token = *token;
  call.request = std::move(*request);
  call.fail = [done, name = target.fileName, provider](const Error& error) {
    (*done)(QStringLiteral("%1 could not tell what \"%2\" is, so it was not replaced: %3")
                .arg(CloudItemSupport::serviceName(*provider), name, error.message));
  };
  call.answer = [done, provider = *provider, itemID, name = target.fileName](const CloudResponse& response) {
    (*done)(replacedTypeRefusal(provider, itemID, name, response));
  };
  CloudRestCall::send(std::move(call));
}

QString dropboxChildPath(const QString& folderPath, const QString& fileName) {
  return (folderPath == QLatin1String("/") ? QString() : folderPath) + QLatin1Char('/') + fileName;
}

QJsonValue dropboxWriteMode(const CloudUploadOptions& options) {
  if (options.replacingID.isEmpty()) return QStringLiteral("add");
  if (options.replacingVersion.isEmpty()) return QStringLiteral("overwrite");
  return QJsonObject{{QStringLiteral(".tag"), QStringLiteral("update")},
                     {QStringLiteral("update"), options.replacingVersion}};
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
      if (!options.replacingID.isEmpty() && !options.replacingVersion.isEmpty())
        request.setHeader("If-Match", options.replacingVersion.toUtf8());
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
                        DropboxProvider::apiArgHeader(QJsonObject{{QStringLiteral("path"), path},
                                                                  {QStringLiteral("mode"), dropboxWriteMode(options)},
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
  // The drive is asked what a Replace would write over before anything else is prepared.
  checkReplaced(
      target, options,
      [target, options, provider = *provider, completion = std::move(completion)](std::optional<QString> refusal) {
        const auto refuseWith = [&completion](const QString& message) {
          completion(CloudItemSupport::make(QStringLiteral("CloudUpload"), -1, message));
        };
        if (refusal) return refuseWith(*refusal);
        const auto token = tokenFor(provider, target);
        if (!token)
          return refuseWith(QStringLiteral("Not authenticated. Please connect %1 in Settings.")
                                .arg(CloudItemSupport::serviceName(provider)));
        const auto build = [completion, options](const CloudTransferTarget& resolved) {
          auto [request, body] = buildUploadRequest(resolved, options);
          if (!request || !body)
            return completion(CloudItemSupport::make(QStringLiteral("CloudUpload"), -1,
                                                     QStringLiteral("The upload request could not be made.")));
          completion(CloudUploadRequest{std::move(*request), std::move(*body)});
        };
        if (provider != CloudProvider::dropbox) return build(target);
        resolveDropboxFolder(target.remoteID, *token, [target, build, completion](std::optional<QString> folder) {
          if (!folder)
            return completion(
                CloudItemSupport::make(QStringLiteral("CloudUpload"), -1,
                                       QStringLiteral("The destination folder could not be found on Dropbox.")));
          CloudTransferTarget resolved = target;
          resolved.remoteID = folder->isEmpty() ? QStringLiteral("root") : *folder;
          build(resolved);
        });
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
