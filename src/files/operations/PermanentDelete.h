// Deleting local items for good: the Delete command inside the Trash, and the permanent delete the
// user confirms. There is no undo: the caller asks first. An item of a Trash's files/ folder takes
// its .trashinfo with it, so that no record of an item that no longer exists stays behind.
#pragma once

#include <vector>

#include "files/operations/Job.h"
#include "platform/Url.h"

namespace korvale {

class PermanentDelete {
 public:
  // Removes each local item (a folder with everything inside it, links as links, never what they
  // point to) on a background thread, reporting "Deleting: " and the name; stops between items when
  // cancelled. The job's result lists the removed items and one error per item that failed (what
  // could be removed of a failed folder is gone).
  static JobPtr start(const std::vector<Url>& urls);
};

}  // namespace korvale
