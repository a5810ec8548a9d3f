// The navigation bar's Folder Sync button ("arrow.triangle.2.circlepath"): every opening shows a
// new panel with a new engine, on the store's first profile (or a new "New Sync" profile). A click
// outside closes the panel, but its own sheets and the folder chooser do not.
#pragma once

#include <QPointer>

#include "sync/FolderSyncView.h"
#include "ui/ToolbarPopoverButton.h"

namespace korvale {

class FolderSyncToolbarButton : public ToolbarPopoverButton {
  Q_OBJECT
 public:
  static constexpr int kPopoverWidth = 800;
  static constexpr int kPopoverHeight = 720;

  explicit FolderSyncToolbarButton(QWidget* parent = nullptr);

  // The panel shown now, or null.
  FolderSyncView* view() const { return view_; }

 protected:
  void buildPopover(QWidget* popover) override;

 private:
  QPointer<FolderSyncView> view_;
};

}  // namespace korvale
