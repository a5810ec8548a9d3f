#include "cloud/CloudFileTransfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

#include "cloud/CloudItemSupport.h"
#include "cloud/CloudTransferRequests.h"
#include "platform/NativeFileSystem.h"
#include "platform/PartialsLedger.h"

namespace korvale::CloudFileTransfer {

namespace {

Error transferError(CloudProvider provider, int code, const QString& message) {
  return Error::make(CloudItemSupport::errorDomain(provider), code, message);
}

// The new or replaced file's id in a service's answer: a top-level "id" for all three.
QString answeredID(const QByteArray& body) {
  return QJsonDocument::fromJson(body).object().value(QLatin1String("id")).toString();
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
  // A Dropbox folder known by its id is looked up first; one that cannot be found fails the upload
  // rather than sending it to the top folder.
  CloudTransferRequests::prepareUpload(
      target,
      [provider, account = target.accountID, localPath, replacing, progress = std::move(progress),
       completion = std::move(completion)](const CloudTransferRequests::CloudUploadPreparation& prepared) mutable {
        const auto* upload = std::get_if<CloudTransferRequests::CloudUploadRequest>(&prepared);
        if (!upload) return completion(std::get<Error>(prepared));
        CloudRequest request = upload->request;
        // The multipart body is a file of our own; the local file is not.
        const QString bodyPath = upload->bodyPath;
        const bool ownBody = bodyPath != localPath;
        CloudBodyFile body;
        body.path = bodyPath;
        if (const auto measured = CloudBodyFile::measure(bodyPath)) {
          body.expectedFileSize = measured->first;
          body.expectedModifiedNs = measured->second;
        }
        request.bodyFile = body;
        if (progress)
          request.uploadProgress = [progress](qint64 sent, qint64 total) {
            if (total > 0) progress(static_cast<double>(sent) / static_cast<double>(total));
          };
        CloudHttp::shared().send(std::move(request), [provider, account, replacing, ownBody, bodyPath,
                                                      completion = std::move(completion)](CloudResponse response) {
          if (ownBody) QFile::remove(bodyPath);
          if (response.transportError) return completion(*response.transportError);
          if (!response.isSuccess())
            return completion(transferError(provider, response.status,
                                            QStringLiteral("Upload failed with HTTP %1").arg(response.status)));
          const QString id = answeredID(response.body);
          if (!id.isEmpty()) return completion(cloudItemURL(provider, account, id));
          if (replacing) return completion(*replacing);
          completion(transferError(provider, -1, QStringLiteral("The drive's answer names no uploaded file.")));
        });
      },
      options);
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
  // Held until the answer is in: a killed run leaves the partial file to the next start.
  auto held = std::make_shared<PartialsLedger::Registration>(
      PartialsLedger::shared().record(parent, NativeFileSystem::temporarySiblingPrefix("download")));
  const QByteArray partial = NativeFileSystem::temporarySibling(parent, "download");
  request->downloadPath = NativeFileSystem::decode(partial);
  CloudHttp::shared().send(
      std::move(*request),
      [provider = item.provider, partial, destination, held,
       completion = std::move(completion)](CloudResponse response) {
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
