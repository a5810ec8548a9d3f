// The content of one tab: from top to bottom a container of top bars (the tab-wide navigation header,
// the search filter bar and the navigation bar with the tool buttons), the split of sidebar, panes and
// Quick Look pane, and the transfer status bar. The tab owns three persistent toggles (dual pane,
// Quick Look, transfer bar), routes the bar's commands to the active pane, hands the header's search
// to the panes, keeps the window title in step with the active pane and paints the bars for the theme.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>

#include "app/MainSplitViewController.h"
#include "app/ToolbarState.h"
#include "browser/DetailView.h"
#include "browser/FolderModel.h"
#include "compare/FolderComparisonToolbarButton.h"
#include "files/search/SearchOptionsState.h"
#include "navigation/NavigationHeaderView.h"
#include "platform/widgets/CommandRegistry.h"
#include "remote/RemoteConnection.h"

class QAbstractButton;
class QFrame;
class QMenu;
class QVariantAnimation;

namespace korvale {

class CommandRegistry;
class DropStackToolbarButton;
class DynamicBackgroundView;
class PaneActionHandler;
class ToolbarIconButton;
class SearchFiltersBarView;
class TransferStatusBarView;
class UndoManager;

class RootViewController : public QWidget {
  Q_OBJECT
 public:
  // Geometry of the top bars.
  static constexpr int kHeaderTop = 6;
  static constexpr int kHeaderInset = 16;
  static constexpr int kHeaderHeight = 42;
  static constexpr int kFullScreenHeaderHeight = 55;
  static constexpr int kFilterBarHeight = 65;
  static constexpr int kMiddleDividerOffset = 5;
  static constexpr int kNavigationBarHeight = 45;
  static constexpr int kNavigationBarTopInDualPane = 2;
  static constexpr int kDividerHeight = 1;
  static constexpr int kFilterBarAnimationMs = 200;
  static constexpr int kTopBarsSlideMs = 200;

  explicit RootViewController(QWidget* parent = nullptr);
  ~RootViewController() override;

  MainSplitViewController* mainSplitVC() const { return mainSplitVC_; }
  NavigationHeaderView* globalHeader() const { return globalHeader_; }
  FolderComparisonToolbarButton* compareBtn() const { return compareBtn_; }
  DropStackToolbarButton* dropStackBtn() const { return dropStackBtn_; }
  ToolbarState* toolbarState() const { return toolbarState_; }
  SearchOptionsState* searchOptionsState() const { return searchOptionsState_; }
  TransferStatusBarView* transferStatusBar() const { return transferStatusBar_; }
  DynamicBackgroundView* topBarsContainerView() const { return topBarsContainerView_; }
  DynamicBackgroundView* navigationBar() const { return navigationBar_; }
  QWidget* filterBarHostingView() const { return filterBarHostingView_; }
  // The search filter bar, made when it first opens (or here, when asked for before that).
  SearchFiltersBarView* filterBar();
  bool hasFilterBar() const { return filterBar_ != nullptr; }
  QFrame* middleDividerLine() const { return middleDividerLine_; }
  QFrame* dividerLine() const { return dividerLine_; }
  DynamicBackgroundView* navGlassVEV() const { return navGlassVEV_; }
  DynamicBackgroundView* navLightTintOverlay() const { return navLightTintOverlay_; }

  // The constants the top bars are laid out with (the bars may still be moving towards them).
  int filterBarHeightConstant() const { return filterBarHeight_; }
  int middleDividerTopConstant() const { return middleDividerTop_; }
  bool isNavigationBarAttachedToHeader() const { return navBarAttachedToHeader_; }
  bool isAnimatingTopBars() const { return topBarsAnimation_ != nullptr; }

  // The undo manager of the tab's panes, handed down by the window.
  void setUndoManager(UndoManager* manager);
  // The window's commands, handed down by the window: the navigation bar's edit buttons and menus
  // hold them, and the tab's panes and sidebar answer them.
  void setCommands(CommandRegistry* registry, PaneActionHandler* paneActions);

  virtual void applyTheme();
  virtual void setFilterBarVisible(bool visible, bool animated);
  virtual void restoreToolbarState();
  virtual void buildToolbar();
  virtual void styleToolbarSeparator(QWidget* view);
  virtual void toggleTransferBar();
  virtual void toggleDualPaneMode();
  virtual void clearSearch();
  // The split's report: the active pane's folder changed.
  void folderDidChange(const QString& path);

  // The navigation bar's commands.
  void toggleQuicklookPane();
  void quicklookVisibilityChanged(bool visible);
  FolderComparisonToolbarButton::FolderPair comparisonFolders() const;
  // The local folder the user looks at from `widget` (a widget of a tab, or of a panel opened from
  // its navigation bar): the folder of the tab's active pane; empty when there is none.
  static QString shownFolderFor(const QWidget* widget);
  // Quick Connect's hand-over: a ticked "Save as connection" saves the connection (once) and a typed
  // password; unticked, the connection is kept for this session only. Then the split opens it.
  void connectQuickConnection(const RemoteConnection& connection, const QString& password,
                              bool saveAsConnection = true);
  void searchOptionsChanged(const SearchOptions& options);

  // The requests of the tab-wide header.
  void headerGoBack();
  void headerGoForward();
  void headerGoUp();
  void headerSearchChanged(const QString& text);
  void headerPathEntered(const Url& url);
  // A pane's own search field changed (dual-pane mode): the filter bar opens or closes with it.
  void paneSearchChanged(const QString& text);
  // The address bar of the active pane's header (the tab's, or in dual-pane mode the pane's own)
  // becomes a field for typing a path, focused with the path selected.
  void editLocation();

  // The panel of a navigation bar button (Folder Sync, Folder Snapshot, Drop Stack, Folder
  // Comparison, Quick Connect) opens, as a click on the button opens it: the menu bar's way to it.
  void openToolPanel(CommandId command);
  // The entries of the Sort and View menus (the toolbar's and the menu bar's).
  static void addSortEntries(QMenu* menu, CommandRegistry& registry);
  static void addViewEntries(QMenu* menu, CommandRegistry& registry);

  // Where Tab and Shift+Tab stop in this tab, in order: the sidebar, then for each pane shown (the
  // tab's header stands for the left pane in single-pane mode) its address bar, its list and its
  // search box. An address bar is a stop as its field for typing a path. Toolbar buttons are not
  // stops: each has a menu-bar item or a key.
  QList<QWidget*> focusStops() const;

  // The window's full-screen changes.
  void handleWillEnterFullScreen();
  void handleDidExitFullScreen();

 Q_SIGNALS:
  // The tab now shows the folder of this name (the tab's title).
  void folderNameDidChange(const QString& name);

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  struct TopBarsGeometry {
    QRect header, filterBar, middleDivider, navigationBar, divider;
    int containerHeight = 0;
  };
  TopBarsGeometry targetTopBarsGeometry() const;
  TopBarsGeometry currentTopBarsGeometry() const;
  void applyTopBarsGeometry(const TopBarsGeometry& geometry);
  // Lays the top bars out for the current constants, at once or moving there.
  void layoutTopBars(int animationMs = 0, QEasingCurve curve = QEasingCurve::Linear);
  void stopTopBarsAnimation();
  void updateRegexError(const QString& text, SearchOptions::PatternMode mode);
  void watchWindow(QWidget* window);
  // Makes this tab's active pane the commands' target when the tab is where the user works.
  void claimCommandsIfInFront();
  // The keyboard goes to the active pane's view (its list, or its icons).
  void focusActivePane();

  // The fields, in the order they are set up.
  DynamicBackgroundView* topBarsContainerView_ = nullptr;
  DynamicBackgroundView* navGlassVEV_ = nullptr;
  DynamicBackgroundView* navLightTintOverlay_ = nullptr;
  QFrame* middleDividerLine_ = nullptr;
  ToolbarState* toolbarState_ = nullptr;
  MainSplitViewController* mainSplitVC_ = nullptr;
  TransferStatusBarView* transferStatusBar_ = nullptr;
  SearchOptionsState* searchOptionsState_ = nullptr;
  QWidget* filterBarHostingView_ = nullptr;
  SearchFiltersBarView* filterBar_ = nullptr;
  QFrame* dividerLine_ = nullptr;
  DynamicBackgroundView* navigationBar_ = nullptr;
  QWidget* separator1_ = nullptr;
  QWidget* separator2_ = nullptr;
  QWidget* dropStackSep_ = nullptr;
  DropStackToolbarButton* dropStackBtn_ = nullptr;
  FolderComparisonToolbarButton* compareBtn_ = nullptr;
  QWidget* separator3_ = nullptr;
  NavigationHeaderView* globalHeader_ = nullptr;

  // The layout constants of the top bars (what constraints would hold).
  int filterBarHeight_ = 0;
  int middleDividerTop_ = kMiddleDividerOffset;
  bool navBarAttachedToHeader_ = true;

  QVariantAnimation* topBarsAnimation_ = nullptr;
  TopBarsGeometry animationFrom_;
  TopBarsGeometry animationTo_;
  int laidOutWidth_ = -1;
  bool themePending_ = false;
  QPointer<QWidget> watchedWindow_;
  QPointer<CommandRegistry> commands_;
  QPointer<PaneActionHandler> paneActions_;
  // The navigation bar's edit buttons and the command each one is a place of.
  std::vector<std::pair<ToolbarIconButton*, CommandId>> commandButtons_;
  // The navigation bar's panel buttons by the command that opens their panel from the menu bar.
  std::vector<std::pair<QPointer<QAbstractButton>, CommandId>> toolButtons_;
  bool windowFullScreen_ = false;
};

}  // namespace korvale
