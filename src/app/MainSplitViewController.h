// The split of one tab: the sidebar, the two browser panes and the Quick Look pane. It owns them,
// decides which pane is active, routes navigation (sidebar choices to the left pane, everything
// else to the active pane), keeps the sidebar's selection in step with history steps, feeds the
// Quick Look pane and tells its owner when the active pane's folder changes.
#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>

#include "app/DualPaneSplitViewController.h"
#include "browser/DetailViewController.h"
#include "files/model/FileItem.h"
#include "files/search/SearchOptions.h"
#include "navigation/SidebarViewController.h"
#include "platform/widgets/SplitView.h"
#include "tools/QuicklookViewController.h"

namespace korvale {

class CommandRegistry;
class PaneActionHandler;
class RemoteConnectionOpener;
class UndoManager;

class MainSplitViewController : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSidebarWidth = 220;
  static constexpr int kQuicklookMinimum = 190;
  // While the Quick Look pane opens it is held in this range, then given its normal limits.
  static constexpr int kQuicklookOpeningMinimum = 140;
  static constexpr int kQuicklookOpeningMaximum = 240;
  static constexpr int kQuicklookSettleMs = 300;
  // In a window too narrow for the sidebar, two panes and Quick Look at their minimums, the side
  // columns give way down to these widths; the two panes, where the work is, keep theirs.
  static constexpr int kSidebarLeastWidth = 100;
  static constexpr int kQuicklookLeastWidth = 140;

  // Tests: makes the panes instead of plain DetailViewControllers.
  static std::function<DetailViewController*()> paneFactoryForTesting;

  explicit MainSplitViewController(QWidget* parent = nullptr);
  ~MainSplitViewController() override;

  SidebarViewController* sidebarVC() const { return sidebarVC_; }
  QuicklookViewController* quicklookVC() const { return quicklookVC_; }
  DualPaneSplitViewController* dualPaneSplitVC() const { return dualPaneSplitVC_; }
  DetailViewController* leftDetailVC() const { return leftDetailVC_; }
  // The right pane is made when first asked for, or right after the tab's first frame (single-pane
  // mode keeps it collapsed, so the first frame does not wait for it).
  DetailViewController* rightDetailVC();
  bool hasRightDetailVC() const { return rightDetailVC_ != nullptr; }
  // The filters of a search typed in a pane's own header, for both panes, the right one once made.
  void setLocalSearchOptions(std::function<SearchOptions()> options);
  // The folder the right pane shows: at once when it is made, else once it is.
  void navigateRightPane(const FileItemPtr& item);
  DetailViewController* activeDetailVC() const { return activeDetailVC_; }
  SplitView* splitView() const { return splitView_; }
  SplitViewItem* sidebarSplitItem() const { return sidebarSplitItem_; }
  SplitViewItem* quicklookSplitItem() const { return quicklookSplitItem_; }
  SplitViewItem* rightPaneSplitItem() const { return rightPaneSplitItem_; }

  virtual void navigateActivePane(const FileItemPtr& item, bool addToHistory);
  virtual void navigateLeftPane(const FileItemPtr& item, bool addToHistory);
  virtual void goBack();
  virtual void goForward();
  virtual void goUp();
  virtual void selectSidebarRow(const FileItemPtr& item);
  // Shows the Quick Look pane when it is collapsed, hides it otherwise; answers whether it is
  // being shown.
  virtual bool toggleQuicklook();
  // Opening a saved connection in this tab (the sidebar's connection rows and Quick Connect land
  // here): a server in the active pane, a mounted share in the left pane.
  virtual void openRemoteConnection(const QUuid& connectionID);
  // The same, telling `outcome` whether the connection was made (Quick Connect saves it then).
  void openRemoteConnection(const QUuid& connectionID, std::function<void(bool connected)> outcome);
  RemoteConnectionOpener* connectionOpener() const { return connectionOpener_; }

  // The sidebar's choice: Recents or a folder for the left pane.
  void sidebarDidSelectItem(const FileItemPtr& item);
  // The undo manager of the tab's panes, handed down by the window.
  void setUndoManager(UndoManager* manager);
  // The window's commands, handed down by the window: the panes get their context menus, the
  // sidebar its handler, and the active pane becomes the commands' target when this tab has the
  // user's attention.
  void setCommands(CommandRegistry* registry, PaneActionHandler* paneActions);
  // This tab is the one the user works in (its window became active, or it was chosen): its active
  // pane becomes the target of the pane commands.
  void claimCommands();

  // The panes' reports.
  void setActivePane(DetailViewController* pane);
  // Names the pane's lists ("Left pane, Documents") and its header's fields for a screen reader.
  void namePane(DetailViewController* pane);
  void paneDidChangeFolder(DetailViewController* pane, const QString& path);
  void paneSelectionDidChange(DetailViewController* pane, const FileItemPtr& item);

  // The Quick Look pane's request.
  void revealInActivePane(const Url& url);

 Q_SIGNALS:
  // The active pane's folder changed ("" = nothing shown, "Recents" = recent files).
  void folderDidChange(const QString& path);
  // A pane's own search field changed (dual-pane mode searches there).
  void paneSearchChanged(const QString& text);
  // True when the Quick Look pane has become visible, false when it has collapsed.
  void quicklookVisibilityChanged(bool visible);
  // The user chose a place in the sidebar; sent before the pane goes there.
  void sidebarItemWillOpen(const korvale::FileItemPtr& item);
  // A pane's "Compare with Right Pane": the folder chosen there and the right pane's folder (none
  // when it shows no folder).
  void compareFoldersRequested(const std::optional<korvale::Url>& left, const std::optional<korvale::Url>& right);

 private:
  void navigatePane(DetailViewController* pane, const FileItemPtr& item, bool addToHistory);
  void connectPane(DetailViewController* pane);
  void makeRightPane();
  bool isQuicklookVisible() const;
  void feedQuicklook(const FileItemPtr& item);
  void splitViewDidResizeSubviews();

  SplitView* splitView_ = nullptr;
  SidebarViewController* sidebarVC_ = nullptr;
  QuicklookViewController* quicklookVC_ = nullptr;
  DualPaneSplitViewController* dualPaneSplitVC_ = nullptr;
  DetailViewController* leftDetailVC_ = nullptr;
  DetailViewController* rightDetailVC_ = nullptr;
  // Holds the right pane's place in the split until the pane is made.
  QWidget* rightPaneHolder_ = nullptr;
  FileItemPtr rightPaneFolder_;
  std::function<SearchOptions()> localSearchOptions_;
  QPointer<UndoManager> undoManager_;
  DetailViewController* activeDetailVC_ = nullptr;
  SplitViewItem* sidebarSplitItem_ = nullptr;
  SplitViewItem* quicklookSplitItem_ = nullptr;
  SplitViewItem* rightPaneSplitItem_ = nullptr;
  bool previousQuicklookCollapsedState_ = true;
  QPointer<PaneActionHandler> paneActions_;
  RemoteConnectionOpener* connectionOpener_ = nullptr;
};

}  // namespace korvale
