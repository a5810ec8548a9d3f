// The persistent queue of cloud transfers: uploads of local files into cloud folders, downloads of
// cloud items, and copies from one drive to another (a download into a private carrier file, then
// an upload of it). It keeps the list in its file (TransferTaskStore), runs each started task as a
// TransferJob, and tells the views through "TransferTasksChanged" and "TransferProgressUpdated".
// Main thread only; the jobs report from the network thread and are brought here.
//
// Transfers do not outlive the process: a task that was running when Korvale ended is found
// "transferring" at the next start and becomes paused ("Paused by system interruption"); Resume
// starts it again, first looking in the destination for an upload the ended run may have
// finished without hearing the answer.
#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <memory>
#include <vector>

#include "files/seams/TransferQueueService.h"
#include "transfers/TransferSpeedMeter.h"
#include "transfers/TransferTask.h"

namespace korvale {

class TransferJob;
struct TransferJobOutcome;

class TransferManager : public QObject, public TransferQueueService {
  Q_OBJECT
 public:
  static constexpr int maximumTaskCount = 200;
  static constexpr auto kSystemInterruption = "Paused by system interruption";

  static TransferManager& shared();
  // Makes the shared queue the one the file model hands its uploads and cloud copies to.
  static void installAsTransferQueueService();
  // Tests: a fresh shared queue that reads the file anew, as a new launch would (and is installed
  // if the old one was). The old queue's transfers are stopped.
  static void resetSharedForTesting();

  const std::vector<TransferTask>& tasks() const { return tasks_; }
  const TransferTask* task(const QUuid& id) const;
  // The smoothed speed of a running task in bytes per second, or nullopt.
  std::optional<double> speed(const QUuid& id) const { return speeds_.speed(id); }
  void setClockForTesting(TransferSpeedMeter::Clock clock) { speeds_.setClock(std::move(clock)); }
  // Tests of the views: the list as given (nothing is started), announced as a change.
  void replaceTasksForTesting(std::vector<TransferTask> tasks);
  // Tests of the views: a progress sample for a task's speed, as a running transfer reports it.
  void sampleSpeedForTesting(const QUuid& id, qint64 bytes) { speeds_.report(id, bytes); }
  // Where a kept-aside unreadable list went at start (empty when the list read whole).
  QString keptAsidePath() const { return keptAsidePath_; }

  // Appends a pending task unless the queue already holds its maximum; answers whether it did.
  // Called from another thread, it runs on the main thread and waits there.
  bool enqueue(const Url& localURL, TransferType type, const std::optional<Url>& destinationFolderURL,
               const QString& remoteID, CloudProvider provider, const QString& accountID, qint64 totalSize,
               const UploadPlacement& placement = {}) override;
  QString crossCloudCopyName(const QString& fileName, const QString& sourceRemoteID,
                             CloudProvider sourceProvider) const override;
  bool enqueueCrossCloudCopy(const QString& fileName, const QString& sourceRemoteID, CloudProvider sourceProvider,
                             const QString& sourceAccountID, const Url& destinationFolderURL,
                             const QString& destinationRemoteID, CloudProvider destinationProvider,
                             const QString& destinationAccountID, qint64 totalSize,
                             const UploadPlacement& placement = {}) override;
  bool enqueueDownload(const FileItem& item, const Url& localFile, bool replaceExisting) override;
  std::vector<QueuedUpload> queuedUploadsInto(const Url& folderURL) const override;
  std::optional<TaskState> transferState(const FileItem& item) const override;
  // The first task that concerns the item (see TransferQueueService::transferState).
  const TransferTask* transferTask(const FileItem& item) const;

  // The user's commands. Pause stops the bytes at once; Resume (of a paused task) and Retry (of a
  // failed one) make it pending and start it, going on from where the service or the partial file
  // keeps the bytes when it can. Cancel stops and removes the task without a notice.
  // The id is taken by value: the change notice these send may destroy whatever held the caller's
  // id (a row of the transfer list holds its task's).
  void pauseTask(QUuid id);
  void resumeTask(QUuid id);
  void cancelTask(QUuid id);
  void pauseAll();
  void resumeAll();
  void clearFinished();

  // Starts the first pending task.
  void startNextPendingTask();
  // Writes the whole list at once (atomically), off the main thread (TransferTaskStore::saveInBackground).
  void saveTasks();
  static QString tasksFilePath();

 private:
  explicit TransferManager(QObject* parent = nullptr);
  ~TransferManager() override;
  bool append(TransferTask task);
  TransferTask* find(const QUuid& id);
  void startTask(TransferTask& task);
  void startCopyUpload(TransferTask& task);
  // Sends the task's bytes from `localPath` to its drive, unless an upload of an earlier run whose
  // answer never came (Korvale ended during it) is found there already: that one completes the
  // task, so that a Resume never leaves the file twice.
  void beginUpload(TransferTask& task, const QString& localPath);
  void sendUpload(TransferTask& task, const QString& localPath);
  void runJob(const QUuid& id, std::shared_ptr<TransferJob> job);
  void jobProgressed(const QUuid& id, const TransferJob* job, qint64 bytes, std::optional<qint64> total);
  void jobFinished(const QUuid& id, const TransferJob* job, const TransferJobOutcome& outcome);
  void complete(TransferTask& task, const QString& newItemID);
  // A finished download goes into the user's folder off the main thread; the task completes (or
  // fails) once it is there.
  void landDownload(TransferTask& task);
  // Ends a task as failed with its reason, and goes on with the queue.
  void failTask(const QUuid& id, const QString& reason);
  void setStatus(TransferTask& task, TransferStatus status);
  void setPhase(TransferTask& task, const QString& phase);
  void saveNow();
  void scheduleSave();
  void notify(const QString& title, const QString& body);

  std::vector<TransferTask> tasks_;
  QHash<QUuid, std::shared_ptr<TransferJob>> jobs_;  // running or paused work, by task
  TransferSpeedMeter speeds_;
  QTimer delayedSave_;  // a coalesced save after progress; a change of the list saves at once
  QString keptAsidePath_;
  QSet<QUuid> unansweredUploads_;       // interrupted by the end of a run during their upload
  QHash<QUuid, quint64> uploadLookOf_;  // the destination listing, or the save, an upload waits for
  quint64 uploadLooks_ = 0;
};

}  // namespace korvale
