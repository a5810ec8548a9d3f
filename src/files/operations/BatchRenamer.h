// Batch rename: each item gets its new name in its own folder, " 2", " 3"... when the name is
// taken. Undo and redo alternate through the undo manager, each one announced by the manager's
// itemsRenamed.
#pragma once

#include <QPointer>
#include <functional>
#include <vector>

#include "files/operations/FileOperationManager.h"

namespace korvale {

class BatchRenamer {
 public:
  using RenamePair = FileOperationManager::RenamePair;

  // Main thread; returns at once. `announcer` emits itemsRenamed after the run and each undo or redo.
  static JobPtr start(const std::vector<RenamePair>& pairs, UndoManager* undoManager, FileOperationManager* announcer);

  // The name a run gives an item that asks for `wanted` in `folder`: `wanted` itself when it is
  // free, else the first free one of "base 2.ext", "base 3.ext"...
  static QString freeName(const Url& folder, const QString& wanted, const std::function<bool(const Url&)>& isTaken);
  // The names a run of `pairs` would give, pair by pair, with the disk as `existsOnDisk` sees it
  // now: each rename takes its new name and frees the old one before the next pair is placed.
  // Pairs that keep their name, and names a run refuses, are answered unchanged.
  static std::vector<RenamePair> plannedNames(const std::vector<RenamePair>& pairs,
                                              const std::function<bool(const Url&)>& existsOnDisk);
  // Whether a run takes `newName` as a name at all: one name in the item's own folder, never a
  // path that leads elsewhere.
  static bool isUsableName(const QString& newName);

 private:
  static UndoManager::Action renameAction(std::vector<std::pair<Url, Url>> pairs, bool isRedo,
                                          QPointer<UndoManager> undoManager, QPointer<FileOperationManager> target,
                                          QString actionName);
};

}  // namespace korvale
