// The persistent queue of cloud transfers. Its list lives in "transfer_tasks.json" in Korvale's
// application data folder, rewritten whole on every change. It takes tasks from the copy and move
// engine through TransferQueueService. Main thread only.
//
// No transfer client exists yet: startNextPendingTask finds the next pending task but starts
// nothing, so queued tasks stay pending until one is built.
#pragma once

#include <QObject>
#include <QTimer>
#include <vector>

#include "files/seams/TransferQueueService.h"
#include "transfers/TransferTask.h"

namespace korvale {

class TransferManager : public QObject, public TransferQueueService {
  Q_OBJECT
 public:
  static constexpr int maximumTaskCount = 200;

  static TransferManager& shared();
  // Makes the shared queue the one the file model hands its uploads and cloud copies to.
  static void installAsTransferQueueService();
  // Tests: a fresh shared queue that reads the file anew (and is installed if the old one was).
  static void resetSharedForTesting();

  const std::vector<TransferTask>& tasks() const { return tasks_; }

  // Appends a pending task unless the queue already holds its maximum; answers whether it did.
  // Called from another thread, it runs on the main thread and waits there.
  bool enqueue(const Url& localURL, TransferType type, const std::optional<Url>& destinationFolderURL,
               const QString& remoteID, CloudProvider provider, const QString& accountID, qint64 totalSize) override;
  bool enqueueCrossCloudCopy(const QString& fileName, const QString& sourceRemoteID, CloudProvider sourceProvider,
                             const QString& sourceAccountID, const Url& destinationFolderURL,
                             const QString& destinationRemoteID, CloudProvider destinationProvider,
                             const QString& destinationAccountID) override;

  // Writes the whole list at once (atomically: a crash leaves the old file or the new one).
  void saveTasks();
  // The first pending task would start here; there is no transfer client to start it with yet.
  void startNextPendingTask();

  static QString tasksFilePath();

 private:
  explicit TransferManager(QObject* parent = nullptr);
  void loadTasks();
  bool append(TransferTask task);

  std::vector<TransferTask> tasks_;
  QTimer delayedSave_;  // a coalesced save after progress; a change of the list saves at once
};

}  // namespace korvale
