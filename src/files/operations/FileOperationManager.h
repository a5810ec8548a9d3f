// The one engine of local copy and move, Trash and batch rename. Every run works in the background,
// one item after the other, and reports on the main thread: progress, undo registrations into one
// undo group per run, and one completion with what was done and the errors collected. A failing
// item never stops its run. Copy, move and Trash runs are jobs (watch them with a progress sheet);
// the handler forms below adapt a job to callbacks.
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
#include "platform/Error.h"
#include "platform/UndoManager.h"
#include "platform/Url.h"

namespace korvale {

class FileOperationManager : public QObject {
  Q_OBJECT
 public:
  enum class OperationType { copy, move };
  using ConflictResolution = korvale::ConflictResolution;
  using ConflictAnswer = korvale::ConflictAnswer;

  // Called on the main thread, at most once per item, while the run waits for the answer.
  using ConflictHandler = std::function<ConflictAnswer(const QString& name)>;
  // Called on the main thread; the fraction lies in 0...1.
  using ProgressHandler = std::function<void(const QString& message, double fraction)>;
  // Called once on the main thread at the end: the URLs handled (or, for Trash, their URLs in the
  // Trash) and the errors of the items that failed.
  using Completion = std::function<void(const std::vector<Url>& processed, const std::vector<Error>& errors)>;
  using RenameCompletion = std::function<void(const QStringList& failedNames)>;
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

  // The same runs reporting to callbacks. Main thread; returns at once.
  OperationProgressPtr performOperation(const std::vector<Url>& sources, const Url& destination,
                                        OperationType operation, UndoManager* undoManager,
                                        ConflictHandler conflictHandler, ProgressHandler progressHandler,
                                        Completion completion);

  OperationProgressPtr trashItems(const std::vector<Url>& urls, UndoManager* undoManager,
                                  ProgressHandler progressHandler, Completion completion);

  // Renames each item to its new name (a name, not a path); a taken name gets " 2", " 3"... before
  // the extension. Undo and redo alternate, each calling the completion again with an empty list.
  // Main thread; when no name changes, the completion runs before this returns.
  void batchRename(const std::vector<RenamePair>& pairs, UndoManager* undoManager, ProgressHandler progressHandler,
                   RenameCompletion completion);

  // Hands a cloud-to-cloud copy to the transfer queue; answers whether the queue took it. Main thread.
  bool queueCrossCloudCopy(const QString& name, const QString& sourceRemoteID, CloudProvider sourceProvider,
                           const QString& sourceAccountID, const Url& destination, const QString& destinationRemoteID,
                           CloudProvider destinationProvider, const QString& destinationAccountID);

  // "950.0 B/s", "1.0 KB/s", "2.5 MB/s", "4200.0 GB/s".
  static QString formatSpeed(double bytesPerSecond);

 private:
  struct Batch;
  struct LocalOutcome;

  explicit FileOperationManager(QObject* parent = nullptr);

  // The per-item step of a copy or move run; worker thread only.
  void processItem(Batch& batch, const Url& source, int index);
  LocalOutcome performLocal(Batch& batch, const Url& source, const Url& target, bool replaceExisting);
  void registerLocalUndo(Batch& batch, const Url& source, const Url& target);
  void uploadToCloud(Batch& batch, const Url& source, const Url& target, const QString& name);
  void copyBetweenClouds(Batch& batch, const Url& source, const Url& target, const QString& name);

  static UndoManager::Action renameAction(std::vector<std::pair<Url, Url>> pairs, bool isRedo,
                                          QPointer<UndoManager> undoManager, QPointer<FileOperationManager> target,
                                          QString actionName, RenameCompletion completion);

  // The callbacks of the handler forms, heard from the job.
  static void connectHandlers(const JobPtr& job, ConflictHandler conflictHandler, ProgressHandler progressHandler,
                              Completion completion);

  OperationProgressPtr progress_;
};

}  // namespace korvale
