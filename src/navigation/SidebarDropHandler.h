// Dragging and dropping on the sidebar: rows dragged out as a move of their folders, files dropped
// onto folder rows (moved there through SidebarCommands), and Quick Access reordered by dragging
// its rows.
#pragma once

#include "navigation/ForwardingOutlineView.h"

namespace korvale {

class SidebarCommands;
class SidebarViewController;

class SidebarDropHandler : public ForwardingOutlineViewDelegate {
 public:
  SidebarDropHandler(SidebarViewController& sidebar, SidebarCommands& commands);

  QMimeData* outlineWriteItems(const QModelIndexList& indexes) override;
  bool outlineValidateDrop(const QMimeData* data, OutlineDropTarget& target) override;
  bool outlineAcceptDrop(const QMimeData* data, const OutlineDropTarget& target) override;

  // The MIME type of a Quick Access reorder drag: the dragged folder's path, nothing else.
  static QString reorderType();

 private:
  SidebarViewController& sidebar_;
  SidebarCommands& commands_;
};

}  // namespace korvale
