// What the source files of FileOperationManager (copy and move, Trash, rename) share: the state of one
// copy or move run. Not for other users.
#pragma once

#include <QFile>
#include <QPointer>
#include <optional>
#include <vector>

#include "files/operations/FileOperationManager.h"

namespace korvale {

// One copy or move run, shared by the worker and the main-thread steps it posts. The remembered
// answer is written on the main thread while the worker waits for it, and read after.
struct FileOperationManager::Batch {
  std::vector<Url> sources;
  Url destination;
  OperationType operation = OperationType::copy;
  // Each item is copied into its own folder under a copy name instead of into `destination`.
  bool duplicating = false;
  JobPtr job;
  OperationProgressPtr progress;  // the job's
  QPointer<UndoManager> undoManager;
  UndoManager::GroupHandle group;
  QPointer<FileOperationManager> manager;

  std::vector<Url> processedURLs;
  std::vector<Error> errors;
  std::optional<ConflictResolution> rememberedResolution;
};

struct FileOperationManager::LocalOutcome {
  bool done = false;
  QString speedSuffix;
};

// The native path of a local location (a file URL, or a URL without scheme taken as a path).
inline QByteArray nativePathOf(const Url& url) {
  return QFile::encodeName(url.path());
}

}  // namespace korvale
