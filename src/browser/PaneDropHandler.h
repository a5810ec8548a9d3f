// What the pane's two views ask of the pane while the user drags: the data of a drag out of the
// pane, and what a drop would do and doing it. The pane answers for both views (it knows what is
// shown and runs the work); the views only tell where the pointer is.
#pragma once

#include "browser/DropRouter.h"
#include "files/model/FileItem.h"

class QMimeData;

namespace korvale {

class PaneDropHandler {
 public:
  virtual ~PaneDropHandler() = default;

  // The data of a drag of `items`, or null when they are not dragged (the drag does not start).
  virtual QMimeData* dragData(const FileItemList& items) = 0;
  // What the drop would do, for the operation shown while hovering.
  virtual DropDecision decideDrop(const DropRequest& request) = 0;
  // Does the drop; false when it is refused.
  virtual bool performDrop(const DropRequest& request) = 0;
};

}  // namespace korvale
