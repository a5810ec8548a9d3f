// Batch rename: each item gets its new name in its own folder, " 2", " 3"... when the name is
// taken. Undo and redo alternate through the undo manager, each one announced by the manager's
// itemsRenamed.
#pragma once

#include <QPointer>
#include <vector>

#include "files/operations/FileOperationManager.h"

namespace korvale {

class BatchRenamer {
 public:
  // Main thread; returns at once. `announcer` emits itemsRenamed after the run and each undo or redo.
  static JobPtr start(const std::vector<FileOperationManager::RenamePair>& pairs, UndoManager* undoManager,
                      FileOperationManager* announcer);

 private:
  static UndoManager::Action renameAction(std::vector<std::pair<Url, Url>> pairs, bool isRedo,
                                          QPointer<UndoManager> undoManager, QPointer<FileOperationManager> target,
                                          QString actionName);
};

}  // namespace korvale
