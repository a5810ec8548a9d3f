// Moves local items to the Trash in the background, with one undo group that puts them all back.
#pragma once

#include <vector>

#include "files/operations/Job.h"
#include "platform/UndoManager.h"
#include "platform/Url.h"

namespace korvale {

class FileTrasher {
 public:
  // Main thread; returns at once. `owner`: the object the undo actions are registered for.
  static JobPtr start(const std::vector<Url>& urls, UndoManager* undoManager, QObject* owner);
};

}  // namespace korvale
