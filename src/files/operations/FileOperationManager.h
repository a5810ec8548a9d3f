// The one engine of local copy and move, Trash and batch rename. Every run works in the background,
// one item after the other, and reports on the main thread: progress, undo registrations into one
// undo group per run, and one completion with what was done and the errors collected. A failing
// item never stops its run. Every run is a job: watch it with a progress sheet (ui/JobTracker), answer
// its conflict questions, hear its end.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "files/model/FileItem.h"
#include "files/operations/Job.h"
#include "files/operations/OperationProgress.h"
#include "files/seams/CloudTypes.h"
#include "files/seams/TransferQueueService.h"
#include "platform/Error.h"
#include "platform/UndoManager.h"
#include "platform/Url.h"

namespace korvale {

struct CopyBatch;

class FileOperationManager : public QObject {
  Q_OBJECT
 public:
  enum class OperationType { copy, move };
  using ConflictResolution = korvale::ConflictResolution;
  using ConflictAnswer = korvale::ConflictAnswer;

  using RenamePair = std::pair<FileItemPtr, QString>;

  static FileOperationManager& shared();
  // Tests: a fresh shared manager. Runs still going keep what they hold.
  static void resetSharedForTesting();

  // The progress object of the run started last (main thread). Each call below also answers its
  // own run's object: cancel that one to stop exactly that run.
  OperationProgressPtr progress() const { return progress_; }

  // Copies or moves the items into the destination folder. Main thread; returns at once, before the
  // job reports anything, so connect to it right away. A conflict nobody answers is skipped.
  JobPtr startOperation(const std::vector<Url>& sources, const Url& destination, OperationType operation,
                        UndoManager* undoManager);
  // Moves local items to the Trash; undo puts them all back. Main thread; returns at once.
  JobPtr startTrash(const std::vector<Url>& urls, UndoManager* undoManager);
  // Copies each local item beside itself under its first free copy name ("a copy.txt",
  // "a copy 2.txt", ...), as a copy run: one undo ("Duplicate") moves the copies to the Trash, and a
  // copy name taken meanwhile is a conflict question like any other. Main thread; returns at once.
  JobPtr startDuplicate(const std::vector<Url>& sources, UndoManager* undoManager);
  // Moves trashed items (each paired with its path before the Trash) back where they were, under
  // their names from then, as a move run: a name taken there meanwhile is a conflict question, a
  // folder gone since is made again, and each item's record leaves the Trash with it. One undo
  // ("Restore") puts them all back into the Trash. Main thread; returns at once.
  JobPtr startRestoreFromTrash(const std::vector<std::pair<Url, Url>>& itemsAndOrigins, UndoManager* undoManager);
  // "base copy.ext" for n = 1, "base copy n.ext" after; no dot without an extension.
  static QString copyName(int n, const QString& extension, const QString& base);

  // Renames each item to its new name (a name, not a path); a taken name gets " 2", " 3"... before
  // the extension. The job's result lists the new URLs, and one error per item that kept its name,
  // in `batchRenameErrorDomain` with that item's name as its message (callers list the names).
  // Undo and redo alternate; each emits itemsRenamed when it is done, even when nothing moved.
  // Main thread; returns at once. When no name changes, the job ends without any work.
  JobPtr batchRename(const std::vector<RenamePair>& pairs, UndoManager* undoManager);
  static QString batchRenameErrorDomain() { return QStringLiteral("BatchRename"); }
  // The names of a batch rename's items that kept their names, in order.
  static QStringList failedRenameNames(const JobResult& result);

  // Hands a cloud-to-cloud copy to the transfer queue; answers whether the queue took it. Main thread.
  bool queueCrossCloudCopy(const QString& name, const QString& sourceRemoteID, CloudProvider sourceProvider,
                           const QString& sourceAccountID, const Url& destination, const QString& destinationRemoteID,
                           CloudProvider destinationProvider, const QString& destinationAccountID);

  // "950.0 B/s", "1.0 KB/s", "2.5 MB/s", "4200.0 GB/s".
  static QString formatSpeed(double bytesPerSecond);

 Q_SIGNALS:
  // Main thread, after a batch rename and after each undo or redo of one, and after a move run:
  // where the items that moved went, so that holders of their old URLs (the Drop Stack) can follow,
  // and shown folders can be listed again.
  void itemsRenamed(const std::vector<std::pair<Url, Url>>& oldAndNew);
  // Main thread, after an undo of a Trash run: the items it put back, at their old URLs.
  void itemsRestoredFromTrash(const std::vector<korvale::Url>& urls);
  // Main thread, while an undo or redo of a copy or move runs: a step of it that could not be done
  // (the copy was changed since, the item is gone, another took its place), in words for the user.
  // The step is skipped; the others of its group still run.
  void undoStepRefused(const QString& why);
  // Main thread, after an undo or redo has returned: a move of it between volumes, which goes on in
  // the background, failed (the item stays where it was, or part of it). `undoManager` is the one
  // whose undo or redo it was, so that its window tells the user.
  void undoStepFailed(korvale::UndoManager* undoManager, const QString& why);

 private:
  explicit FileOperationManager(QObject* parent = nullptr);

  JobPtr startRun(const std::shared_ptr<CopyBatch>& batch, const QString& title, const QString& undoName);
  // The per-item step of a copy or move run; worker thread only.
  void processItem(CopyBatch& batch, const Url& source, int index);
  // `placement`: the name and the file to replace that the conflict step chose.
  void uploadToCloud(CopyBatch& batch, const Url& source, const Url& target, const QString& name,
                     const TransferQueueService::UploadPlacement& placement);
  void copyBetweenClouds(CopyBatch& batch, const Url& source, const Url& target, const QString& name);

  OperationProgressPtr progress_;
};

}  // namespace korvale
