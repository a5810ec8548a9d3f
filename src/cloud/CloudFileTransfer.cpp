#include "cloud/CloudFileTransfer.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

#include "cloud/CloudItemSupport.h"
#include "cloud/CloudRestCall.h"
#include "cloud/CloudTransferRequests.h"
#include "cloud/KeychainManager.h"
#include "cloud/TransferJob.h"
#include "platform/NativeFileSystem.h"
#include "platform/PartialsLedger.h"
#include "platform/UserFileMode.h"

namespace korvale::CloudFileTransfer {

namespace {

Error transferError(CloudProvider provider, int code, const QString& message) {
  return Error::make(CloudItemSupport::errorDomain(provider), code, message);
}

// The token the account's requests are signed with; the REST core signs each send itself, and
// after a refresh with the new token.
QString transferToken(CloudProvider provider, const QString& account) {
  return KeychainManager::shared()
      .load(QString::fromLatin1(KeychainManager::kAccessToken), provider, account)
      .value_or(QString());
}

}  // namespace

void upload(const QString& localPath, const Url& folderURL, const QString& name, const std::optional<Url>& replacing,
            std::function<void(double)> progress, std::function<void(CloudServices::UploadResult)> completion) {
  upload(localPath, folderURL, name, replacing, QString(), std::move(progress), std::move(completion));
}

void upload(const QString& localPath, const Url& folderURL, const QString& name, const std::optional<Url>& replacing,
            const QString& replacingVersion, std::function<void(double)> progress,
            std::function<void(CloudServices::UploadResult)> completion) {
  const StorageType folder = StorageType::fromUrl(folderURL);
  if (!folder.isCloud())
    return completion(
        Error::make(QStringLiteral("CloudServices"), -1, QStringLiteral("Cannot resolve parent folder for ") + name));
  const CloudProvider provider = folder.provider;
  const auto measured = CloudBodyFile::measure(localPath);
  if (!measured)
    return completion(transferError(provider, -1, QStringLiteral("The file “%1” is no longer there.").arg(localPath)));
  CloudTransferTarget target;
  target.providerRawValue = rawValue(provider);
  target.accountID = folder.accountID;
  target.remoteID = folder.remoteID;
  target.fileName = name;
  target.localPath = localPath;
  CloudUploadOptions options;
  if (replacing) {
    // A link is named whole, so that the upload's own checks see it for what it is.
    const StorageType replaced = StorageType::fromUrl(*replacing);
    options.replacingID =
        replaced.linkID.isEmpty() ? replaced.remoteID : cloudLinkItemText(replaced.remoteID, replaced.linkID);
    options.replacingVersion = replacingVersion;
  }
  options.modifiedTime = QFileInfo(localPath).lastModified().toUTC();
  // The transfer queue's own upload: one request, or the drive's upload session for a file larger
  // than one request takes. The job stays alive through the callbacks of its requests.
  const qint64 size = measured->first;
  TransferJob::makeUpload(target, size, options)
      ->start(
          [progress = std::move(progress), size](qint64 bytes, std::optional<qint64>) {
            if (progress && size > 0) progress(static_cast<double>(bytes) / static_cast<double>(size));
          },
          [provider, account = target.accountID, replacing,
           completion = std::move(completion)](const TransferJobOutcome& outcome) {
            if (!outcome.succeeded)
              return completion(transferError(
                  provider, outcome.changedSinceSeen ? CloudServices::kChangedSinceSeen : -1, outcome.errorText));
            if (!outcome.newItemID.isEmpty()) return completion(cloudItemURL(provider, account, outcome.newItemID));
            if (replacing) return completion(*replacing);
            completion(transferError(provider, -1, QStringLiteral("The drive's answer names no uploaded file.")));
          });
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
  CloudRestCall call;
  call.provider = item.provider;
  call.accountID = item.accountID;
  call.token = transferToken(item.provider, item.accountID);
  call.request = std::move(*request);
  call.progress = std::move(progress);
  auto done = std::make_shared<std::function<void(std::optional<Error>)>>(
      [partial, held, completion = std::move(completion)](std::optional<Error> error) {
        if (error) QFile::remove(NativeFileSystem::decode(partial));
        completion(std::move(error));
      });
  call.fail = [done](Error error) { (*done)(std::move(error)); };
  call.answer = [provider = item.provider, partial, destination, done](const CloudResponse& response) {
    if (!response.isSuccess()) {
      // Dropbox names what went wrong in a code word (a Paper document has no copy): said so.
      const auto sentence = CloudItemSupport::dropboxRefusalSentence(response.body);
      return (*done)(
          transferError(provider, response.status,
                        sentence ? *sentence : QStringLiteral("Download failed with HTTP %1").arg(response.status)));
    }
    // The partial file is private while it fills; the finished one reads like the user's others.
    ::chmod(partial.constData(), userFileMode());
    if (const int error = NativeFileSystem::renameReplacing(partial, destination))
      return (*done)(transferError(provider, error, QStringLiteral("The downloaded file could not be put in place.")));
    (*done)(std::nullopt);
  };
  CloudRestCall::send(std::move(call));
}

}  // namespace korvale::CloudFileTransfer
