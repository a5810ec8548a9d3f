// The queue of server transfers: downloads, uploads and server-to-server copies of single files,
// each run as a transfer job of its provider. Each server takes its transfers one at a time, in the
// order they were queued; different servers' transfers go on side by side, so that a server that
// hangs holds up only its own (a copy between two servers waits for both). It
// lives in memory only; a new launch starts empty, and UnfinishedServerTransfers tells of what an
// earlier run left undone. Its state belongs to the main thread, where its signals are emitted;
// enqueue and clearFinished may be called from any thread.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "files/operations/Job.h"
#include "files/seams/RemoteTransferEntry.h"

namespace korvale {

class RemoteTransferQueue : public QObject {
  Q_OBJECT
 public:
  // The one queue of the process, made on first use.
  static RemoteTransferQueue& shared();
  // Tests make queues of their own.
  explicit RemoteTransferQueue(QObject* parent = nullptr);
  ~RemoteTransferQueue() override;

  // Appends the entry (it should be pending, with progress 0) and starts it when nothing runs.
  void enqueue(RemoteTransferEntry entry);
  // Removes every completed and failed entry, keeping the others in their order.
  void clearFinished();

  // Main thread: the entries in the order they were queued.
  const QList<RemoteTransferEntry>& entries() const { return entries_; }
  // Some transfer is running.
  bool isProcessing() const { return !running_.isEmpty(); }

 Q_SIGNALS:
  // Entries were added or removed, or one's status changed.
  void queueChanged();
  // One entry's progress moved.
  void progressUpdated();

 private:
  using StepDone = std::function<void(std::optional<QString> failure)>;
  // A download's end: the failure, else where the file landed (a free name beside the one asked
  // for, unless the caller chose Replace).
  using DownloadDone = std::function<void(std::optional<QString> failure, const QString& landed)>;

  void appendEntry(RemoteTransferEntry entry);
  void removeFinishedEntries();
  void processNext();
  void runTransfer(const RemoteTransferEntry& entry);
  void runDownload(const RemoteTransferEntry& entry, double progressBase, double progressScale, const QString& to,
                   DownloadDone done);
  // The second half of a move down: the server file goes once `landed` holds all of its bytes.
  void removeMovedSource(const RemoteTransferEntry& entry, const QString& landed, StepDone done);
  void runUpload(const RemoteTransferEntry& entry, const QString& from, double progressBase, StepDone done);
  void runJob(const QUuid& id, const JobPtr& job, double progressBase, double progressScale, StepDone done);
  void finishTransfer(const QUuid& id, const std::optional<QString>& failure);
  void setStatus(const QUuid& id, RemoteTransferEntry::Status status, const QString& message = {});
  void reportProgress(const QUuid& id, double fraction);
  // The file takes another name than it was queued with (beside a file of its name, kept): its
  // row says the name it is written under.
  void showNameAsWritten(const QUuid& id, const QString& name);
  RemoteTransferEntry* find(const QUuid& id);

  QList<RemoteTransferEntry> entries_;
  // The running transfers, each with the servers (providers) it holds.
  QHash<QUuid, QList<const RemoteFileProvider*>> running_;
  QHash<QUuid, JobPtr> jobs_;  // each running transfer's step that runs now
};

}  // namespace korvale
