// The navigation bar's Folder Sync button ("arrow.triangle.2.circlepath").
#pragma once

#include "ui/ToolbarPopoverButton.h"

namespace korvale {

class FolderSyncToolbarButton : public ToolbarPopoverButton {
  Q_OBJECT
 public:
  explicit FolderSyncToolbarButton(QWidget* parent = nullptr);

 protected:
  void buildPopover(QWidget* popover) override;
};

}  // namespace korvale
