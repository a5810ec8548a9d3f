#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <vector>

#include "RootViewControllerTestSupport.h"
#include "app/RemoteProviderStub.h"
#include "app/ToolbarDropdownButton.h"
#include "app/ToolbarIconToggleButton.h"
#include "app/ToolbarSimpleIconButton.h"
#include "compare/FolderSnapshotToolbarButton.h"
#include "platform/Settings.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/Alert.h"
#include "remote/QuickConnectToolbarButton.h"
#include "sync/FolderSyncToolbarButton.h"
#include "tools/DropStackToolbarButton.h"
#include "ui/DynamicBackgroundView.h"

using namespace korvale;
using korvale::test::TabCommands;
using korvale::test::TabWindow;
using korvale::test::waitUntil;

namespace {

// The bar of a shown tab, wide enough for both groups.
struct NavigationBar : ::testing::Test {
  void SetUp() override {
    tab = std::make_unique<TabWindow>(QSize(1400, 700));
    ASSERT_TRUE(tab->show());
    ASSERT_TRUE(tab->settle());
    bar = tab->root()->navigationBar();
  }

  template <typename T>
  T* only() const {
    const auto all = bar->findChildren<T*>();
    EXPECT_EQ(all.size(), 1);
    return all.isEmpty() ? nullptr : all.first();
  }
  ToolbarDropdownButton* dropdown(const QString& title) const {
    for (auto* button : bar->findChildren<ToolbarDropdownButton*>())
      if (button->title() == title) return button;
    return nullptr;
  }
  ToolbarIconToggleButton* toggle(const QString& tooltip) const {
    for (auto* button : bar->findChildren<ToolbarIconToggleButton*>())
      if (button->toolTip() == tooltip) return button;
    return nullptr;
  }
  QList<ToolbarSimpleIconButton*> editButtons() const {
    auto buttons = bar->findChildren<ToolbarSimpleIconButton*>();
    std::sort(buttons.begin(), buttons.end(), [this](auto* a, auto* b) { return rect(a).x() < rect(b).x(); });
    return buttons;
  }
  // The 1 x 20 separators, left to right.
  QList<QWidget*> separators() const {
    QList<QWidget*> found;
    for (auto* widget : bar->findChildren<QWidget*>())
      if (widget->size() == QSize(1, 20)) found.append(widget);
    std::sort(found.begin(), found.end(), [this](auto* a, auto* b) { return rect(a).x() < rect(b).x(); });
    return found;
  }
  QRect rect(const QWidget* widget) const { return QRect(widget->mapTo(bar, QPoint(0, 0)), widget->size()); }

  // Opens the pull-down with a click on the gap between its icon and its title.
  QMenu* open(ToolbarDropdownButton* button) const {
    const int gapX = ToolbarDropdownButton::kHorizontalPadding + ToolbarDropdownButton::kIconPointSize + 2;
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(gapX, button->height() / 2));
    EXPECT_TRUE(waitUntil([&] { return button->menu()->isVisible(); }));
    return button->menu();
  }
  void choose(QMenu* menu, const QString& title) const {
    for (QAction* action : menu->actions()) {
      if (action->text() != title) continue;
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
      EXPECT_TRUE(waitUntil([&] { return !menu->isVisible(); }));
      return;
    }
    ADD_FAILURE() << "no item " << title.toStdString();
  }

  std::unique_ptr<TabWindow> tab;
  QWidget* bar = nullptr;
};

TEST_F(NavigationBar, ControlsSitInOrderWithTheirGapsAndSizes) {
  EXPECT_EQ(bar->height(), 45);
  const QList<ToolbarSimpleIconButton*> edits = editButtons();
  const QList<QWidget*> seps = separators();
  ASSERT_EQ(edits.size(), 5);
  ASSERT_EQ(seps.size(), 4);

  // Left group, each with the gap from the previous item's trailing edge.
  struct Step {
    const char* name;
    QWidget* widget;
    int gap;
    QSize size;  // empty: the control's own
  };
  const Step left[] = {
      {"New", dropdown("New"), 16, {}},
      {"separator1", seps[0], 10, {1, 20}},
      {"Cut", edits[0], 10, {30, 30}},
      {"Copy", edits[1], 4, {30, 30}},
      {"Paste", edits[2], 4, {30, 30}},
      {"Rename", edits[3], 4, {30, 30}},
      {"Delete", edits[4], 4, {30, 30}},
      {"separator2", seps[1], 10, {1, 20}},
      {"Sort", dropdown("Sort"), 10, {}},
      {"View", dropdown("View"), 10, {}},
      {"separator3", seps[2], 10, {1, 20}},
      {"Folder Sync", only<FolderSyncToolbarButton>(), 10, {28, 28}},
      {"Folder Snapshot", only<FolderSnapshotToolbarButton>(), 6, {28, 28}},
      {"dropStackSep", seps[3], 10, {1, 20}},
      {"Drop Stack", tab->root()->dropStackBtn(), 10, {28, 28}},
      {"Folder Comparison", tab->root()->compareBtn(), 6, {28, 28}},
  };
  int trailing = 0;
  for (const Step& step : left) {
    SCOPED_TRACE(step.name);
    ASSERT_NE(step.widget, nullptr);
    const QRect r = rect(step.widget);
    EXPECT_EQ(r.x() - trailing, step.gap);
    if (!step.size.isEmpty()) {
      EXPECT_EQ(r.size(), step.size);
    }
    EXPECT_NEAR(r.y() + r.height() / 2.0, 22.5, 0.5);
    trailing = r.x() + r.width();
  }

  // Right group, from the trailing edge inwards.
  const Step right[] = {
      {"details", toggle("Quick Look"), 16, {30, 30}},
      {"dual pane", toggle("Toggle Dual Pane"), 10, {30, 30}},
      {"transfer", toggle("Show / Hide Transfer Manager"), 10, {30, 30}},
      {"Quick Connect", only<QuickConnectToolbarButton>(), 10, {28, 28}},
  };
  int leading = bar->width();
  for (const Step& step : right) {
    SCOPED_TRACE(step.name);
    ASSERT_NE(step.widget, nullptr);
    const QRect r = rect(step.widget);
    EXPECT_EQ(leading - (r.x() + r.width()), step.gap);
    EXPECT_EQ(r.size(), step.size);
    EXPECT_NEAR(r.y() + r.height() / 2.0, 22.5, 0.5);
    leading = r.x();
  }
}

TEST_F(NavigationBar, EditRowRunsTheEditCommandsOnTheActivePane) {
  const QList<ToolbarSimpleIconButton*> edits = editButtons();
  ASSERT_EQ(edits.size(), 5);
  const QStringList tooltips = {"Cut", "Copy", "Paste", "Rename", "Delete"};
  const QStringList symbols = {"scissors", "doc.on.doc", "doc.on.clipboard", "character.cursor.ibeam", "trash"};
  const QStringList actions = {"cut:", "copy:", "paste:", "renameItem:", "deleteSelectedItems:"};

  // Something for each command to act on in the right pane: one selected file, and a file on the
  // clipboard; every question is answered with its second button (Skip, Cancel).
  test::writeFile(QDir::homePath() + "/note.txt", "n");
  DetailViewController* pane = tab->right();
  tab->split()->setActivePane(pane);
  pane->reloadFolder();
  ASSERT_TRUE(waitUntil([&] {
    pane->view()->selectItemAtPath(Url::fromLocalFile(QDir::homePath() + "/note.txt"));
    return pane->selectedItem() != nullptr;
  }));
  Alert::setTestResponder([](Alert&) { return std::optional<int>(1); });
  QSignalSpy finished(pane, &DetailViewController::operationFinished);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(actions[i].toStdString());
    EXPECT_EQ(edits[i]->toolTip(), tooltips[i]);
    EXPECT_EQ(edits[i]->iconName(), symbols[i]);
    ASSERT_TRUE(edits[i]->isEnabled());
    QTest::mouseClick(edits[i], Qt::LeftButton);
    ASSERT_EQ(tab->commands().ran.size(), size_t(i + 1));
    EXPECT_EQ(tab->commands().ran.back(), (TabCommands::Ran{actions[i], pane}));
    // A paste runs as a job under its sheet: the next click waits for its end.
    if (actions[i] == "paste:") {
      ASSERT_TRUE(waitUntil([&] { return finished.count() > 0; }));
    }
  }
  Alert::setTestResponder({});
}

TEST_F(NavigationBar, SortAndViewMenusSetTheActivePanesMode) {
  DetailViewController* pane = tab->left();
  using Key = DetailViewController::SortKey;
  using Mode = DetailViewController::ViewMode;
  struct Menu {
    const char* title;
    const char* symbol;
    QStringList items;
    std::function<int()> current;
    std::vector<int> modes;
  };
  const Menu menus[] = {
      {"Sort",
       "arrow.up.arrow.down",
       {"Name", "Date Modified", "Type", "Size"},
       [&] { return static_cast<int>(pane->sortKey()); },
       {static_cast<int>(Key::name), static_cast<int>(Key::dateModified), static_cast<int>(Key::kind),
        static_cast<int>(Key::size)}},
      {"View",
       "text.justify",
       {"Details", "Medium Icons", "Large Icons"},
       [&] { return static_cast<int>(pane->viewMode()); },
       {static_cast<int>(Mode::list), static_cast<int>(Mode::icons), static_cast<int>(Mode::largeIcons)}},
  };
  for (const Menu& m : menus) {
    SCOPED_TRACE(m.title);
    ToolbarDropdownButton* button = dropdown(QString::fromLatin1(m.title));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->iconName(), QString::fromLatin1(m.symbol));
    // From the last item back, so that every choice changes the pane's mode.
    for (int item = static_cast<int>(m.items.size()) - 1; item >= 0; --item) {
      QMenu* menu = open(button);
      QStringList titles;
      for (QAction* action : menu->actions()) {
        titles.append(action->text());
        EXPECT_FALSE(action->icon().isNull());
        EXPECT_TRUE(action->shortcut().isEmpty());
        EXPECT_FALSE(action->isCheckable());
      }
      EXPECT_EQ(titles, m.items);
      choose(menu, m.items[item]);
      EXPECT_EQ(m.current(), m.modes[static_cast<size_t>(item)]) << m.items[item].toStdString();
    }
  }
  // Each choice was the pane's command, on the active pane.
  ASSERT_EQ(tab->commands().ran.size(), 7u);
  for (const TabCommands::Ran& ran : tab->commands().ran) EXPECT_EQ(ran.pane, pane) << ran.command.toStdString();
}

TEST_F(NavigationBar, NewMenuCreatesFoldersDocumentsAndShortcutsOfThePanesKind) {
  ToolbarDropdownButton* button = dropdown("New");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->iconName(), QStringLiteral("plus"));
  DetailViewController* pane = tab->left();

  QMenu* menu = open(button);
  QStringList titles;
  for (QAction* action : menu->actions()) titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
  EXPECT_EQ(titles, (QStringList{"Folder", "Text Document", "-", "Shortcut"}));
  choose(menu, "Folder");
  choose(open(button), "Text Document");
  // The shortcut's target is asked in a dialog: given up here.
  QTimer::singleShot(0, [] {
    waitUntil([] { return QApplication::activeModalWidget() != nullptr; });
    if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
  });
  choose(open(button), "Shortcut");
  std::vector<QString> sent;
  for (const auto& ran : tab->commands().ran) {
    EXPECT_EQ(ran.pane, pane);
    sent.push_back(ran.command);
  }
  EXPECT_EQ(sent, (std::vector<QString>{"createNewFolder:", "createNewTextFile:", "createLocalShortcut:"}));

  // A server has no place for a link: in a server pane Shortcut cannot be chosen.
  pane->openRemoteLocation(std::make_shared<korvale::test::RemoteProviderStub>(), QStringLiteral("/srv"));
  menu = open(button);
  for (QAction* action : menu->actions()) {
    if (action->text() == "Shortcut") {
      EXPECT_FALSE(action->isEnabled());
    }
  }
  menu->hide();
}

TEST_F(NavigationBar, TogglesShowTheFlagsAndRunTheTabsToggles) {
  RootViewController* root = tab->root();
  ToolbarIconToggleButton* dual = toggle("Toggle Dual Pane");
  ToolbarIconToggleButton* details = toggle("Quick Look");
  ToolbarIconToggleButton* transfer = toggle("Show / Hide Transfer Manager");
  ASSERT_TRUE(dual && details && transfer);
  // The details toggle goes by the name of what it shows, as the View menu's command does.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(details)->text(QAccessible::Name), QStringLiteral("Quick Look"));
  EXPECT_EQ(dual->iconName(), QStringLiteral("square.split.2x1"));
  EXPECT_EQ(details->iconName(), QStringLiteral("sidebar.right"));
  EXPECT_EQ(transfer->iconName(), QStringLiteral("arrow.up.arrow.down.circle.fill"));
  EXPECT_FALSE(dual->isOn());
  EXPECT_FALSE(details->isOn());
  EXPECT_TRUE(transfer->isOn());

  QTest::mouseClick(dual, Qt::LeftButton);
  EXPECT_TRUE(dual->isOn());
  EXPECT_FALSE(tab->split()->rightPaneSplitItem()->isCollapsed());
  QTest::mouseClick(transfer, Qt::LeftButton);
  EXPECT_FALSE(transfer->isOn());
  EXPECT_FALSE(root->toolbarState()->isTransferBarEnabled());

  // The details toggle leaves the flag and the default equal to the pane's new visibility, also
  // once the split's own report of the change has come in.
  for (const bool expected : {true, false, true}) {
    QTest::mouseClick(details, Qt::LeftButton);
    ASSERT_TRUE(tab->settle());
    const bool visible = !tab->split()->quicklookSplitItem()->isCollapsed();
    EXPECT_EQ(visible, expected);
    EXPECT_EQ(root->toolbarState()->isQuicklookActive(), visible);
    EXPECT_EQ(UserDefaults::standard().boolValue(Settings::isQuicklookActive.name), visible);
    EXPECT_EQ(details->isOn(), visible);
  }
}

TEST_F(NavigationBar, ComparisonAsksForTheFoldersOfBothPanes) {
  ASSERT_TRUE(tab->root()->compareBtn()->getFolders);
  auto [left, right] = tab->root()->compareBtn()->getFolders();
  EXPECT_EQ(left, Url::fromLocalFile(QDir::homePath()));
  EXPECT_EQ(right, Url::fromLocalFile(QDir::homePath()));

  tab->right()->navigateTo(nullptr, false);
  std::tie(left, right) = tab->root()->compareBtn()->getFolders();
  EXPECT_EQ(left, Url::fromLocalFile(QDir::homePath()));
  EXPECT_FALSE(right.has_value());
}

TEST(NavigationBarWithRealPanes, SortAndViewChangeTheActivePane) {
  TabWindow tab;
  ASSERT_TRUE(tab.show());
  QWidget* bar = tab.root()->navigationBar();
  auto find = [bar](const QString& title) {
    for (auto* button : bar->findChildren<ToolbarDropdownButton*>())
      if (button->title() == title) return button;
    return static_cast<ToolbarDropdownButton*>(nullptr);
  };
  auto pick = [](ToolbarDropdownButton* button, const QString& title) {
    button->showMenu();
    for (QAction* action : button->menu()->actions())
      if (action->text() == title) action->trigger();
    button->menu()->close();
  };
  pick(find("Sort"), "Type");
  EXPECT_EQ(tab.left()->sortKey(), DetailViewController::SortKey::kind);
  pick(find("View"), "Large Icons");
  EXPECT_EQ(tab.left()->viewMode(), DetailViewController::ViewMode::largeIcons);
  EXPECT_EQ(tab.right()->sortKey(), DetailViewController::SortKey::name);
}

}  // namespace
