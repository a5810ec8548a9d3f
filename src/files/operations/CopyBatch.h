// The state of one copy or move run of FileOperationManager, shared by the worker and the
// main-thread steps it posts, and by LocalTransfer, which does its local items.
#pragma once

#include <QPointer>
#include <optional>
#include <vector>

#include "files/operations/FileCopier.h"
#include "files/operations/FileOperationManager.h"

namespace korvale {

// The remembered answer is written on the main thread while the worker waits for it, and read after.
struct CopyBatch {
  using OperationType = FileOperationManager::OperationType;

  std::vector<Url> sources;
  Url destination;
  OperationType operation = OperationType::copy;
  // Each item is copied into its own folder under a copy name instead of into `destination`.
  bool duplicating = false;
  JobPtr job;
  OperationProgressPtr progress;  // the job's
  QPointer<UndoManager> undoManager;
  UndoManager::GroupHandle group;
  // The owner of the run's undo actions.
  QPointer<FileOperationManager> manager;

  std::vector<Url> processedURLs;
  std::vector<Error> errors;
  std::optional<ConflictResolution> rememberedResolution;
  // Files copied in this run that have other names too: those names become names of the copy.
  FileCopier::HardLinks hardLinks;
};

}  // namespace korvale
