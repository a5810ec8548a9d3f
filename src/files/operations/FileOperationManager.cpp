#include "files/operations/FileOperationManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QPointer>
#include <QTimer>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "files/operations/BatchRenamer.h"
#include "files/operations/CloudFolderNames.h"
#include "files/operations/CopyBatch.h"
#include "files/operations/FileOperationError.h"
#include "files/operations/FileTrasher.h"
#include "files/operations/LocalTransfer.h"
#include "files/seams/CloudServices.h"
#include "files/seams/TransferQueueService.h"
#include "platform/Dispatch.h"
#include "platform/NativeFileSystem.h"
#include "platform/PartialsLedger.h"
#include "platform/UndoManager.h"

namespace korvale {

namespace nfs = NativeFileSystem;

namespace {

FileOperationManager*& sharedInstance() {
  static FileOperationManager* instance = nullptr;
  return instance;
}

// The same entry on the disk: one path, or two paths to one inode (a folder reached through a link,
// a hard link).
bool isSameEntry(const Url& a, const Url& b) {
  if (a.path() == b.path()) return true;
  struct stat first {};
  struct stat second {};
  return nfs::entryStat(nfs::encode(a.path()), &first) == 0 && nfs::entryStat(nfs::encode(b.path()), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Whether the folder is the one the item is in, by whatever path (a link to it, say).
bool isOwnFolder(const Url& item, const Url& folder) {
  if (item.deletingLastPathComponent().path() == folder.path()) return true;
  struct stat parent {};
  struct stat destination {};
  return ::stat(nfs::encode(item.deletingLastPathComponent().path()).constData(), &parent) == 0 &&
         ::stat(nfs::encode(folder.path()).constData(), &destination) == 0 && parent.st_dev == destination.st_dev &&
         parent.st_ino == destination.st_ino;
}

// The folders of `folder`'s path that do not exist, the deepest first.
QList<QByteArray> missingFolders(QByteArray folder) {
  QList<QByteArray> missing;
  while (!folder.isEmpty() && folder != "/" && !nfs::entryExists(folder)) {
    missing << folder;
    folder = nfs::parentPath(folder);
  }
  return missing;
}

UndoManager::Action makeFoldersAgainStep(const QList<QByteArray>& made, QPointer<UndoManager> undo,
                                         QPointer<QObject> owner);

// Undoing a restore takes away the folders it made for its items, once the items are back in the
// Trash: each only while empty, the deepest first, so nothing put there since is touched. Redoing
// makes them again before the items move back in.
UndoManager::Action removeMadeFoldersStep(const QList<QByteArray>& made, QPointer<UndoManager> undo,
                                          QPointer<QObject> owner) {
  return [made, undo, owner] {
    for (const QByteArray& folder : made)
      if (::rmdir(folder.constData()) != 0) break;
    if (undo) undo->registerUndo(owner.data(), makeFoldersAgainStep(made, undo, owner));
  };
}

UndoManager::Action makeFoldersAgainStep(const QList<QByteArray>& made, QPointer<UndoManager> undo,
                                         QPointer<QObject> owner) {
  return [made, undo, owner] {
    QDir().mkpath(nfs::decode(made.front()));
    if (undo) undo->registerUndo(owner.data(), removeMadeFoldersStep(made, undo, owner));
  };
}

}  // namespace

FileOperationManager::FileOperationManager(QObject* parent)
    : QObject(parent), progress_(std::make_shared<OperationProgress>(0)) {}

FileOperationManager& FileOperationManager::shared() {
  auto*& instance = sharedInstance();
  if (!instance) instance = new FileOperationManager;
  return *instance;
}

void FileOperationManager::resetSharedForTesting() {
  // The old instance stays alive: runs still going and registered undo actions refer to it.
  sharedInstance() = new FileOperationManager;
}

QString FileOperationManager::formatSpeed(double bytesPerSecond) {
  static const char* const units[] = {"B/s", "KB/s", "MB/s", "GB/s"};
  double value = bytesPerSecond;
  int divisions = 0;
  while (value >= 1000.0 && divisions < 3) {
    value /= 1000.0;
    ++divisions;
  }
  return QString::asprintf("%.1f ", value) + QLatin1String(units[divisions]);
}

JobPtr FileOperationManager::startOperation(const std::vector<Url>& sources, const Url& destination,
                                            OperationType operation, UndoManager* undoManager) {
  auto batch = std::make_shared<CopyBatch>();
  batch->sources = sources;
  batch->destination = destination;
  batch->operation = operation;
  batch->undoManager = undoManager;
  return operation == OperationType::copy ? startRun(batch, QStringLiteral("Copying"), QStringLiteral("Paste"))
                                          : startRun(batch, QStringLiteral("Moving"), QStringLiteral("Move"));
}

JobPtr FileOperationManager::startDuplicate(const std::vector<Url>& sources, UndoManager* undoManager) {
  auto batch = std::make_shared<CopyBatch>();
  batch->sources = sources;
  batch->operation = OperationType::copy;
  batch->duplicating = true;
  batch->undoManager = undoManager;
  return startRun(batch, QStringLiteral("Duplicating"), QStringLiteral("Duplicate"));
}

JobPtr FileOperationManager::startRestoreFromTrash(const std::vector<std::pair<Url, Url>>& itemsAndOrigins,
                                                   UndoManager* undoManager) {
  if (itemsAndOrigins.empty()) return nullptr;
  auto batch = std::make_shared<CopyBatch>();
  for (const auto& [item, origin] : itemsAndOrigins) {
    batch->sources.push_back(item);
    batch->targets.push_back(origin);
  }
  batch->operation = OperationType::move;
  batch->undoManager = undoManager;
  return startRun(batch, QStringLiteral("Restoring"), QStringLiteral("Restore"));
}

JobPtr FileOperationManager::startTrash(const std::vector<Url>& urls, UndoManager* undoManager) {
  JobPtr job = FileTrasher::start(urls, undoManager, this);
  progress_ = job->progress();
  return job;
}

JobPtr FileOperationManager::batchRename(const std::vector<RenamePair>& pairs, UndoManager* undoManager) {
  return BatchRenamer::start(pairs, undoManager, this);
}

QStringList FileOperationManager::failedRenameNames(const JobResult& result) {
  QStringList names;
  for (const Error& error : result.errors)
    if (error.domain == batchRenameErrorDomain()) names << error.message;
  return names;
}

QString FileOperationManager::copyName(int n, const QString& extension, const QString& base) {
  QString name = base + (n == 1 ? QStringLiteral(" copy") : QStringLiteral(" copy %1").arg(n));
  if (!extension.isEmpty()) name += QLatin1Char('.') + extension;
  return name;
}

JobPtr FileOperationManager::startRun(const std::shared_ptr<CopyBatch>& batch, const QString& title,
                                      const QString& undoName) {
  batch->job = Job::create(title, static_cast<qint64>(batch->sources.size()));
  batch->progress = batch->job->progress();
  batch->manager = this;
  progress_ = batch->progress;
  // An explicit group: two runs that overlap in time keep their undo apart.
  if (batch->undoManager) batch->group = batch->undoManager->beginGroup(undoName);
  // A big item fills the bar while it is copied: its bytes are read every so often. The timer is
  // the job's, and holds the meter, not the run.
  auto* meterTicks = new QTimer(batch->job.get());
  meterTicks->setInterval(CopyProgressMeter::kReadEveryMs);
  connect(meterTicks, &QTimer::timeout, batch->job.get(),
          [meter = batch->meter, job = batch->job.get()] { meter->report(*job); });
  connect(batch->job.get(), &Job::finished, meterTicks, &QTimer::stop);
  meterTicks->start();

  runInBackground([this, batch] {
    // The partial items of this run are recorded, so that the next start removes them after a
    // crash; those a killed run left in these folders go now.
    QList<QByteArray> folders;
    for (size_t i = 0; i < batch->sources.size(); ++i) {
      const Url folder = batch->destinationOf(i);
      if (!isCloudLocation(folder) && !folders.contains(nfs::encode(folder.path())))
        folders << nfs::encode(folder.path());
    }
    std::vector<PartialsLedger::Registration> registrations;
    for (const QByteArray& folder : folders) {
      PartialsLedger::removeStaleItems(folder);
      registrations.push_back(PartialsLedger::shared().record(folder));
    }
    for (size_t i = 0; i < batch->sources.size(); ++i) {
      if (batch->progress->isCancelled()) break;
      processItem(*batch, batch->sources[i], static_cast<int>(i));
    }
    runOnMain([batch] {
      // The group closes before anyone hears of the end: an undo from there undoes the whole run.
      if (batch->undoManager && batch->group) batch->undoManager->endGroup(batch->group);
      JobResult result;
      result.processed = std::move(batch->processedURLs);
      result.errors = std::move(batch->errors);
      // Holders of the moved items' old URLs follow them, as after a rename.
      if (!batch->movedItems.empty() && batch->manager) Q_EMIT batch->manager->itemsRenamed(batch->movedItems);
      batch->job->finish(std::move(result));
    });
  });
  return batch->job;
}

void FileOperationManager::processItem(CopyBatch& batch, const Url& source, int index) {
  using FileOperationError::Verb;
  const Verb verb = batch.operation == OperationType::copy ? Verb::copy : Verb::move;
  const Url destination = batch.destinationOf(static_cast<size_t>(index));
  // A restored item takes back its name from before the Trash (its name there may differ).
  const QString name =
      batch.restoring() ? batch.targets[static_cast<size_t>(index)].lastPathComponent() : source.lastPathComponent();
  // A duplicate's first free copy name; "Keep Both" below looks again from there.
  const auto freeCopyURL = [&source, &destination] {
    const QString base = PathString::deletingExtension(source.lastPathComponent());
    const QString extension = PathString::extension(source.lastPathComponent());
    Url candidate;
    for (int n = 1; n == 1 || nfs::entryExists(nfs::encode(candidate.path())); ++n)
      candidate = destination.appendingPathComponent(copyName(n, extension, base));
    return candidate;
  };
  Url target = batch.duplicating ? freeCopyURL() : destination.appendingPathComponent(name);
  // "Keep Both": the item's name numbered " 2", " 3"... until it is free in the destination.
  const Url named = batch.restoring() ? target : source;
  const auto keepBothURL = [&named, &destination, &target] {
    const QString base = named.deletingPathExtension().lastPathComponent();
    const QString extension = named.pathExtension();
    Url candidate = target;
    for (int counter = 2; nfs::entryExists(nfs::encode(candidate.path())); ++counter) {
      QString next = base + QLatin1Char(' ') + QString::number(counter);
      if (!extension.isEmpty()) next += QLatin1Char('.') + extension;
      candidate = destination.appendingPathComponent(next);
    }
    return candidate;
  };
  const bool destinationIsCloud = isCloudLocation(destination);
  const bool sourceIsCloud = isCloudLocation(source);
  bool proceed = true;
  bool replaceExisting = false;
  QString speedSuffix;

  // Refused before any question: a destination folder that is gone (a pane may still show it), a
  // source that its text no longer finds, a folder into itself.
  if (!sourceIsCloud && !destinationIsCloud) {
    // The folder a trashed item came from is made again when it is gone since. Registered before
    // the move's own undo, the undo of that runs after it, once the folder is empty again.
    if (batch.restoring()) {
      const QList<QByteArray> made = missingFolders(nfs::encode(destination.path()));
      if (QDir().mkpath(destination.path()) && !made.isEmpty() && batch.undoManager) {
        runOnMain([undoManager = batch.undoManager, group = batch.group, owner = batch.manager, made] {
          if (undoManager)
            undoManager->registerUndo(group, owner.data(),
                                      removeMadeFoldersStep(made, undoManager.data(), owner.data()));
        });
      }
    }
    const QByteArray sourcePath = nfs::encode(source.path());
    struct stat st {};
    struct stat folder {};
    const bool folderFound = ::stat(nfs::encode(destination.path()).constData(), &folder) == 0;
    if ((!folderFound && (errno == ENOENT || errno == ENOTDIR)) || (folderFound && !S_ISDIR(folder.st_mode))) {
      batch.errors.push_back(FileOperationError::make(verb, name, FileOperationError::destinationMissing));
      proceed = false;
    } else if (nfs::entryStat(sourcePath, &st) == ENOENT && nfs::mayBeUndecodable(source.path())) {
      batch.errors.push_back(FileOperationError::undecodable(verb, name));
      proceed = false;
    } else if (S_ISDIR(st.st_mode)) {
      char resolved[PATH_MAX];
      const QByteArray destinationPath = nfs::encode(destination.path());
      if (::realpath(destinationPath.constData(), resolved) &&
          nfs::isSameOrInside(QByteArray(resolved), nfs::canonicalEntryPath(sourcePath))) {
        batch.errors.push_back(FileOperationError::destinationInside(verb, name));
        proceed = false;
      }
    }
  }

  // The user's answer for a taken name: the batch's remembered one, else the question's.
  const auto resolveConflict = [&batch, &name](const ConflictItems& items) {
    if (batch.rememberedResolution) return *batch.rememberedResolution;
    // A job cancelled meanwhile answers cancelOperation, which stops the run below.
    const ConflictAnswer given = batch.job->askConflict(name, items);
    if (given.applyToAll && given.resolution != ConflictResolution::cancelOperation)
      batch.rememberedResolution = given.resolution;
    return given.resolution;
  };

  // An upload meets the names the cloud folder holds, asked about as on the disk.
  TransferQueueService::UploadPlacement placement;
  if (proceed && destinationIsCloud && !sourceIsCloud && !batch.progress->isCancelled()) {
    if (!batch.cloudNames) batch.cloudNames = CloudFolderNames::read(destination);
    if (const Error* error = std::get_if<Error>(&*batch.cloudNames)) {
      batch.errors.push_back(Error::make(
          error->domain, error->code,
          QStringLiteral("“%1” was not uploaded: the cloud folder could not be read (%2)").arg(name, error->message)));
      proceed = false;
    } else if (const CloudFolderNames& names = std::get<CloudFolderNames>(*batch.cloudNames);
               const FileItemPtr holder = names.holder(name)) {
      switch (resolveConflict({ConflictItem::ofLocalPath(source.path()), ConflictItem::ofFileItem(*holder)})) {
        case ConflictResolution::replace:
          // The drive swaps the content in only once the upload is whole: a failed upload leaves
          // the old file. A folder or a link of that name is not a file to put new content into.
          if (names.isQueued(holder)) {
            // Its first upload has not ended: there is no file of the drive yet to replace.
            batch.errors.push_back(Error::make(QStringLiteral("CloudCopy"), -1,
                                               QStringLiteral("“%1” was not uploaded: an upload of that name into "
                                                              "the folder has not ended yet. Keep both, or wait.")
                                                   .arg(name)));
            proceed = false;
          } else if (holder->isDirectory || !StorageType::fromUrl(holder->url).linkID.isEmpty()) {
            batch.errors.push_back(Error::make(
                QStringLiteral("CloudCopy"), -1,
                QStringLiteral("“%1” was not uploaded: the cloud folder holds a folder or a shortcut of that name.")
                    .arg(name)));
            proceed = false;
          } else if (CloudServices* cloud = CloudServices::installed(); cloud && cloud->isDriveDocument(holder->url)) {
            // Nor is a drive document (a Google Form, a OneNote notebook): its content is no file.
            batch.errors.push_back(Error::make(QStringLiteral("CloudCopy"), -1,
                                               QStringLiteral("“%1” was not uploaded: the cloud folder holds a drive "
                                                              "document of that name, which has no file content.")
                                                   .arg(name)));
            proceed = false;
          } else {
            placement.replacingRemoteID = StorageType::fromUrl(holder->url).remoteID;
          }
          break;
        case ConflictResolution::skip:
          proceed = false;
          break;
        case ConflictResolution::keepBoth:
          placement.fileName = names.freeName(name);
          target = destination.appendingPathComponent(placement.fileName);
          break;
        case ConflictResolution::cancelOperation:
          batch.progress->cancel();
          proceed = false;
          break;
      }
    }
  }

  // The conflict step.
  if (proceed && !destinationIsCloud && nfs::entryExists(nfs::encode(target.path()))) {
    if (batch.progress->isCancelled()) {
      proceed = false;
    } else if (!sourceIsCloud && !batch.duplicating && isOwnFolder(source, destination) &&
               isSameEntry(source, target)) {
      // The item is pasted (or dropped) into the folder it is in. That is no conflict to ask about:
      // replacing an item with itself would do nothing. A copy is a new item beside it, named as
      // Keep Both names it; a move has nothing to do.
      if (batch.operation == OperationType::copy)
        target = keepBothURL();
      else
        proceed = false;
    } else {
      // A cloud item is known here by its URL alone.
      const ConflictResolution answer =
          resolveConflict({sourceIsCloud ? ConflictItem{} : ConflictItem::ofLocalPath(source.path()),
                           ConflictItem::ofLocalPath(target.path())});
      if (proceed) {
        switch (answer) {
          case ConflictResolution::replace: {
            if (sourceIsCloud) {
              replaceExisting = true;  // refused below; the existing item stays
              break;
            }
            const QByteArray sourcePath = nfs::encode(source.path());
            const QByteArray targetPath = nfs::encode(target.path());
            if (isSameEntry(source, target)) {
              proceed = false;  // an item is never replaced by itself, whatever path reaches it
            } else if (nfs::isSameOrInside(nfs::canonicalEntryPath(sourcePath), nfs::canonicalEntryPath(targetPath))) {
              batch.errors.push_back(FileOperationError::sourceInside(verb, name));
              proceed = false;
            } else {
              replaceExisting = true;
            }
            break;
          }
          case ConflictResolution::skip:
            proceed = false;
            break;
          case ConflictResolution::keepBoth:
            target = batch.duplicating ? freeCopyURL() : keepBothURL();
            break;
          case ConflictResolution::cancelOperation:
            batch.progress->cancel();
            proceed = false;
            break;
        }
      }
    }
  }

  if (proceed && !batch.progress->isCancelled()) {
    if (sourceIsCloud && !destinationIsCloud) {
      batch.errors.push_back(Error::make(
          QStringLiteral("CloudCopy"), -1,
          QStringLiteral("To download a cloud file, double-click it or use drag & drop to a local folder.")));
    } else if (!sourceIsCloud && destinationIsCloud) {
      uploadToCloud(batch, source, target, name, placement);
    } else if (sourceIsCloud && destinationIsCloud) {
      copyBetweenClouds(batch, source, target, name);
    } else {
      batch.meter->begin(index, static_cast<int>(batch.sources.size()), name);
      speedSuffix = LocalTransfer::perform(batch, source, target, replaceExisting).speedSuffix;
      batch.meter->end();
    }
  }

  const int k = index + 1;
  const int n = static_cast<int>(batch.sources.size());
  const bool cancelled = batch.progress->isCancelled();
  const QString message = cancelled ? QStringLiteral("Cancelling operation...")
                                    : QStringLiteral("Processing ") + QString::number(k) + QStringLiteral(" of ") +
                                          QString::number(n) + QStringLiteral(": ") + name + speedSuffix;
  batch.progress->setCompletedUnitCount(k);
  // Every fifth item, the last and any after a cancel: long runs must not flood the main thread.
  if (index % 5 == 0 || index == n - 1 || cancelled)
    batch.job->setProgress(message, static_cast<double>(k) / static_cast<double>(n));
}

void FileOperationManager::uploadToCloud(CopyBatch& batch, const Url& source, const Url& target, const QString& name,
                                         const TransferQueueService::UploadPlacement& placement) {
  const StorageType storage = StorageType::fromUrl(batch.destination);
  if (!storage.isCloud()) return;
  struct stat st {};
  const qint64 size = nfs::entryStat(nfs::encode(source.path()), &st) == 0 ? static_cast<qint64>(st.st_size) : 0;
  bool installed = false;
  bool taken = false;
  // The worker waits for the queue's answer: an upload the queue refuses is not done.
  runOnMainAndWait([&] {
    TransferQueueService* queue = TransferQueueService::installed();
    installed = queue != nullptr;
    if (queue)
      taken = queue->enqueue(source, TransferType::upload, batch.destination, storage.remoteID, storage.provider,
                             storage.accountID, size, placement);
  });
  if (taken) {
    batch.processedURLs.push_back(target);
    // A later item of this run under the same name meets it as taken.
    if (batch.cloudNames)
      if (auto* names = std::get_if<CloudFolderNames>(&*batch.cloudNames))
        names->addQueued(batch.destination, placement.fileName.isEmpty() ? name : placement.fileName, size);
  } else {
    batch.errors.push_back(FileOperationError::queueRefused(name, false, installed));
  }
}

void FileOperationManager::copyBetweenClouds(CopyBatch& batch, const Url& source, const Url& target,
                                             const QString& name) {
  const StorageType from = StorageType::fromUrl(source);
  const StorageType to = StorageType::fromUrl(batch.destination);
  if (!from.isCloud() || !to.isCloud()) {
    batch.errors.push_back(Error::make(QStringLiteral("CloudCopy"), -1,
                                       QStringLiteral("Unable to read cloud source or destination metadata.")));
    return;
  }
  bool installed = false;
  bool taken = false;
  runOnMainAndWait([&] {
    installed = TransferQueueService::installed() != nullptr;
    taken = queueCrossCloudCopy(name, from.remoteID, from.provider, from.accountID, batch.destination, to.remoteID,
                                to.provider, to.accountID);
  });
  if (taken)
    batch.processedURLs.push_back(target);
  else
    batch.errors.push_back(FileOperationError::queueRefused(name, true, installed));
}

bool FileOperationManager::queueCrossCloudCopy(const QString& name, const QString& sourceRemoteID,
                                               CloudProvider sourceProvider, const QString& sourceAccountID,
                                               const Url& destination, const QString& destinationRemoteID,
                                               CloudProvider destinationProvider, const QString& destinationAccountID) {
  TransferQueueService* queue = TransferQueueService::installed();
  if (!queue) return false;
  // Sources come as URLs without their sizes; the copy's download tells the queue the size.
  return queue->enqueueCrossCloudCopy(name, sourceRemoteID, sourceProvider, sourceAccountID, destination,
                                      destinationRemoteID, destinationProvider, destinationAccountID, 0);
}

}  // namespace korvale

#include "moc_FileOperationManager.cpp"
