// The navigation bar's Folder Comparison button ("arrow.triangle.branch"). Each opening shows a new
// comparison panel with a new engine on the folders of the tab's two panes, and starts comparing
// when both are there. The popover stays open on clicks outside it: the user works in the panes
// beside it; the button or the panel's Close button closes it.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "compare/FolderComparisonEngine.h"
#include "compare/FolderComparisonView.h"
#include "platform/Url.h"
#include "ui/ToolbarPopoverButton.h"

namespace korvale {

class FolderComparisonToolbarButton : public ToolbarPopoverButton {
  Q_OBJECT
 public:
  using FolderPair = std::pair<std::optional<Url>, std::optional<Url>>;
  static constexpr int kPopoverWidth = 840;
  static constexpr int kPopoverHeight = 660;

  explicit FolderComparisonToolbarButton(QWidget* parent = nullptr);
  ~FolderComparisonToolbarButton() override;

  // Asked for the left and right folders each time the button opens the popover.
  std::function<FolderPair()> getFolders;

  // The pane's compare command: replaces whatever is shown with a panel on this engine, and starts
  // comparing when both of its folders are set.
  void showComparison(std::unique_ptr<FolderComparisonEngine> engine);

  // Where each panel's copies and moves to the Trash are undone: the window's undo.
  void setUndoManager(UndoManager* manager) { undoManager_ = manager; }

  // The panel shown now, or null.
  FolderComparisonView* view() const { return view_; }

 protected:
  void buildPopover(QWidget* popover) override;

 private:
  std::unique_ptr<FolderComparisonEngine> pendingEngine_;
  QPointer<FolderComparisonView> view_;
  QPointer<UndoManager> undoManager_;
};

}  // namespace korvale
