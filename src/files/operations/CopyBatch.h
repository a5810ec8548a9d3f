// The state of one copy or move run of FileOperationManager, shared by the worker and the
// main-thread steps it posts, and by LocalTransfer, which does its local items.
#pragma once

#include <QPointer>
#include <optional>
#include <utility>
#include <vector>

#include "files/operations/CloudFolderNames.h"
#include "files/operations/CopyProgressMeter.h"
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
  // A restore from the Trash: each item moves to its own target (where it was before it was
  // trashed, under its name from then) instead of into `destination`.
  std::vector<Url> targets;
  bool restoring() const { return !targets.empty(); }
  // The folder item `index` goes into.
  Url destinationOf(size_t index) const {
    if (restoring()) return targets[index].deletingLastPathComponent();
    return duplicating ? sources[index].deletingLastPathComponent() : destination;
  }
  JobPtr job;
  OperationProgressPtr progress;  // the job's
  QPointer<UndoManager> undoManager;
  UndoManager::GroupHandle group;
  // The owner of the run's undo actions.
  QPointer<FileOperationManager> manager;

  std::vector<Url> processedURLs;
  // A move's items that left their place: where each one was and where it is now.
  std::vector<std::pair<Url, Url>> movedItems;
  std::vector<Error> errors;
  std::optional<ConflictResolution> rememberedResolution;
  // The names of the cloud folder the run uploads into, read at its first upload.
  std::optional<std::variant<CloudFolderNames, Error>> cloudNames;
  // Files copied in this run that have other names too: those names become names of the copy.
  FileCopier::HardLinks hardLinks;
  // The bytes of the item being copied, read on the main thread while it is copied.
  std::shared_ptr<CopyProgressMeter> meter = std::make_shared<CopyProgressMeter>();
};

}  // namespace korvale
