// The navigation bar's Folder Snapshot button ("camera.fill").
#pragma once

#include "ui/ToolbarPopoverButton.h"

namespace korvale {

class FolderSnapshotToolbarButton : public ToolbarPopoverButton {
  Q_OBJECT
 public:
  explicit FolderSnapshotToolbarButton(QWidget* parent = nullptr);

 protected:
  void buildPopover(QWidget* popover) override;
};

}  // namespace korvale
