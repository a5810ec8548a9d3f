// The split of one tab: the sidebar, the two browser panes and the Quick Look pane. It owns them,
// decides which pane is active, routes navigation (sidebar choices to the left pane, everything
// else to the active pane), keeps the sidebar's selection in step with history steps, feeds the
// Quick Look pane and tells its owner when the active pane's folder changes.
#pragma once

#include <QUuid>
#include <QWidget>
#include <functional>

#include "app/DualPaneSplitViewController.h"
#include "browser/DetailViewController.h"
#include "files/model/FileItem.h"
#include "navigation/SidebarViewController.h"
#include "platform/widgets/SplitView.h"
#include "tools/QuicklookViewController.h"

namespace korvale {

// The owner of a tab's split: told whenever the active pane's folder changes ("" = nothing shown,
// "Recents" = recent files).
class MainSplitViewControllerDelegate {
 public:
  virtual ~MainSplitViewControllerDelegate() = default;
  virtual void folderDidChange(const QString& path) = 0;
};

class MainSplitViewController : public QWidget,
                                public DetailViewControllerDelegate,
                                public SidebarViewControllerDelegate,
                                public QuicklookViewControllerDelegate {
  Q_OBJECT
 public:
  static constexpr int kSidebarWidth = 220;
  static constexpr int kQuicklookMinimum = 190;
  // While the Quick Look pane opens it is held in this range, then given its normal limits.
  static constexpr int kQuicklookOpeningMinimum = 140;
  static constexpr int kQuicklookOpeningMaximum = 240;
  static constexpr int kQuicklookSettleMs = 300;

  // Tests: makes the panes instead of plain DetailViewControllers.
  static std::function<DetailViewController*()> paneFactoryForTesting;

  explicit MainSplitViewController(QWidget* parent = nullptr);
  ~MainSplitViewController() override;

  MainSplitViewControllerDelegate* delegate = nullptr;  // weak
  // Called with true when the Quick Look pane has become visible, false when it has collapsed.
  std::function<void(bool)> onQuicklookVisibilityChanged;

  SidebarViewController* sidebarVC() const { return sidebarVC_; }
  QuicklookViewController* quicklookVC() const { return quicklookVC_; }
  DualPaneSplitViewController* dualPaneSplitVC() const { return dualPaneSplitVC_; }
  DetailViewController* leftDetailVC() const { return leftDetailVC_; }
  DetailViewController* rightDetailVC() const { return rightDetailVC_; }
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
  // here); connections are not opened from a tab yet, so this does nothing for now.
  virtual void openRemoteConnection(const QUuid& connectionID);

  // SidebarViewControllerDelegate
  void sidebarDidSelectItem(const FileItemPtr& item) override;
  QWidget* sidebarActivePane() override { return activeDetailVC_; }

  // DetailViewControllerDelegate
  void setActivePane(DetailViewController* pane) override;
  void paneDidChangeFolder(DetailViewController* pane, const QString& path) override;
  void paneSelectionDidChange(DetailViewController* pane, const FileItemPtr& item) override;

  // QuicklookViewControllerDelegate
  void revealInActivePane(const Url& url) override;

 private:
  void navigatePane(DetailViewController* pane, const FileItemPtr& item, bool addToHistory);
  void showHistoryEntry(DetailViewController* pane, int index);
  bool isQuicklookVisible() const;
  void feedQuicklook(const FileItemPtr& item);
  void splitViewDidResizeSubviews();

  SplitView* splitView_ = nullptr;
  SidebarViewController* sidebarVC_ = nullptr;
  QuicklookViewController* quicklookVC_ = nullptr;
  DualPaneSplitViewController* dualPaneSplitVC_ = nullptr;
  DetailViewController* leftDetailVC_ = nullptr;
  DetailViewController* rightDetailVC_ = nullptr;
  DetailViewController* activeDetailVC_ = nullptr;
  SplitViewItem* sidebarSplitItem_ = nullptr;
  SplitViewItem* quicklookSplitItem_ = nullptr;
  SplitViewItem* rightPaneSplitItem_ = nullptr;
  bool previousQuicklookCollapsedState_ = true;
};

}  // namespace korvale
