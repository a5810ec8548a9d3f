// The navigation bar's Folder Snapshot button ("camera.fill"): every opening shows a new snapshot
// panel on the store's first job as it is then; a click outside closes it.
#pragma once

#include <QPointer>

#include "compare/FolderSnapshotView.h"
#include "ui/ToolbarPopoverButton.h"

namespace korvale {

class FolderSnapshotToolbarButton : public ToolbarPopoverButton {
  Q_OBJECT
 public:
  static constexpr int kPopoverWidth = 380;
  static constexpr int kPopoverHeight = 390;

  explicit FolderSnapshotToolbarButton(QWidget* parent = nullptr);

  // The panel shown now, or null.
  FolderSnapshotView* view() const { return view_; }

 protected:
  void buildPopover(QWidget* popover) override;

 private:
  QPointer<FolderSnapshotView> view_;
};

}  // namespace korvale
