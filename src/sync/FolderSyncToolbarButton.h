// The navigation bar's Folder Sync button ("arrow.triangle.2.circlepath"): every opening shows a
// new panel with a new engine, on the store's first profile (or a new "New Sync" profile of the
// folders the two panes show, local, server or drive). A click outside closes the panel, but its own
// sheets and the folder chooser do not.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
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

  // What the tab's left and right panes show, as the sides of a new profile: the pane's folder as an
  // endpoint (SyncEndpoint::none() for a folder that no sync can take, such as the list of shared
  // drives), or nullopt for a pane that shows no folder. Unset, or nullopt: the home folder.
  using PaneSides = std::pair<std::optional<SyncEndpoint>, std::optional<SyncEndpoint>>;
  std::function<PaneSides()> paneEndpoints;

  // The panel shown now, or null.
  FolderSyncView* view() const { return view_; }

 protected:
  void buildPopover(QWidget* popover) override;

 private:
  QPointer<FolderSyncView> view_;
};

}  // namespace korvale
