// The navigation bar's Folder Sync button ("arrow.triangle.2.circlepath"): every opening shows a
// new panel with a new engine, on the store's first profile (or a new "New Sync" profile of the two
// panes' folders). A click outside closes the panel, but its own sheets and the folder chooser do not.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <utility>

#include "sync/FolderSyncView.h"
#include "ui/ToolbarPopoverButton.h"

namespace korvale {

class FolderSyncToolbarButton : public ToolbarPopoverButton {
  Q_OBJECT
 public:
  static constexpr int kPopoverWidth = 800;
  static constexpr int kPopoverHeight = 720;

  explicit FolderSyncToolbarButton(QWidget* parent = nullptr);

  // The local folders of the tab's left and right panes (empty: none), the sides of a new profile.
  // Unset, or a side without a folder: the home folder.
  std::function<std::pair<QString, QString>()> paneFolders;

  // The panel shown now, or null.
  FolderSyncView* view() const { return view_; }

 protected:
  void buildPopover(QWidget* popover) override;

 private:
  QPointer<FolderSyncView> view_;
};

}  // namespace korvale
