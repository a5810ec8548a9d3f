#include "transfers/TransferManager.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <algorithm>

#include "cloud/CloudItemSupport.h"
#include "cloud/CloudTempFileManager.h"
#include "cloud/CloudUploadBody.h"
#include "cloud/GoogleDriveProvider.h"
#include "cloud/TransferJob.h"
#include "files/seams/CloudServices.h"
#include "files/seams/NotificationNames.h"
#include "files/seams/StorageProvider.h"
#include "platform/BidiText.h"
#include "platform/Dispatch.h"
#include "platform/UserNotifications.h"
#include "transfers/TransferTaskFiles.h"
#include "transfers/TransferTaskStore.h"

namespace korvale {

namespace {

TransferManager*& sharedInstance() {
  static TransferManager* instance = nullptr;
  return instance;
}

bool sameStorage(const StorageType& a, const StorageType& b) {
  if (!a.isCloud() || !b.isCloud()) return !a.isCloud() && !b.isCloud();
  return a.provider == b.provider && a.remoteID == b.remoteID && a.accountID == b.accountID;
}

// How far the drive's clock may be behind ours when an earlier upload is looked for.
constexpr double kDriveClockSlackSeconds = 120;

double secondsSince2001(const QDateTime& moment) {
  static const QDateTime epoch2001(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
  return static_cast<double>(epoch2001.msecsTo(moment)) / 1000.0;
}

// An item of the destination that an upload begun at `since` made: the task's name and size, and
// placed (or changed) since then. A file of that name that was there before is older.
bool madeByEarlierUpload(const FileItem& item, const QString& name, qint64 size, double since) {
  if (item.isDirectory || item.name != name || item.size != size) return false;
  std::optional<double> placed;
  for (const auto& date : {item.dateModified, item.dateCreated})
    if (date && date->isValid()) placed = std::max(placed.value_or(secondsSince2001(*date)), secondsSince2001(*date));
  return placed && *placed >= since - kDriveClockSlackSeconds;
}

CloudTransferTarget uploadTarget(const TransferTask& task, const QString& localPath) {
  return {task.providerRawValue, task.accountID, task.remoteID.isEmpty() ? QStringLiteral("root") : task.remoteID,
          task.fileName, localPath};
}

}  // namespace

TransferManager::TransferManager(QObject* parent) : QObject(parent) {
  delayedSave_.setSingleShot(true);
  delayedSave_.setInterval(2000);
  connect(&delayedSave_, &QTimer::timeout, this, &TransferManager::saveTasks);
  auto loaded = TransferTaskStore::load();
  tasks_ = std::move(loaded.tasks);
  keptAsidePath_ = loaded.keptAsidePath;
  // Nothing runs across launches: what was running when Korvale ended waits for the user.
  bool interrupted = false;
  for (TransferTask& task : tasks_) {
    if (task.status != TransferStatus::transferring) continue;
    interrupted = true;
    task.status = TransferStatus::paused;
    task.errorDescription = QString::fromLatin1(kSystemInterruption);
    // Its upload may have reached the drive without the answer reaching us: looked for before
    // the bytes are sent again.
    const bool uploading = task.type == TransferType::upload ||
                           (task.type == TransferType::cloudCopy && task.cloudCopyPhase == QLatin1String("uploading"));
    if (uploading && task.uploadStartedAt) unansweredUploads_.insert(task.id);
  }
  // The file already holds the list as read, unless tasks were paused or part of it was set aside:
  // writing it back unchanged would cost every start a file creation.
  if (interrupted || !keptAsidePath_.isEmpty()) saveNow();
  Notifications::postTransferTasksChanged();
  startNextPendingTask();
}

TransferManager::~TransferManager() {
  for (const auto& job : std::as_const(jobs_)) job->stop();
}

TransferManager& TransferManager::shared() {
  auto*& instance = sharedInstance();
  if (!instance) instance = new TransferManager;
  return *instance;
}

void TransferManager::installAsTransferQueueService() {
  TransferQueueService::install(&shared());
}

void TransferManager::resetSharedForTesting() {
  TransferManager* old = sharedInstance();
  const bool wasInstalled = old && TransferQueueService::installed() == old;
  if (old) {
    for (const auto& job : std::as_const(old->jobs_)) job->stop();
    old->jobs_.clear();
    old->delayedSave_.stop();
  }
  sharedInstance() = nullptr;
  delete old;
  sharedInstance() = new TransferManager;
  if (wasInstalled) installAsTransferQueueService();
}

QString TransferManager::tasksFilePath() {
  return TransferTaskStore::filePath();
}

void TransferManager::replaceTasksForTesting(std::vector<TransferTask> tasks) {
  for (const auto& job : std::as_const(jobs_)) job->stop();
  jobs_.clear();
  tasks_ = std::move(tasks);
  saveNow();
  Notifications::postTransferTasksChanged();
}

const TransferTask* TransferManager::task(const QUuid& id) const {
  for (const TransferTask& task : tasks_)
    if (task.id == id) return &task;
  return nullptr;
}

TransferTask* TransferManager::find(const QUuid& id) {
  for (TransferTask& task : tasks_)
    if (task.id == id) return &task;
  return nullptr;
}

bool TransferManager::enqueue(const Url& localURL, TransferType type, const std::optional<Url>& destinationFolderURL,
                              const QString& remoteID, CloudProvider provider, const QString& accountID,
                              qint64 totalSize, const UploadPlacement& placement) {
  if (!isMainThread()) {
    bool taken = false;
    runOnMainAndWait([&] {
      taken = enqueue(localURL, type, destinationFolderURL, remoteID, provider, accountID, totalSize, placement);
    });
    return taken;
  }
  TransferTask task;
  task.id = QUuid::createUuid();
  task.type = type;
  task.fileName = placement.fileName.isEmpty() ? localURL.lastPathComponent() : placement.fileName;
  if (!placement.replacingRemoteID.isEmpty()) task.replacingRemoteID = placement.replacingRemoteID;
  task.localURL = localURL;
  task.destinationFolderURL = destinationFolderURL;
  task.remoteID = remoteID;
  task.accountID = accountID;
  task.providerRawValue = rawValue(provider);
  task.totalSize = totalSize;
  return append(std::move(task));
}

QString TransferManager::crossCloudCopyName(const QString& fileName, const QString& sourceRemoteID,
                                            CloudProvider sourceProvider) const {
  // A Google Workspace file travels as its export: the copy, and the queue's row, bear the name
  // and kind of that format, and the other drive gets a file it can open.
  return sourceProvider == CloudProvider::googleDrive ? GoogleDriveProvider::exportedName(sourceRemoteID, fileName)
                                                      : fileName;
}

bool TransferManager::enqueueCrossCloudCopy(const QString& fileName, const QString& sourceRemoteID,
                                            CloudProvider sourceProvider, const QString& sourceAccountID,
                                            const Url& destinationFolderURL, const QString& destinationRemoteID,
                                            CloudProvider destinationProvider, const QString& destinationAccountID,
                                            qint64 totalSize, const UploadPlacement& placement) {
  if (!isMainThread()) {
    bool taken = false;
    runOnMainAndWait([&] {
      taken =
          enqueueCrossCloudCopy(fileName, sourceRemoteID, sourceProvider, sourceAccountID, destinationFolderURL,
                                destinationRemoteID, destinationProvider, destinationAccountID, totalSize, placement);
    });
    return taken;
  }
  TransferTask task;
  task.id = QUuid::createUuid();
  const QString name =
      placement.fileName.isEmpty() ? crossCloudCopyName(fileName, sourceRemoteID, sourceProvider) : placement.fileName;
  // The user's Replace: the copy's upload puts its content into that file of the folder.
  if (!placement.replacingRemoteID.isEmpty()) task.replacingRemoteID = placement.replacingRemoteID;
  // The bytes travel through a carrier file of this task alone (named by its id) in Korvale's
  // private temporary folder; without that folder the copy cannot be queued.
  const auto carrier = TransferTaskFiles::carrierPath(task.id, name);
  if (!carrier) return false;
  task.type = TransferType::cloudCopy;
  task.fileName = name;
  task.localURL = Url::fromLocalFile(*carrier);
  task.destinationFolderURL = destinationFolderURL;
  task.remoteID = destinationRemoteID;
  task.accountID = destinationAccountID;
  task.providerRawValue = rawValue(destinationProvider);
  task.sourceRemoteID = sourceRemoteID;
  task.sourceProviderRawValue = rawValue(sourceProvider);
  task.sourceAccountID = sourceAccountID;
  task.totalSize = totalSize;
  return append(std::move(task));
}

bool TransferManager::enqueueDownload(const FileItem& item, const Url& localFile, bool replaceExisting) {
  const StorageType source = StorageType::fromUrl(item.url);
  if (!source.isCloud() || !localFile.isLocalFile()) return false;
  TransferTask task;
  task.id = QUuid::createUuid();
  task.type = TransferType::download;
  task.fileName = item.name;
  task.localURL = localFile;
  task.remoteID = source.remoteID;
  task.accountID = source.accountID;
  task.providerRawValue = rawValue(source.provider);
  task.totalSize = item.size.value_or(0);
  task.replaceExisting = replaceExisting;
  return append(std::move(task));
}

std::vector<TransferQueueService::QueuedUpload> TransferManager::queuedUploadsInto(const Url& folderURL) const {
  if (!isMainThread()) {
    std::vector<QueuedUpload> queued;
    runOnMainAndWait([&] { queued = queuedUploadsInto(folderURL); });
    return queued;
  }
  const StorageType folder = StorageType::fromUrl(folderURL);
  std::vector<QueuedUpload> queued;
  if (!folder.isCloud()) return queued;
  for (const TransferTask& task : tasks_) {
    const bool unfinished = task.status == TransferStatus::pending || task.status == TransferStatus::transferring ||
                            task.status == TransferStatus::paused;
    if (unfinished && task.type != TransferType::download && task.destinationFolderURL &&
        sameStorage(StorageType::fromUrl(*task.destinationFolderURL), folder))
      queued.push_back({task.fileName, task.totalSize});
  }
  return queued;
}

bool TransferManager::append(TransferTask task) {
  if (static_cast<int>(tasks_.size()) >= maximumTaskCount) return false;
  tasks_.push_back(std::move(task));
  saveNow();
  Notifications::postTransferTasksChanged();
  startNextPendingTask();
  return true;
}

const TransferTask* TransferManager::transferTask(const FileItem& item) const {
  const bool cloudItem = isCloudLocation(item.url);
  const StorageType itemStorage = StorageType::fromUrl(item.url);
  for (const TransferTask& task : tasks_) {
    if (!cloudItem) {
      // A file being downloaded (or copied through) shows on the local file it stands for.
      if (task.type != TransferType::upload && task.localURL.path() == item.url.path()) return &task;
      continue;
    }
    if (itemStorage.isCloud() && itemStorage.remoteID == task.remoteID) return &task;
    if (task.type == TransferType::upload && task.fileName == item.name && task.destinationFolderURL &&
        isCloudLocation(*task.destinationFolderURL) &&
        sameStorage(StorageType::fromUrl(*task.destinationFolderURL),
                    StorageType::fromUrl(item.url.deletingLastPathComponent())))
      return &task;
  }
  return nullptr;
}

std::optional<TransferQueueService::TaskState> TransferManager::transferState(const FileItem& item) const {
  const TransferTask* found = transferTask(item);
  if (!found) return std::nullopt;
  TaskState state;
  state.status = found->status;
  state.type = found->type;
  state.progress =
      found->totalSize > 0 ? static_cast<double>(found->bytesTransferred) / static_cast<double>(found->totalSize) : 0.0;
  return state;
}

void TransferManager::startNextPendingTask() {
  for (TransferTask& task : tasks_) {
    if (task.status != TransferStatus::pending) continue;
    const QUuid id = task.id;
    startTask(task);
    // Written at once: should Korvale end now, the next start finds the task running and pauses it
    // rather than starting it behind the user's back.
    if (const TransferTask* started = this->task(id); started && started->status == TransferStatus::transferring)
      saveNow();
    return;
  }
}

void TransferManager::startTask(TransferTask& task) {
  task.status = TransferStatus::transferring;
  task.errorDescription.reset();
  const QUuid id = task.id;
  // A paused run goes on where its service or its partial file keeps the bytes.
  if (const auto kept = jobs_.value(id)) return runJob(id, kept);
  switch (task.type) {
    case TransferType::upload: {
      const QString local = task.localURL.toLocalFile();
      const auto measured = CloudBodyFile::measure(local);
      if (!measured) return failTask(id, QStringLiteral("The file \"%1\" is no longer there.").arg(task.fileName));
      // The route and the progress follow the file as it is now, not the size given at queueing.
      task.totalSize = measured->first;
      task.bytesTransferred = 0;
      return beginUpload(task, local);
    }
    case TransferType::download: {
      const auto preserved = TransferTaskFiles::preservedDownloadPath(id);
      if (!preserved || !TransferTaskFiles::create(*preserved))
        return failTask(id, QStringLiteral("The private temporary folder cannot be used."));
      task.bytesTransferred = 0;
      return runJob(id,
                    TransferJob::makeDownload({task.providerRawValue, task.accountID, task.remoteID, task.fileName, {}},
                                              *preserved, task.totalSize));
    }
    case TransferType::cloudCopy: {
      if (!task.sourceProviderRawValue || !cloudProviderFromRawValue(*task.sourceProviderRawValue) ||
          !task.sourceRemoteID || !task.sourceAccountID)
        return failTask(id, QStringLiteral("The copy's source is not known."));
      const auto carrier = TransferTaskFiles::carrierPath(id, task.fileName);
      if (!carrier || !TransferTaskFiles::create(*carrier))
        return failTask(id, QStringLiteral("The private temporary folder cannot be used."));
      task.localURL = Url::fromLocalFile(*carrier);
      setPhase(task, QStringLiteral("downloading"));
      return runJob(id,
                    TransferJob::makeDownload(
                        {*task.sourceProviderRawValue, *task.sourceAccountID, *task.sourceRemoteID, task.fileName, {}},
                        *carrier, task.totalSize));
    }
  }
}

void TransferManager::startCopyUpload(TransferTask& task) {
  const QString carrier = task.localURL.toLocalFile();
  const auto measured = CloudBodyFile::measure(carrier);
  if (!measured) return failTask(task.id, QStringLiteral("The downloaded copy is gone."));
  task.totalSize = measured->first;
  setPhase(task, QStringLiteral("uploading"));
  beginUpload(task, carrier);
}

void TransferManager::beginUpload(TransferTask& task, const QString& localPath) {
  const QUuid id = task.id;
  const std::optional<CloudProvider> provider = cloudProviderFromRawValue(task.providerRawValue);
  CloudServices* cloud = CloudServices::installed();
  StorageProvider* storage = provider && cloud ? cloud->provider(*provider) : nullptr;
  if (!unansweredUploads_.remove(id) || !storage || !task.destinationFolderURL || !task.uploadStartedAt)
    return sendUpload(task, localPath);
  // A Resume, a Pause or a Cancel while the folder is listed makes this look stale: only the
  // newest look of a task may go on.
  const quint64 look = ++uploadLooks_;
  uploadLookOf_.insert(id, look);
  QPointer<TransferManager> self(this);
  storage->listFolder(*task.destinationFolderURL,
                      [self, id, look, localPath, name = task.fileName, size = task.totalSize,
                       since = *task.uploadStartedAt](StorageProvider::ListResult result) {
                        runOnMain([self, id, look, localPath, name, size, since, result = std::move(result)] {
                          if (!self || self->uploadLookOf_.value(id) != look) return;
                          self->uploadLookOf_.remove(id);
                          TransferTask* waiting = self->find(id);
                          if (!waiting || waiting->status != TransferStatus::transferring || self->jobs_.contains(id))
                            return;
                          if (const auto* items = std::get_if<FileItemList>(&result)) {
                            for (const FileItemPtr& item : *items)
                              if (madeByEarlierUpload(*item, name, size, since))
                                return self->complete(*waiting, StorageType::fromUrl(item->url).remoteID);
                          }
                          // Not there, or the folder cannot be listed now: the bytes go again.
                          self->sendUpload(*waiting, localPath);
                        });
                      });
}

void TransferManager::sendUpload(TransferTask& task, const QString& localPath) {
  // Written before the first byte leaves, so that a run that ends without an answer is known: the
  // bytes go once the list is on the disk. A Pause, a Resume or a Cancel meanwhile makes this
  // wait stale, as it does a look at the destination.
  task.uploadStartedAt = secondsSince2001(QDateTime::currentDateTimeUtc());
  delayedSave_.stop();
  const QUuid id = task.id;
  const quint64 look = ++uploadLooks_;
  uploadLookOf_.insert(id, look);
  QPointer<TransferManager> self(this);
  TransferTaskStore::saveInBackground(tasks_, [self, id, look, localPath] {
    if (!self || self->uploadLookOf_.value(id) != look) return;
    self->uploadLookOf_.remove(id);
    TransferTask* waiting = self->find(id);
    if (!waiting || waiting->status != TransferStatus::transferring || self->jobs_.contains(id)) return;
    CloudUploadOptions options;
    options.replacingID = waiting->replacingRemoteID.value_or(QString());
    self->runJob(id, TransferJob::makeUpload(uploadTarget(*waiting, localPath), waiting->totalSize, options));
  });
}

void TransferManager::runJob(const QUuid& id, std::shared_ptr<TransferJob> job) {
  jobs_.insert(id, job);
  QPointer<TransferManager> self(this);
  const TransferJob* identity = job.get();
  job->start(
      [self, id, identity](qint64 bytes, std::optional<qint64> total) {
        runOnMain([self, id, identity, bytes, total] {
          if (self) self->jobProgressed(id, identity, bytes, total);
        });
      },
      [self, id, identity](TransferJobOutcome outcome) {
        runOnMain([self, id, identity, outcome = std::move(outcome)] {
          if (self) self->jobFinished(id, identity, outcome);
        });
      });
}

void TransferManager::jobProgressed(const QUuid& id, const TransferJob* job, qint64 bytes,
                                    std::optional<qint64> total) {
  TransferTask* task = find(id);
  if (!task || jobs_.value(id).get() != job || task->status != TransferStatus::transferring) return;
  speeds_.report(id, bytes);
  if (total && *total > 0) task->totalSize = *total;
  task->bytesTransferred = task->totalSize >= 1 ? std::min(bytes, task->totalSize) : bytes;
  scheduleSave();
  Notifications::postTransferProgressUpdated();
}

void TransferManager::jobFinished(const QUuid& id, const TransferJob* job, const TransferJobOutcome& outcome) {
  // Only the task's current run may end it: a late answer of a stopped or replaced run changes
  // nothing, and a task that has ended is never ended again.
  TransferTask* task = find(id);
  if (!task || jobs_.value(id).get() != job || task->status != TransferStatus::transferring) return;
  const std::shared_ptr<TransferJob> ended = jobs_.take(id);
  if (!outcome.succeeded) {
    const bool keep = task->type == TransferType::upload && ended->canGoOnAfterFailure();
    failTask(id, outcome.errorText);
    // A large upload's session outlives the failure: a Retry asks the service where it stands, as
    // a Resume does, rather than sending every byte again.
    if (keep && find(id)) jobs_.insert(id, ended);
    return;
  }
  if (task->type == TransferType::cloudCopy && task->cloudCopyPhase == QLatin1String("downloading"))
    return startCopyUpload(*task);
  if (task->type == TransferType::download) return landDownload(*task);
  complete(*task, outcome.newItemID);
}

void TransferManager::landDownload(TransferTask& task) {
  const QUuid id = task.id;
  const auto preserved = TransferTaskFiles::preservedDownloadPath(id);
  if (!preserved) return failTask(id, QStringLiteral("The downloaded copy is gone."));
  QPointer<TransferManager> self(this);
  runInBackground([self, id, from = *preserved, to = task.localURL.toLocalFile(), replace = task.replaceExisting] {
    QString landed;
    const std::optional<QString> failure = TransferTaskFiles::land(from, to, replace, &landed);
    runOnMain([self, id, failure, landed] {
      TransferTask* ended = self ? self->find(id) : nullptr;
      // Cancelled while the file was being put in place: the task is gone, the file stays.
      if (!ended || ended->status != TransferStatus::transferring) return;
      if (failure) return self->failTask(id, *failure);
      ended->localURL = Url::fromLocalFile(landed);
      self->complete(*ended, QString());
    });
  });
}

void TransferManager::complete(TransferTask& task, const QString& newItemID) {
  const QUuid id = task.id;
  const auto provider = cloudProviderFromRawValue(task.providerRawValue);
  const qint64 size = task.totalSize;
  const auto cached = [&](const QString& itemID) {
    return FileItem::make(cloudItemURL(*provider, task.accountID, itemID), task.fileName, false, std::nullopt,
                          CloudItemSupport::kindForName(task.fileName, false), size, std::nullopt, std::nullopt);
  };
  QString title;
  QString body;
  switch (task.type) {
    case TransferType::upload:
      // The uploaded file is what the new item holds: opening it needs no download.
      if (provider && !newItemID.isEmpty())
        CloudTempFileManager::shared().injectCachedFile(task.localURL.toLocalFile(), cached(newItemID));
      title = QStringLiteral("Upload Complete");
      body = BidiText::isolated(task.fileName) + QStringLiteral(" was successfully uploaded to cloud.");
      break;
    case TransferType::download: {
      const auto preserved = TransferTaskFiles::preservedDownloadPath(id);
      if (provider && preserved) {
        // The preserved copy goes once the cache has its own.
        const QString path = *preserved;
        CloudTempFileManager::shared().injectCachedFile(path, cached(task.remoteID), [path] { QFile::remove(path); });
      } else if (preserved) {
        QFile::remove(*preserved);
      }
      Notifications::postCloudDownloadDidComplete(task.remoteID);
      title = QStringLiteral("Download Complete");
      body = BidiText::isolated(task.fileName) + QStringLiteral(" was successfully downloaded from cloud.");
      break;
    }
    case TransferType::cloudCopy:
      QFile::remove(task.localURL.toLocalFile());
      title = QStringLiteral("Copy Complete");
      body = BidiText::isolated(task.fileName) + QStringLiteral(" was successfully copied to cloud.");
      break;
  }
  if (task.destinationFolderURL) Notifications::postCloudTransferDidComplete(*task.destinationFolderURL);
  notify(title, body);
  setStatus(task, TransferStatus::completed);
  startNextPendingTask();
}

void TransferManager::failTask(const QUuid& id, const QString& reason) {
  jobs_.remove(id);
  TransferTask* task = find(id);
  if (!task) return startNextPendingTask();
  TransferTaskFiles::removeAll(id, task->fileName);
  task->errorDescription = reason;
  setStatus(*task, TransferStatus::failed);
  startNextPendingTask();
}

void TransferManager::setStatus(TransferTask& task, TransferStatus status) {
  task.status = status;
  if (status != TransferStatus::transferring && status != TransferStatus::pending) speeds_.forget(task.id);
  saveNow();
  Notifications::postTransferTasksChanged();
}

void TransferManager::setPhase(TransferTask& task, const QString& phase) {
  task.cloudCopyPhase = phase;
  task.bytesTransferred = 0;
  speeds_.forget(task.id);
  saveNow();
  Notifications::postTransferProgressUpdated();
}

void TransferManager::pauseTask(QUuid id) {
  TransferTask* task = find(id);
  if (!task || (task->status != TransferStatus::transferring && task->status != TransferStatus::pending)) return;
  // The run stops at once; its job is kept, so that Resume can go on where it stopped.
  if (const auto job = jobs_.value(id)) job->stop();
  uploadLookOf_.remove(id);
  task->errorDescription.reset();
  setStatus(*task, TransferStatus::paused);
}

void TransferManager::resumeTask(QUuid id) {
  TransferTask* task = find(id);
  if (!task || (task->status != TransferStatus::paused && task->status != TransferStatus::failed)) return;
  // A retry starts over, unless the failed run's upload session can go on (the file unchanged).
  if (task->status == TransferStatus::failed)
    if (const auto kept = jobs_.value(id); kept && !kept->canGoOnAfterFailure()) jobs_.remove(id);
  task->status = TransferStatus::pending;
  saveNow();
  Notifications::postTransferTasksChanged();
  if ((task = find(id)) && task->status == TransferStatus::pending) {
    startTask(*task);
    saveNow();
    Notifications::postTransferTasksChanged();
  }
}

void TransferManager::cancelTask(QUuid id) {
  if (const auto job = jobs_.take(id)) job->stop();
  uploadLookOf_.remove(id);
  unansweredUploads_.remove(id);
  speeds_.forget(id);
  const auto it = std::find_if(tasks_.begin(), tasks_.end(), [&](const TransferTask& t) { return t.id == id; });
  if (it == tasks_.end()) return;
  TransferTaskFiles::removeAll(id, it->fileName);
  tasks_.erase(it);
  saveNow();
  Notifications::postTransferTasksChanged();
  startNextPendingTask();
}

void TransferManager::pauseAll() {
  std::vector<QUuid> ids;
  for (const TransferTask& task : tasks_)
    if (task.status == TransferStatus::transferring || task.status == TransferStatus::pending) ids.push_back(task.id);
  for (const QUuid& id : ids) pauseTask(id);
}

void TransferManager::resumeAll() {
  std::vector<QUuid> ids;
  for (const TransferTask& task : tasks_)
    if (task.status == TransferStatus::paused) ids.push_back(task.id);
  for (const QUuid& id : ids) resumeTask(id);
}

void TransferManager::clearFinished() {
  std::erase_if(tasks_, [this](const TransferTask& task) {
    const bool finished = task.status == TransferStatus::completed || task.status == TransferStatus::failed;
    // A failed upload's kept session goes with its task.
    if (finished) jobs_.remove(task.id);
    return finished;
  });
  saveNow();
  Notifications::postTransferTasksChanged();
}

void TransferManager::saveTasks() {
  // Never on this thread: a save waits for the disk, and a window's thread must not.
  TransferTaskStore::saveInBackground(tasks_);
}

void TransferManager::saveNow() {
  delayedSave_.stop();
  saveTasks();
}

void TransferManager::scheduleSave() {
  if (!delayedSave_.isActive()) delayedSave_.start();
}

// The bodies name the file isolated, its controls shown: the desktop draws the notice, and a name
// must reorder none of Korvale's words (the notice is plain text, with no markup to say so).
void TransferManager::notify(const QString& title, const QString& body) {
  UserNotification notice;
  notice.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  notice.title = title;
  notice.body = body;
  UserNotifications::shared().post(notice);
}

}  // namespace korvale

#include "moc_TransferManager.cpp"
