// What applies a confirmed batch rename: the browser pane (with its progress sheet and undo) and
// the Drop Stack (without undo). The rename sheet hands over only the pairs that change a name,
// never an empty list; the adopter owns the work from there.
#pragma once

#include <vector>

#include "files/operations/FileOperationManager.h"

namespace korvale {

class BatchRenameDelegate {
 public:
  virtual ~BatchRenameDelegate() = default;
  // Main thread; at most once per sheet.
  virtual void performBatchRename(const std::vector<FileOperationManager::RenamePair>& renames) = 0;
};

}  // namespace korvale
