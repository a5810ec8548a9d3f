// Building the top bars of a tab: the header, the search filter bar, the navigation bar with its
// controls and the lines between them.
#include <QAbstractButton>
#include <QMenu>
#include <QPointer>

#include "app/NavigationBarLayout.h"
#include "app/RootViewController.h"
#include "app/ToolbarDropdownButton.h"
#include "app/ToolbarIconButton.h"
#include "app/ToolbarIconToggleButton.h"
#include "app/ToolbarSimpleIconButton.h"
#include "compare/FolderSnapshotToolbarButton.h"
#include "navigation/SearchFiltersBarView.h"
#include "platform/Symbols.h"
#include "remote/QuickConnectToolbarButton.h"
#include "sync/FolderSyncToolbarButton.h"
#include "tools/DropStackToolbarButton.h"
#include "ui/Colors.h"
#include "ui/DynamicBackgroundView.h"
#include "ui/ToolbarPopoverButton.h"

namespace korvale {

namespace {

// Serves two places: the layout's edge inset and the gap handed over with the New button.
constexpr int kBarInset = 16;
constexpr int kGap = 10;
constexpr int kToolGap = 6;
// Fixed side of the sync, snapshot, drop stack, compare and Quick Connect buttons, slightly under
// the 30 of a ToolbarIconButton.
constexpr int kToolSide = 28;
constexpr int kEditSpacing = 4;
constexpr int kSortViewSpacing = 10;

// Plain C strings keep the menu tables below constexpr. They become QStrings through fromLatin1
// when a menu is filled, so the texts must stay within Latin-1.
struct MenuEntry {
  const char* title;
  const char* symbol;
};

// Adds one entry that calls run when chosen. The icon is tinted with the menu's palette at this
// moment; since the pull-downs refill their menus before each opening, a palette change shows at
// the next one.
void addMenuItem(QMenu* menu, const QString& title, const QString& symbol, std::function<void()> run) {
  QAction* action = menu->addAction(Symbols::tintedIcon(symbol, labelColor(menu->palette())), title);
  // Asks for the icon explicitly, because Qt can otherwise leave icons out of menus by platform or
  // application setting.
  action->setIconVisibleInMenu(true);
  QObject::connect(action, &QAction::triggered, menu, [run = std::move(run)] { run(); });
}

// An entry of the overflow menu that does what the hidden control's click does: the control's own
// name and symbol, and a click on the control (a popover then opens under the overflow button,
// where the layout keeps the hidden control).
void addOverflowEntry(QMenu* menu, QWidget* control) {
  // The cast is null for a control that is not itself a button. The two casts below then look for
  // a popover control, whose click belongs to an inner button, or for an icon button, which only
  // adds its symbol.
  auto* button = qobject_cast<QAbstractButton*>(control);
  QString symbol;
  if (auto* popover = qobject_cast<ToolbarPopoverButton*>(control)) {
    button = popover->button();
    symbol = popover->symbolName();
  } else if (auto* icon = qobject_cast<ToolbarIconButton*>(control)) {
    symbol = icon->iconName();
  }
  // A control with no button to click gets no entry at all.
  if (!button) return;
  // The accessible name comes first and the tooltip is the fallback. A ToolbarIconButton carries
  // the same text in both.
  const QString title = button->accessibleName().isEmpty() ? button->toolTip() : button->accessibleName();
  QAction* action = menu->addAction(Symbols::icon(symbol), title);
  action->setIconVisibleInMenu(true);
  // The button is both the connection's context and a guarded pointer, so an entry whose control
  // has been destroyed does nothing.
  QObject::connect(action, &QAction::triggered, button, [button = QPointer<QAbstractButton>(button)] {
    if (button) button->click();
  });
}

}  // namespace

// The separators are SeparatorLines: they paint themselves in the palette's separator colour.
void RootViewController::styleToolbarSeparator(QWidget* view) {
  view->setParent(navigationBar_);
}

// Creates the bar's controls and adds them in the order in which they stand. The container, bars,
// dividers, separators, drop stack and compare buttons and both state objects are used unchecked,
// so they must exist before the call. Run it once: a second run would create another layout and
// another set of buttons.
void RootViewController::buildToolbar() {
  // The callbacks below are stored in buttons and menus. The guarded pointer turns null when the
  // controller is destroyed, and each callback tests it before use.
  QPointer<RootViewController> weakSelf(this);
  // Binds the action name now but calls performOnActivePane only when the command runs, so no pane
  // is fixed while the bar is built.
  auto onPane = [weakSelf](const QString& action) {
    return [weakSelf, action] {
      if (weakSelf) weakSelf->performOnActivePane(action);
    };
  };

  QWidget* container = topBarsContainerView_;
  globalHeader_->setParent(container);
  middleDividerLine_->setParent(container);
  // Starts hidden to match the search filter bar, which starts closed with height 0 at the end of
  // this method.
  middleDividerLine_->hide();
  navigationBar_->setParent(container);
  dividerLine_->setParent(container);

  // Controls that move into the overflow first in a narrow bar have the lowest rank: the tools
  // used now and then before the edit commands, which have menu entries and keys of their own.
  enum Rank {
    // The values run from 0 here to 10 at kDeleteRank, so the order of these lines is the order of
    // leaving the bar: the snapshot button goes first and Delete last. A new control's place in
    // this list decides when it gives way, whatever its place on the bar.
    kSnapshotRank,
    kSyncRank,
    kCompareRank,
    kDropStackRank,
    kQuickConnectRank,
    kTransferBarRank,
    kRenameRank,
    kPasteRank,
    kCopyRank,
    kCutRank,
    kDeleteRank
  };
  using Group = NavigationBarLayout::Group;
  auto* bar = new NavigationBarLayout(navigationBar_);
  bar->setEdgeInset(kBarInset);
  // Gives the line its parent, a fixed size of 1 x 20 and its place in the left group after
  // whatever was added before it. The calls must therefore stay between the controls they divide.
  auto separator = [this, bar](QWidget* view) {
    styleToolbarSeparator(view);
    view->setFixedSize(1, 20);
    bar->addSeparator(view, Group::left, kGap);
  };
  // Makes the callback by which the layout switches a pull-down's compact form: true hides the
  // title, and setShowsTitle then also narrows the button's fixed width.
  auto compactDropdown = [](ToolbarDropdownButton* button) {
    return [button](bool compact) { button->setShowsTitle(!compact); };
  };

  // Left group.
  auto* newButton =
      new ToolbarDropdownButton(QStringLiteral("New"), QStringLiteral("plus"), [weakSelf, onPane](QMenu* menu) {
        addMenuItem(menu, QStringLiteral("Folder"), QStringLiteral("folder"),
                    onPane(QStringLiteral("createNewFolder:")));
        addMenuItem(menu, QStringLiteral("Text Document"), QStringLiteral("doc.plaintext"),
                    onPane(QStringLiteral("createNewTextFile:")));
        menu->addSeparator();
        // Unlike the two entries above, this one calls the controller directly instead of going
        // through performOnActivePane.
        addMenuItem(menu, QStringLiteral("Shortcut"), QStringLiteral("arrow.triangle.branch"), [weakSelf] {
          if (weakSelf) weakSelf->createNewShortcut();
        });
      });
  // Given kStays instead of a rank, the pull-down saves room by dropping its title, not by moving
  // into the overflow.
  bar->addControl(newButton, Group::left, kBarInset, NavigationBarLayout::kStays, compactDropdown(newButton));
  separator(separator1_);

  struct EditCommand {
    const char* symbol;
    const char* tooltip;
    const char* action;
    Rank rank;
  };
  // Row order is the order on the bar, while the rank column decides who leaves first. Delete
  // stands rightmost of the five yet has the highest rank, so Rename, Paste, Copy and Cut leave
  // before it.
  static constexpr EditCommand editCommands[] = {
      {"scissors", "Cut", "cut:", kCutRank},
      {"doc.on.doc", "Copy", "copy:", kCopyRank},
      {"doc.on.clipboard", "Paste", "paste:", kPasteRank},
      {"character.cursor.ibeam", "Rename", "renameItem:", kRenameRank},
      {"trash", "Delete", "deleteSelectedItems:", kDeleteRank},
  };
  bool firstEdit = true;
  for (const EditCommand& command : editCommands) {
    auto* button =
        new ToolbarSimpleIconButton(QString::fromLatin1(command.symbol), QString::fromLatin1(command.tooltip),
                                    onPane(QString::fromLatin1(command.action)));
    // The first button keeps the wider gap to the separator and the rest sit close together: 10
    // before Cut, then 4 before each of the other four, 26 in all.
    bar->addControl(button, Group::left, firstEdit ? kGap : kEditSpacing, command.rank);
    firstEdit = false;
  }
  separator(separator2_);

  struct SortEntry {
    MenuEntry entry;
    FolderModel::SortKey key;
  };
  struct ViewEntry {
    MenuEntry entry;
    DetailView::ViewMode mode;
  };
  // Static storage matters here: the menu callbacks read these tables without capturing them, long
  // after this method has returned.
  static constexpr SortEntry sortEntries[] = {{{"Name", "text.alignleft"}, FolderModel::SortKey::name},
                                              {{"Date Modified", "calendar"}, FolderModel::SortKey::dateModified},
                                              {{"Type", "doc.text"}, FolderModel::SortKey::kind},
                                              {{"Size", "tray.full"}, FolderModel::SortKey::size}};
  static constexpr ViewEntry viewEntries[] = {{{"Details", "list.bullet"}, DetailView::ViewMode::list},
                                              {{"Medium Icons", "square.grid.2x2"}, DetailView::ViewMode::icons},
                                              {{"Large Icons", "square.grid.3x2"}, DetailView::ViewMode::largeIcons}};
  // Runs at each opening of the menu. The key is copied into each entry's callback, so the entry
  // does not depend on the loop variable.
  auto sortMenu = [weakSelf](QMenu* menu) {
    for (const SortEntry& e : sortEntries)
      addMenuItem(menu, QString::fromLatin1(e.entry.title), QString::fromLatin1(e.entry.symbol),
                  [weakSelf, key = e.key] {
                    if (weakSelf) weakSelf->sortActivePane(key);
                  });
  };
  auto viewMenu = [weakSelf](QMenu* menu) {
    for (const ViewEntry& e : viewEntries)
      addMenuItem(menu, QString::fromLatin1(e.entry.title), QString::fromLatin1(e.entry.symbol),
                  [weakSelf, mode = e.mode] {
                    if (weakSelf) weakSelf->setActivePaneViewMode(mode);
                  });
  };
  auto* sortButton = new ToolbarDropdownButton(QStringLiteral("Sort"), QStringLiteral("arrow.up.arrow.down"), sortMenu);
  auto* viewButton = new ToolbarDropdownButton(QStringLiteral("View"), QStringLiteral("text.justify"), viewMenu);
  bar->addControl(sortButton, Group::left, kGap, NavigationBarLayout::kStays, compactDropdown(sortButton));
  bar->addControl(viewButton, Group::left, kSortViewSpacing, NavigationBarLayout::kStays, compactDropdown(viewButton));
  separator(separator3_);

  auto* folderSync = new FolderSyncToolbarButton(navigationBar_);
  folderSync->setFixedSize(kToolSide, kToolSide);
  bar->addControl(folderSync, Group::left, kGap, kSyncRank);
  auto* folderSnapshot = new FolderSnapshotToolbarButton(navigationBar_);
  folderSnapshot->setFixedSize(kToolSide, kToolSide);
  // Stands to the right of the sync button but has the lower rank, 0 against 1, so it is the first
  // of the two to leave.
  bar->addControl(folderSnapshot, Group::left, kToolGap, kSnapshotRank);

  separator(dropStackSep_);
  dropStackBtn_->setFixedSize(kToolSide, kToolSide);
  bar->addControl(dropStackBtn_, Group::left, kGap, kDropStackRank);
  compareBtn_->setFixedSize(kToolSide, kToolSide);
  // The compare button asks for its folders through this callback, so it gets the pair as it is at
  // that moment. With the controller gone, both halves are empty optionals.
  compareBtn_->getFolders = [weakSelf]() -> FolderComparisonToolbarButton::FolderPair {
    if (!weakSelf) return {std::nullopt, std::nullopt};
    return weakSelf->comparisonFolders();
  };
  bar->addControl(compareBtn_, Group::left, kToolGap, kCompareRank);

  // What no longer fits waits behind this button.
  auto* overflowButton = new ToolbarDropdownButton(QString(), QStringLiteral("ellipsis"), [bar](QMenu* menu) {
    // Asks the layout anew at each opening, so the entries match what is hidden at the bar's
    // present width.
    for (QWidget* widget : bar->overflowedWidgets()) addOverflowEntry(menu, widget);
  });
  overflowButton->setShowsTitle(false);
  overflowButton->setAccessibleName(QStringLiteral("More Tools"));
  // Must come after setShowsTitle(false), which replaces the tooltip with the button's title.
  overflowButton->setToolTip(QStringLiteral("More Tools"));
  bar->setOverflowButton(overflowButton, kGap);

  // Right group, left to right: Quick Connect, transfer, dual pane, details. Nothing ties it to the
  // left group; the space between them is free.
  ToolbarState* state = toolbarState_;
  // A click only asks the controller to switch the mode; the look follows when the state's signal
  // calls refresh(). The lambda holds state as a plain pointer, so the state object has to outlive
  // the toggles.
  auto* dualPaneToggle = new ToolbarIconToggleButton(
      QStringLiteral("square.split.2x1"), QStringLiteral("Toggle Dual Pane"),
      [state] { return state->isDualPaneActive(); },
      [weakSelf] {
        if (weakSelf) weakSelf->toggleDualPaneMode();
      },
      navigationBar_);
  auto* detailsToggle = new ToolbarIconToggleButton(
      QStringLiteral("sidebar.right"), QStringLiteral("Toggle Details"), [state] { return state->isQuicklookActive(); },
      [weakSelf] {
        if (weakSelf) weakSelf->toggleQuicklookPane();
      },
      navigationBar_);
  auto* transferToggle = new ToolbarIconToggleButton(
      QStringLiteral("arrow.up.arrow.down.circle.fill"), QStringLiteral("Show / Hide Transfer Manager"),
      [state] { return state->isTransferBarEnabled(); },
      [weakSelf] {
        if (weakSelf) weakSelf->toggleTransferBar();
      },
      navigationBar_);
  // The toggles show whatever the flags say; they read them again when a flag changes.
  connect(state, &ToolbarState::isDualPaneActiveChanged, dualPaneToggle, &ToolbarIconToggleButton::refresh);
  connect(state, &ToolbarState::isQuicklookActiveChanged, detailsToggle, &ToolbarIconToggleButton::refresh);
  connect(state, &ToolbarState::isTransferBarEnabledChanged, transferToggle, &ToolbarIconToggleButton::refresh);

  auto* quickConnect = new QuickConnectToolbarButton(navigationBar_);
  quickConnect->setFixedSize(kToolSide, kToolSide);
  connect(quickConnect, &QuickConnectToolbarButton::connectRequested, this,
          &RootViewController::connectQuickConnection);
  // The first control of the right group takes gap 0, having no neighbour in its group to the
  // left; the others take 10. Only this one and the transfer toggle are given a rank.
  bar->addControl(quickConnect, Group::right, 0, kQuickConnectRank);
  bar->addControl(transferToggle, Group::right, kGap, kTransferBarRank);
  bar->addControl(dualPaneToggle, Group::right, kGap);
  bar->addControl(detailsToggle, Group::right, kGap);

  // The search filter bar under the header, closed at first; its host clips it while it opens.
  filterBarHostingView_ = new QWidget(container);
  // The filter bar and the controller share one options object: the bar is built on it, and its
  // optionsChanged signal brings changes to searchOptionsChanged.
  filterBar_ = new SearchFiltersBarView(searchOptionsState_, filterBarHostingView_);
  connect(searchOptionsState_, &SearchOptionsState::optionsChanged, this, &RootViewController::searchOptionsChanged);
  // These three values describe the closed state together: no filter bar height, the middle
  // divider at its base offset and the navigation bar attached to the header.
  filterBarHeight_ = 0;
  middleDividerTop_ = kMiddleDividerOffset;
  navBarAttachedToHeader_ = true;
}

}  // namespace korvale
