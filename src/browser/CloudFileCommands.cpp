#include "browser/CloudFileCommands.h"

#include <QFileInfo>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "browser/PermanentDeleteQuestion.h"
#include "files/operations/FileClipboard.h"
#include "files/operations/FileOperationError.h"
#include "files/operations/Job.h"
#include "files/operations/LocalEntries.h"
#include "files/seams/CloudServices.h"
#include "files/seams/CloudTypes.h"
#include "files/seams/RemoteFileProvider.h"
#include "files/seams/StorageProvider.h"
#include "files/seams/TransferQueueService.h"
#include "navigation/SpecialFolderGuard.h"
#include "platform/Dispatch.h"
#include "platform/widgets/Alert.h"
#include "ui/ConflictQuestion.h"

namespace korvale {

namespace {

// How many names an alert lists before it says how many more there are.
constexpr int kCloudNamesListed = 5;

QString listedCloudNames(const QStringList& names, const QString& separator) {
  QString text = names.mid(0, kCloudNamesListed).join(separator);
  if (names.size() > kCloudNamesListed)
    text += separator + QStringLiteral("\u2026and %1 more.").arg(names.size() - kCloudNamesListed);
  return text;
}

FileItemList& rememberedCloudItems() {
  // One list for every pane of every window, touched on the main thread only.
  static FileItemList items;
  return items;
}

FileItemList& draggedCloudItems() {
  // The last drag's, main thread only.
  static FileItemList items;
  return items;
}

// The remembered entries whose URLs are among `urls`, in the list's order.
FileItemList rememberedAmong(const std::vector<Url>& urls) {
  FileItemList found;
  for (const FileItemPtr& item : rememberedCloudItems())
    if (std::find(urls.begin(), urls.end(), item->url) != urls.end()) found.push_back(item);
  return found;
}

// The outcomes of one batch of parallel requests, only ever touched on the main thread.
struct CloudBatch {
  size_t remaining = 0;
  QStringList failures;
  std::optional<Error> firstError;
  std::vector<Url> processed;
};

// The share done of each copy of one paste, reported from the drives' threads.
class CopyShares {
 public:
  explicit CopyShares(size_t count) : shares_(count, 0.0) {}
  // Records one copy's share and answers the whole paste's.
  double set(size_t index, double fraction) {
    std::lock_guard lock(mutex_);
    shares_[index] = std::max(shares_[index], fraction);
    double sum = 0;
    for (double share : shares_) sum += share;
    return sum / static_cast<double>(shares_.size());
  }

 private:
  std::mutex mutex_;
  std::vector<double> shares_;
};

}  // namespace

CloudFileCommands::CloudFileCommands(QWidget* dialogAnchor, QObject* parent)
    : QObject(parent), dialogAnchor_(dialogAnchor) {}

QWidget* CloudFileCommands::dialogWindow() const {
  return dialogAnchor_ ? dialogAnchor_->window() : nullptr;
}

void CloudFileCommands::tellListingFailed(const Url& folder, const QString& message) {
  QString drive = QStringLiteral("Cloud Storage");
  switch (cloudProviderFromRawValue(folder.scheme()).value_or(CloudProvider::mockCloud)) {
    case CloudProvider::googleDrive:
      drive = QStringLiteral("Google Drive");
      break;
    case CloudProvider::oneDrive:
      drive = QStringLiteral("OneDrive");
      break;
    case CloudProvider::dropbox:
      drive = QStringLiteral("Dropbox");
      break;
    case CloudProvider::mockCloud:
      break;
  }
  auto* alert = new Alert(QStringLiteral("Error"), QStringLiteral("Could not load %1.\n\n%2").arg(drive, message),
                          {QStringLiteral("OK")});
  alert->beginSheet(dialogWindow(), [alert](int) { QTimer::singleShot(0, [alert] { delete alert; }); });
}

StorageProvider* CloudFileCommands::providerFor(const Url& url) {
  const std::optional<CloudProvider> provider = cloudProviderFromRawValue(url.scheme());
  CloudServices* cloud = CloudServices::installed();
  return provider && cloud ? cloud->provider(*provider) : nullptr;
}

void CloudFileCommands::findParent(const FileItemPtr& folder) {
  StorageProvider* provider = folder ? providerFor(folder->url) : nullptr;
  if (!provider) return;
  QPointer<CloudFileCommands> self(this);
  const Url asked = folder->url;
  provider->parentFolder(asked, [self, asked](StorageProvider::ItemResult result) {
    runOnMain([self, asked, result = std::move(result)] {
      if (!self) return;
      if (const Error* error = std::get_if<Error>(&result)) {
        Q_EMIT self->errorMessage(QStringLiteral("Could not open the enclosing folder: ") + error->message);
        return;
      }
      Q_EMIT self->parentFound(asked, std::get<FileItemPtr>(result));
    });
  });
}

void CloudFileCommands::newFolder(const FileItemPtr& folder) {
  if (!folder) return;
  StorageProvider* provider = providerFor(folder->url);
  if (!provider) return;
  QPointer<CloudFileCommands> self(this);
  const Url parent = folder->url;
  provider->createFolder(QStringLiteral("Untitled Folder"), parent, [self, parent](StorageProvider::ItemResult result) {
    runOnMain([self, parent, result = std::move(result)] {
      if (!self) return;
      if (const Error* error = std::get_if<Error>(&result)) {
        Q_EMIT self->errorMessage(QStringLiteral("Create folder failed: ") + error->message);
        return;
      }
      // Drives allow several folders of one name: the new one is known by its id alone.
      Q_EMIT self->folderCreated(parent, std::get<FileItemPtr>(result)->url);
    });
  });
}

bool CloudFileCommands::rename(const FileItemPtr& item, const QString& newName, const FileItemPtr& shownFolder) {
  if (!item || newName == item->name) return false;
  if (!LocalEntries::isValidName(newName)) {
    Q_EMIT errorMessage(QStringLiteral("Invalid name."));
    return false;
  }
  StorageProvider* provider = providerFor(item->url);
  if (!provider || !shownFolder) return false;
  QPointer<CloudFileCommands> self(this);
  const Url folder = shownFolder->url;
  provider->rename(item, newName, [self, folder](StorageProvider::ItemResult result) {
    runOnMain([self, folder, result = std::move(result)] {
      if (!self) return;
      if (const Error* error = std::get_if<Error>(&result)) {
        Q_EMIT self->errorMessage(QStringLiteral("Rename failed: ") + error->message);
        return;
      }
      Q_EMIT self->entryRenamed(folder, std::get<FileItemPtr>(result)->url);
    });
  });
  return true;
}

void CloudFileCommands::deleteItems(const FileItemList& items, const FileItemPtr& shownFolder) {
  if (items.empty()) return;
  QList<Url> urls;
  for (const FileItemPtr& item : items) urls.append(item->url);
  if (!confirmSpecialFolderAction(urls, QStringLiteral("delete"), dialogWindow())) return;

  // Only what a drive's client can delete is counted and deleted; a local file in the same
  // selection is neither deleted nor moved to the Trash, and the question says so.
  std::vector<std::pair<FileItemPtr, StorageProvider*>> deletable;
  QStringList kept;
  for (const FileItemPtr& item : items) {
    if (StorageProvider* provider = providerFor(item->url))
      deletable.emplace_back(item, provider);
    else
      kept << item->name;
  }
  if (deletable.empty()) {
    Q_EMIT errorMessage(QStringLiteral("Nothing was deleted: these items are not on a connected cloud drive: ") +
                        listedCloudNames(kept, QStringLiteral(", ")));
    return;
  }
  QString informative = QStringLiteral("Items will be permanently deleted from cloud storage. This cannot be undone.");
  if (!kept.isEmpty())
    informative +=
        QStringLiteral("\n\nNot deleted (not in cloud storage): ") + listedCloudNames(kept, QStringLiteral(", "));
  QStringList names;
  for (const auto& entry : deletable) names << entry.first->name;
  if (!PermanentDeleteQuestion::ask(PermanentDeleteQuestion::message(names), informative,
                                    QStringLiteral("Delete Permanently"), dialogWindow()))
    return;

  auto batch = std::make_shared<CloudBatch>();
  batch->remaining = deletable.size();
  QPointer<CloudFileCommands> self(this);
  const Url folder = shownFolder ? shownFolder->url : Url();
  // All at once: a drive answers each on its own, and none waits for another.
  for (const auto& [item, provider] : deletable) {
    provider->deleteItem(item, [self, batch, folder, name = item->name](std::optional<Error> error) {
      runOnMain([self, batch, folder, name, error = std::move(error)] {
        if (error) batch->failures << name + QStringLiteral(": ") + error->message;
        if (--batch->remaining > 0 || !self) return;
        if (!batch->failures.isEmpty())
          Q_EMIT self->errorMessage(QStringLiteral("Failed to delete some items.\n") +
                                    listedCloudNames(batch->failures, QStringLiteral("\n")));
        Q_EMIT self->folderChanged(folder);
      });
    });
  }
}

// ---- Copy and paste

const FileItemList& CloudFileCommands::rememberedItems() {
  return rememberedCloudItems();
}

bool CloudFileCommands::copy(const FileItemList& items) {
  FileItemList cloud;
  for (const FileItemPtr& item : items)
    if (isCloudLocation(item->url)) cloud.push_back(item);
  rememberedCloudItems() = cloud;
  if (cloud.empty()) return false;
  std::vector<Url> urls;
  for (const FileItemPtr& item : items) urls.push_back(item->url);
  FileClipboard::write(urls, false);
  return true;
}

void CloudFileCommands::paste(const Url& destinationFolder) {
  const std::optional<CloudProvider> destination = cloudProviderFromRawValue(destinationFolder.scheme());
  if (!destination) return;
  const FileClipboard::Contents contents = FileClipboard::read();
  if (contents.cloudUrls.empty()) {
    // Files of the disk only (a cut among them is copied: a drive's copy is no move of the file).
    if (!contents.urls.empty()) Q_EMIT uploadRequested(contents.urls, destinationFolder);
    return;
  }
  const bool sameDrive =
      contents.urls.empty() && std::all_of(contents.cloudUrls.begin(), contents.cloudUrls.end(), [&](const Url& url) {
        return cloudProviderFromRawValue(url.scheme()) == destination;
      });
  const FileItemList items = rememberedAmong(contents.cloudUrls);
  if (sameDrive) {
    pasteWithinProvider(items, destinationFolder);
    return;
  }
  // Files of the disk are not uploaded beside cloud items in one paste: the user is told which.
  if (!contents.urls.empty()) {
    QStringList left;
    for (const Url& url : contents.urls) left << url.lastPathComponent();
    Q_EMIT errorMessage(QStringLiteral("Files of the disk are not copied together with cloud items; paste them on "
                                       "their own. Not copied: ") +
                        listedCloudNames(left, QStringLiteral(", ")));
  }
  if (!items.empty()) performCrossProviderCloudCopy(items, destinationFolder);
}

void CloudFileCommands::rememberDragged(const FileItemList& items) {
  FileItemList cloud;
  for (const FileItemPtr& item : items)
    if (isCloudLocation(item->url)) cloud.push_back(item);
  draggedCloudItems() = std::move(cloud);
}

FileItemList CloudFileCommands::rememberedFor(const std::vector<Url>& urls) {
  FileItemList found;
  for (const FileItemPtr& item : draggedCloudItems())
    if (std::find(urls.begin(), urls.end(), item->url) != urls.end()) found.push_back(item);
  for (const FileItemPtr& item : rememberedAmong(urls))
    if (std::none_of(found.begin(), found.end(), [&](const FileItemPtr& f) { return f->url == item->url; }))
      found.push_back(item);
  return found;
}

bool CloudFileCommands::pasteDownloads(const Url& localFolder) {
  const FileClipboard::Contents contents = FileClipboard::read();
  if (contents.cloudUrls.empty()) return false;
  const FileItemList items = rememberedAmong(contents.cloudUrls);
  // Copied by a Korvale that has ended since: the URLs alone do not name the files.
  if (items.size() < contents.cloudUrls.size())
    Q_EMIT errorMessage(QStringLiteral("%1 cloud item(s) on the clipboard are no longer known here and were not "
                                       "downloaded: copy them again.")
                            .arg(contents.cloudUrls.size() - items.size()));
  downloadInto(items, localFolder);
  return true;
}

void CloudFileCommands::downloadInto(const FileItemList& items, const Url& localFolder) {
  TransferQueueService* queue = TransferQueueService::installed();
  std::optional<ConflictAnswer> forAll;
  QStringList folders;
  QStringList refused;
  int queued = 0;
  for (const FileItemPtr& item : items) {
    if (item->isDirectory) {
      folders << item->name;
      continue;
    }
    // A drive's name becomes a local name: it must stay inside the folder.
    const std::optional<QString> name = safeLocalName(item->name);
    if (!name) {
      refused << QStringLiteral("\u201c%1\u201d cannot be saved under that name here.").arg(item->name);
      continue;
    }
    const Url target = localFolder.appendingPathComponent(*name);
    bool replace = false;
    if (QFileInfo::exists(target.toLocalFile()) || QFileInfo(target.toLocalFile()).isSymLink()) {
      const std::optional<bool> answer = ConflictQuestion::replaceOrKeepBoth(
          *name, forAll, dialogWindow(),
          {ConflictItem::ofFileItem(*item), ConflictItem::ofLocalPath(target.toLocalFile())});
      if (!answer) continue;
      replace = *answer;
    }
    if (queue && queue->enqueueDownload(*item, target, replace)) {
      ++queued;
      continue;
    }
    refused << (queue ? QStringLiteral("\u201c%1\u201d couldn't be queued for download because the transfer queue "
                                       "is full. Try again when some transfers have finished.")
                      : QStringLiteral("\u201c%1\u201d couldn't be queued for download because the transfer queue "
                                       "isn't available."))
                   .arg(item->name);
  }
  if (queued > 0) Q_EMIT downloadsQueued(queued);
  if (!folders.isEmpty())
    refused << QStringLiteral("Folders are not downloaded from a cloud drive; open them and select their files: ") +
                   listedCloudNames(folders, QStringLiteral(", "));
  if (!refused.isEmpty()) Q_EMIT errorMessage(listedCloudNames(refused, QStringLiteral("\n")));
}

void CloudFileCommands::pasteWithinProvider(const FileItemList& items, const Url& destinationFolder) {
  StorageProvider* provider = providerFor(destinationFolder);
  if (!provider || items.empty()) return;
  auto batch = std::make_shared<CloudBatch>();
  batch->remaining = items.size();
  // A drive that copies in the background (a big folder takes it minutes) says how far it is; the
  // job shows the whole paste's share and its Cancel stops the copies still running.
  const JobPtr job = Job::create(QStringLiteral("Copying..."), static_cast<qint64>(items.size()));
  auto shares = std::make_shared<CopyShares>(items.size());
  Q_EMIT jobStarted(job, QStringLiteral("Copying..."), QStringLiteral("Processing %1 items...").arg(items.size()));
  QPointer<CloudFileCommands> self(this);
  for (size_t index = 0; index < items.size(); ++index) {
    const FileItemPtr& item = items[index];
    StorageProvider::CopyWatch watch;
    watch.progress = [job, shares, index](double fraction) { job->setFraction(shares->set(index, fraction)); };
    watch.isCancelled = [job] { return job->isCancelled(); };
    provider->copy(
        item, destinationFolder,
        [self, batch, job, shares, index, destinationFolder, name = item->name](StorageProvider::ItemResult result) {
          job->setFraction(shares->set(index, 1.0));
          runOnMain([self, batch, job, destinationFolder, name, result = std::move(result)] {
            if (const Error* error = std::get_if<Error>(&result)) {
              // What the user stopped is no failure to report.
              if (error->code != StorageProvider::kCopyCancelled) {
                batch->failures << name;
                if (!batch->firstError) batch->firstError = *error;
              }
            } else if (const FileItemPtr& copied = std::get<FileItemPtr>(result); copied && !copied->url.isEmpty()) {
              batch->processed.push_back(copied->url);
            }
            if (--batch->remaining > 0) return;
            rememberedCloudItems().clear();
            JobResult ending;
            ending.processed = batch->processed;
            ending.cancelled = job->isCancelled();
            job->finish(std::move(ending));
            if (!self) return;
            if (batch->firstError)
              Q_EMIT self->errorMessage(QStringLiteral("Failed to copy some items: ") + batch->firstError->message +
                                        QStringLiteral("\nNot copied: ") +
                                        listedCloudNames(batch->failures, QStringLiteral(", ")));
            Q_EMIT self->folderChanged(destinationFolder);
          });
        },
        std::move(watch));
  }
}

void CloudFileCommands::performCrossProviderCloudCopy(const FileItemList& items, const Url& destinationFolder) {
  if (!cloudProviderFromRawValue(destinationFolder.scheme())) return;
  FileItemList files;
  for (const FileItemPtr& item : items)
    if (!item->isDirectory && StorageType::fromUrl(item->url).isCloud()) files.push_back(item);
  if (files.empty()) {
    Q_EMIT errorMessage(QStringLiteral("Folders cannot be copied cross-provider. Select files only."));
    return;
  }
  // The names the folder holds now, read by a worker that waits for the drive's answer: a name it
  // holds is asked about as an upload's is, never replaced or doubled without a word.
  QPointer<CloudFileCommands> self(this);
  runInBackground([self, files, destinationFolder] {
    auto names = std::make_shared<std::variant<CloudFolderNames, Error>>(CloudFolderNames::read(destinationFolder));
    runOnMain([self, files, destinationFolder, names] {
      if (self) self->queueCrossProviderCopies(files, destinationFolder, *names);
    });
  });
}

void CloudFileCommands::queueCrossProviderCopies(const FileItemList& files, const Url& destinationFolder,
                                                 const std::variant<CloudFolderNames, Error>& names) {
  if (const Error* error = std::get_if<Error>(&names)) {
    QStringList refused;
    for (const FileItemPtr& item : files)
      refused << QStringLiteral("\u201c%1\u201d was not copied: the cloud folder could not be read (%2)")
                     .arg(item->name, error->message);
    Q_EMIT errorMessage(listedCloudNames(refused, QStringLiteral("\n")));
    return;
  }
  CloudFolderNames taken = std::get<CloudFolderNames>(names);
  const CloudProvider destination = *cloudProviderFromRawValue(destinationFolder.scheme());
  const StorageType target = StorageType::fromUrl(destinationFolder);
  const QString folderID = target.isCloud() ? target.remoteID : QStringLiteral("root");
  const QString accountID = target.isCloud() ? target.accountID : QString();
  TransferQueueService* queue = TransferQueueService::installed();
  std::optional<ConflictAnswer> forAll;
  int answered = 0;
  FileItemList refusedItems;
  QStringList refused;
  for (const FileItemPtr& item : files) {
    const StorageType source = StorageType::fromUrl(item->url);
    TransferQueueService::UploadPlacement placement;
    if (queue) {
      const QString name = queue->crossCloudCopyName(item->name, source.remoteID, source.provider);
      if (const FileItemPtr holder = taken.holder(name)) {
        const std::optional<bool> replace = ConflictQuestion::replaceOrKeepBoth(
            name, forAll, dialogWindow(), {ConflictItem::ofFileItem(*item), ConflictItem::ofFileItem(*holder)});
        if (!replace) {
          ++answered;
          continue;
        }
        if (!*replace) {
          placement.fileName = taken.freeName(name);
        } else if (taken.isQueued(holder)) {
          // Its first copy has not ended: there is no file of the drive yet to replace.
          ++answered;
          refused << QStringLiteral(
                         "\u201c%1\u201d was not copied: a copy of that name into the folder has not ended yet. "
                         "Keep both, or wait.")
                         .arg(name);
          continue;
        } else if (holder->isDirectory || !StorageType::fromUrl(holder->url).linkID.isEmpty()) {
          // A folder or a link of that name is not a file to put new content into.
          ++answered;
          refused << QStringLiteral(
                         "\u201c%1\u201d was not copied: the cloud folder holds a folder or a shortcut of "
                         "that name.")
                         .arg(name);
          continue;
        } else if (CloudServices* cloud = CloudServices::installed(); cloud && cloud->isDriveDocument(holder->url)) {
          // Nor is a drive document (a Google Form, a OneNote notebook): its content is no file.
          ++answered;
          refused << QStringLiteral(
                         "\u201c%1\u201d was not copied: the cloud folder holds a drive document of that name, "
                         "which has no file content.")
                         .arg(name);
          continue;
        } else {
          placement.replacingRemoteID = StorageType::fromUrl(holder->url).remoteID;
        }
      }
    }
    // The queue gives each task a temporary file of its own; the pane names only the file.
    if (queue &&
        queue->enqueueCrossCloudCopy(item->name, source.remoteID, source.provider, source.accountID, destinationFolder,
                                     folderID, destination, accountID, item->size.value_or(0), placement)) {
      ++answered;
      // A later file of this paste under the same name meets it as taken.
      taken.addQueued(destinationFolder,
                      placement.fileName.isEmpty()
                          ? queue->crossCloudCopyName(item->name, source.remoteID, source.provider)
                          : placement.fileName,
                      item->size.value_or(0));
    } else {
      refusedItems.push_back(item);
      refused << FileOperationError::queueRefused(item->name, true, queue != nullptr).message;
    }
  }
  // Once something was queued or answered, only what the queue refused stays remembered, for a
  // paste once it has room; with nothing taken everything stays.
  if (answered > 0) {
    std::erase_if(rememberedCloudItems(), [&](const FileItemPtr& item) {
      return std::find(refusedItems.begin(), refusedItems.end(), item) == refusedItems.end();
    });
  }
  if (!refused.isEmpty()) Q_EMIT errorMessage(listedCloudNames(refused, QStringLiteral("\n")));
}

}  // namespace korvale

#include "moc_CloudFileCommands.cpp"
