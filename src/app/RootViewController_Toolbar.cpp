// Building the top bars of a tab: the header, the search filter bar, the navigation bar with its
// controls and the lines between them.
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>

#include "app/RootViewController.h"
#include "app/ToolbarDropdownButton.h"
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

namespace korvale {

namespace {

constexpr int kBarInset = 16;
constexpr int kGap = 10;
constexpr int kToolGap = 6;
constexpr int kToolSide = 28;
constexpr int kEditSpacing = 4;
constexpr int kSortViewSpacing = 10;

struct MenuEntry {
  const char* title;
  const char* symbol;
};

void addMenuItem(QMenu* menu, const QString& title, const QString& symbol, std::function<void()> run) {
  QAction* action = menu->addAction(Symbols::tintedIcon(symbol, labelColor(menu->palette())), title);
  action->setIconVisibleInMenu(true);
  QObject::connect(action, &QAction::triggered, menu, [run = std::move(run)] { run(); });
}

// A horizontal row without margins holding the widgets with the given spacing.
QWidget* makeRow(QWidget* parent, const QList<QWidget*>& widgets, int spacing) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* widget : widgets) layout->addWidget(widget, 0, Qt::AlignVCenter);
  row->setFixedSize(layout->sizeHint());
  return row;
}

}  // namespace

void RootViewController::styleToolbarSeparator(QWidget* view) {
  QColor separator = labelColor(navigationBar_->palette());
  separator.setAlphaF(0.1f);
  QPalette palette = view->palette();
  palette.setColor(QPalette::Window, separator);
  view->setPalette(palette);
  view->setAutoFillBackground(true);
  view->setParent(navigationBar_);
}

void RootViewController::buildToolbar() {
  QPointer<RootViewController> weakSelf(this);
  auto onPane = [weakSelf](const QString& action) {
    return [weakSelf, action] {
      if (weakSelf) weakSelf->performOnActivePane(action);
    };
  };
  auto sendMode = [weakSelf](int tag, const QString& action) {
    return [weakSelf, tag, action] {
      if (weakSelf) weakSelf->sendModeToActivePane(tag, action);
    };
  };

  QWidget* container = topBarsContainerView_;
  globalHeader_->setParent(container);
  middleDividerLine_->setParent(container);
  middleDividerLine_->hide();
  navigationBar_->setParent(container);
  dividerLine_->setParent(container);

  auto* bar = new QHBoxLayout(navigationBar_);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(0);
  auto place = [bar](QWidget* widget, int gapBefore) {
    bar->addSpacing(gapBefore);
    bar->addWidget(widget, 0, Qt::AlignVCenter);
  };
  auto separator = [this, place](QWidget* view) {
    styleToolbarSeparator(view);
    view->setFixedSize(1, 20);
    place(view, kGap);
  };

  // Left group.
  auto* newButton =
      new ToolbarDropdownButton(QStringLiteral("New"), QStringLiteral("plus"), [weakSelf, onPane](QMenu* menu) {
        addMenuItem(menu, QStringLiteral("Folder"), QStringLiteral("folder"),
                    onPane(QStringLiteral("createNewFolder:")));
        addMenuItem(menu, QStringLiteral("Text Document"), QStringLiteral("doc.plaintext"),
                    onPane(QStringLiteral("createNewTextFile:")));
        menu->addSeparator();
        addMenuItem(menu, QStringLiteral("Shortcut"), QStringLiteral("arrow.triangle.branch"), [weakSelf] {
          if (weakSelf) weakSelf->createNewShortcut();
        });
      });
  newButton->setParent(navigationBar_);
  place(newButton, kBarInset);
  separator(separator1_);

  struct EditCommand {
    const char* symbol;
    const char* tooltip;
    const char* action;
  };
  static constexpr EditCommand editCommands[] = {
      {"scissors", "Cut", "cut:"},
      {"doc.on.doc", "Copy", "copy:"},
      {"doc.on.clipboard", "Paste", "paste:"},
      {"character.cursor.ibeam", "Rename", "renameItem:"},
      {"trash", "Delete", "deleteSelectedItems:"},
  };
  QList<QWidget*> editButtons;
  for (const EditCommand& command : editCommands)
    editButtons.append(new ToolbarSimpleIconButton(QString::fromLatin1(command.symbol),
                                                   QString::fromLatin1(command.tooltip),
                                                   onPane(QString::fromLatin1(command.action))));
  place(makeRow(navigationBar_, editButtons, kEditSpacing), kGap);
  separator(separator2_);

  static constexpr MenuEntry sortEntries[] = {
      {"Name", "text.alignleft"}, {"Date Modified", "calendar"}, {"Type", "doc.text"}, {"Size", "tray.full"}};
  static constexpr MenuEntry viewEntries[] = {
      {"Details", "list.bullet"}, {"Medium Icons", "square.grid.2x2"}, {"Large Icons", "square.grid.3x2"}};
  auto modeMenu = [sendMode](const MenuEntry* entries, int count, const QString& action) {
    return [sendMode, entries, count, action](QMenu* menu) {
      for (int tag = 0; tag < count; ++tag)
        addMenuItem(menu, QString::fromLatin1(entries[tag].title), QString::fromLatin1(entries[tag].symbol),
                    sendMode(tag, action));
    };
  };
  auto* sortButton = new ToolbarDropdownButton(QStringLiteral("Sort"), QStringLiteral("arrow.up.arrow.down"),
                                               modeMenu(sortEntries, 4, QStringLiteral("sortModeChanged:")));
  auto* viewButton = new ToolbarDropdownButton(QStringLiteral("View"), QStringLiteral("text.justify"),
                                               modeMenu(viewEntries, 3, QStringLiteral("viewModeChanged:")));
  place(makeRow(navigationBar_, {sortButton, viewButton}, kSortViewSpacing), kGap);
  separator(separator3_);

  auto* folderSync = new FolderSyncToolbarButton(navigationBar_);
  folderSync->setFixedSize(kToolSide, kToolSide);
  place(folderSync, kGap);
  auto* folderSnapshot = new FolderSnapshotToolbarButton(navigationBar_);
  folderSnapshot->setFixedSize(kToolSide, kToolSide);
  place(folderSnapshot, kToolGap);

  separator(dropStackSep_);
  dropStackBtn_->setParent(navigationBar_);
  dropStackBtn_->setFixedSize(kToolSide, kToolSide);
  place(dropStackBtn_, kGap);
  compareBtn_->setParent(navigationBar_);
  compareBtn_->setFixedSize(kToolSide, kToolSide);
  compareBtn_->getFolders = [weakSelf]() -> FolderComparisonToolbarButton::FolderPair {
    if (!weakSelf) return {std::nullopt, std::nullopt};
    return weakSelf->comparisonFolders();
  };
  place(compareBtn_, kToolGap);

  // Right group, left to right: Quick Connect, transfer, dual pane, details. Nothing ties it to the
  // left group; the space between them is free.
  bar->addStretch(1);
  ToolbarState* state = toolbarState_;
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
  quickConnect->onConnect = [weakSelf](const RemoteConnection& connection, const QString& password) {
    if (weakSelf) weakSelf->connectQuickConnection(connection, password);
  };
  bar->addWidget(quickConnect, 0, Qt::AlignVCenter);
  place(transferToggle, kGap);
  place(dualPaneToggle, kGap);
  place(detailsToggle, kGap);
  bar->addSpacing(kBarInset);

  // The search filter bar under the header, closed at first; its host clips it while it opens.
  filterBarHostingView_ = new QWidget(container);
  filterBar_ = new SearchFiltersBarView(searchOptionsState_, filterBarHostingView_);
  searchOptionsState_->onOptionsChanged = [weakSelf](const SearchOptions& options) {
    if (weakSelf) weakSelf->searchOptionsChanged(options);
  };
  filterBarHeight_ = 0;
  middleDividerTop_ = kMiddleDividerOffset;
  navBarAttachedToHeader_ = true;
}

}  // namespace korvale
