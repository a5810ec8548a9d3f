// Moves local items to the Trash in the background, with one undo group that puts them all back
// and then tells what came back (FileOperationManager::itemsRestoredFromTrash); its redo moves
// them to the Trash again.
#pragma once

#include <vector>

#include "files/operations/Job.h"
#include "platform/UndoManager.h"
#include "platform/Url.h"

namespace korvale {

class FileOperationManager;

class FileTrasher {
 public:
  // Main thread; returns at once. `announcer`: the object the undo actions are registered for,
  // which announces what an undo put back.
  static JobPtr start(const std::vector<Url>& urls, UndoManager* undoManager, FileOperationManager* announcer);
};

}  // namespace korvale
