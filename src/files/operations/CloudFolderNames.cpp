#include "files/operations/CloudFolderNames.h"

#include <algorithm>
#include <future>

#include "files/seams/CloudServices.h"
#include "files/seams/CloudTypes.h"
#include "files/seams/StorageProvider.h"
#include "files/seams/TransferQueueService.h"

namespace korvale {

std::variant<CloudFolderNames, Error> CloudFolderNames::read(const Url& folder) {
  const StorageType storage = StorageType::fromUrl(folder);
  CloudServices* services = CloudServices::installed();
  StorageProvider* client = storage.isCloud() && services ? services->provider(storage.provider) : nullptr;
  // Without a client for the drive nothing can be looked up, nor uploaded: the queue says so.
  if (!client) return CloudFolderNames();
  // The queue is asked first: an upload that ends while the listing is on its way is then either
  // listed or still queued here, never neither.
  std::vector<TransferQueueService::QueuedUpload> queued;
  if (TransferQueueService* queue = TransferQueueService::installed()) queued = queue->queuedUploadsInto(folder);
  // The completion may run on any thread, once; the promise carries it back to this worker.
  auto answer = std::make_shared<std::promise<StorageProvider::ListResult>>();
  std::future<StorageProvider::ListResult> listed = answer->get_future();
  client->listFolder(folder, [answer](StorageProvider::ListResult result) { answer->set_value(std::move(result)); });
  StorageProvider::ListResult result = listed.get();
  if (Error* error = std::get_if<Error>(&result)) return std::move(*error);
  CloudFolderNames names;
  names.items_ = std::move(std::get<FileItemList>(result));
  names.ignoresCase_ = cloudNamesIgnoreCase(storage.provider);
  for (const TransferQueueService::QueuedUpload& upload : queued)
    names.addQueued(folder, upload.fileName, upload.totalSize);
  return names;
}

void CloudFolderNames::addQueued(const Url& folder, const QString& name, qint64 size) {
  queued_.push_back(FileItem::make(folder, name, false, std::nullopt, QString(), size, std::nullopt, std::nullopt));
}

FileItemPtr CloudFolderNames::holder(const QString& name) const {
  const Qt::CaseSensitivity sensitivity = ignoresCase_ ? Qt::CaseInsensitive : Qt::CaseSensitive;
  for (const FileItemList* list : {&items_, &queued_})
    for (const FileItemPtr& item : *list)
      if (item->name.compare(name, sensitivity) == 0) return item;
  return nullptr;
}

bool CloudFolderNames::isQueued(const FileItemPtr& holder) const {
  return std::find(queued_.begin(), queued_.end(), holder) != queued_.end();
}

QString CloudFolderNames::freeName(const QString& name) const {
  const QString base = PathString::deletingExtension(name);
  const QString extension = PathString::extension(name);
  QString candidate = name;
  for (int counter = 2; holder(candidate); ++counter) {
    candidate = base + QLatin1Char(' ') + QString::number(counter);
    if (!extension.isEmpty()) candidate += QLatin1Char('.') + extension;
  }
  return candidate;
}

}  // namespace korvale
