#include "cloud/CloudFileTransfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "cloud/CloudTransferRequests.h"
#include "cloud/DropboxProvider.h"
#include "cloud/KeychainManager.h"
#include "cloud/StorageRouter.h"
#include "platform/NativeFileSystem.h"

namespace korvale::CloudFileTransfer {

namespace {

QString transferDomain(CloudProvider provider) {
  switch (provider) {
    case CloudProvider::googleDrive:
      return QStringLiteral("GoogleDrive");
    case CloudProvider::oneDrive:
      return QStringLiteral("OneDrive");
    case CloudProvider::dropbox:
      return QStringLiteral("Dropbox");
    case CloudProvider::mockCloud:
      return QStringLiteral("MockCloud");
  }
  return {};
}

Error transferError(CloudProvider provider, int code, const QString& message) {
  return Error::make(transferDomain(provider), code, message);
}

// The new or replaced file's id in a service's answer: a top-level "id" for all three.
QString answeredID(const QByteArray& body) {
  return QJsonDocument::fromJson(body).object().value(QLatin1String("id")).toString();
}

void sendUpload(CloudTransferTarget target, CloudUploadOptions options, CloudProvider provider,
                std::optional<Url> replacing, std::function<void(double)> progress,
                std::function<void(CloudServices::UploadResult)> completion) {
  auto [request, bodyFile] = CloudTransferRequests::buildUploadRequest(target, options);
  if (!request || !bodyFile)
    return completion(
        transferError(provider, -1, QStringLiteral("Could not build upload request for ") + target.fileName));
  // The multipart body is a file of our own; the local file is not.
  const bool ownBody = *bodyFile != target.localPath;
  QFile body(*bodyFile);
  if (!body.open(QIODevice::ReadOnly)) {
    if (ownBody) QFile::remove(*bodyFile);
    return completion(transferError(
        provider, -1, QStringLiteral("“%1” could not be read: %2").arg(target.fileName, body.errorString())));
  }
  request->body = body.readAll();
  body.close();
  if (ownBody) QFile::remove(*bodyFile);
  CloudHttp::shared().send(
      std::move(*request),
      [provider, account = target.accountID, replacing = std::move(replacing),
       completion = std::move(completion)](CloudResponse response) {
        if (response.transportError) return completion(*response.transportError);
        if (!response.isSuccess())
          return completion(transferError(provider, response.status,
                                          QStringLiteral("Upload failed with HTTP %1").arg(response.status)));
        const QString id = answeredID(response.body);
        if (!id.isEmpty()) return completion(cloudItemURL(provider, account, id));
        if (replacing) return completion(*replacing);
        completion(transferError(provider, -1, QStringLiteral("The drive's answer names no uploaded file.")));
      },
      std::move(progress));
}

}  // namespace

void upload(const QString& localPath, const Url& folderURL, const QString& name, const std::optional<Url>& replacing,
            std::function<void(double)> progress, std::function<void(CloudServices::UploadResult)> completion) {
  const StorageType folder = StorageType::fromUrl(folderURL);
  if (!folder.isCloud())
    return completion(
        Error::make(QStringLiteral("CloudServices"), -1, QStringLiteral("Cannot resolve parent folder for ") + name));
  CloudTransferTarget target;
  target.providerRawValue = rawValue(folder.provider);
  target.accountID = folder.accountID;
  target.remoteID = folder.remoteID;
  target.fileName = name;
  target.localPath = localPath;
  CloudUploadOptions options;
  if (replacing) options.replacingID = StorageType::fromUrl(*replacing).remoteID;
  options.modifiedTime = QFileInfo(localPath).lastModified().toUTC();
  const CloudProvider provider = folder.provider;
  // Dropbox uploads name their folder by path: a folder known by its id is looked up first, and
  // a folder that cannot be found fails the upload rather than sending it to the top folder.
  if (provider == CloudProvider::dropbox && folder.remoteID != QLatin1String("root") &&
      !folder.remoteID.startsWith(QLatin1Char('/'))) {
    auto dropbox = std::dynamic_pointer_cast<DropboxProvider>(StorageRouter::shared().provider(provider));
    const std::optional<QString> token =
        KeychainManager::shared().load(QString::fromLatin1(KeychainManager::kAccessToken), provider, folder.accountID);
    if (!dropbox || !token)
      return completion(
          transferError(provider, -1, QStringLiteral("Could not build upload request for ") + target.fileName));
    dropbox->resolvePath(
        folder.remoteID, *token,
        [target, options, provider, replacing, progress = std::move(progress),
         completion = std::move(completion)](std::optional<QString> path) mutable {
          if (!path || path->isEmpty())
            return completion(transferError(
                provider, -1, QStringLiteral("The Dropbox folder of “%1” was not found.").arg(target.fileName)));
          target.remoteID = *path;
          sendUpload(std::move(target), options, provider, replacing, std::move(progress), std::move(completion));
        });
    return;
  }
  sendUpload(std::move(target), options, provider, replacing, std::move(progress), std::move(completion));
}

void download(const Url& itemURL, const QString& localPath, std::function<void(double)> progress,
              std::function<void(std::optional<Error>)> completion) {
  const StorageType item = StorageType::fromUrl(itemURL);
  CloudTransferTarget target;
  target.providerRawValue = rawValue(item.provider);
  target.accountID = item.accountID;
  target.remoteID = item.remoteID;
  std::optional<CloudRequest> request =
      item.isCloud() ? CloudTransferRequests::buildDownloadRequest(target) : std::nullopt;
  if (!request)
    return completion(
        transferError(item.provider, -1, QStringLiteral("Could not build download request for ") + itemURL.toString()));
  const QByteArray destination = NativeFileSystem::encode(localPath);
  const QByteArray parent = NativeFileSystem::parentPath(destination);
  if (const int error = NativeFileSystem::makePath(parent))
    return completion(
        transferError(item.provider, error, QStringLiteral("The folder of “%1” could not be made.").arg(localPath)));
  // The answer goes to a file beside the destination, which takes its place only when complete.
  const QByteArray partial = NativeFileSystem::temporarySibling(parent, "download");
  request->downloadPath = NativeFileSystem::decode(partial);
  CloudHttp::shared().send(
      std::move(*request),
      [provider = item.provider, partial, destination, completion = std::move(completion)](CloudResponse response) {
        if (response.transportError) {
          QFile::remove(NativeFileSystem::decode(partial));
          return completion(*response.transportError);
        }
        if (!response.isSuccess()) {
          QFile::remove(NativeFileSystem::decode(partial));
          return completion(transferError(provider, response.status,
                                          QStringLiteral("Download failed with HTTP %1").arg(response.status)));
        }
        if (const int error = NativeFileSystem::renameReplacing(partial, destination)) {
          QFile::remove(NativeFileSystem::decode(partial));
          return completion(
              transferError(provider, error, QStringLiteral("The downloaded file could not be put in place.")));
        }
        completion(std::nullopt);
      },
      std::move(progress));
}

}  // namespace korvale::CloudFileTransfer
