// Keyboard use of a tab: Tab and Shift+Tab walk the places a user types into or moves through, and
// the bars' buttons (reached by mouse, menu and keys of their own) are not in the way.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTreeView>
#include <functional>

#include "RootViewControllerTestSupport.h"
#include "navigation/AddressBarView.h"
#include "navigation/NavigationHeaderView.h"
#include "navigation/SearchFiltersBarView.h"
#include "navigation/SidebarViewController.h"
#include "platform/widgets/SplitView.h"
#include "ui/DynamicBackgroundView.h"
#include "ui/SegmentedControl.h"

namespace korvale {
namespace {

using test::TabWindow;

struct Stop {
  const char* name;
  std::function<QWidget*(TabWindow&)> widget;
};

const Stop sidebar{"sidebar", [](TabWindow& t) { return t.split()->sidebarVC()->outlineView(); }};
const Stop leftList{"left list", [](TabWindow& t) { return t.left()->view()->outlineView(); }};
const Stop rightList{"right list", [](TabWindow& t) { return t.right()->view()->outlineView(); }};
const Stop search{"search box", [](TabWindow& t) { return t.root()->globalHeader()->searchField(); }};
// An address bar is reached as its field for typing a path.
const Stop address{"address", [](TabWindow& t) { return t.root()->globalHeader()->pathAddressBar()->editor(); }};
// In dual-pane mode each pane has its own header with its address bar and search box.
const Stop leftAddress{"left address",
                       [](TabWindow& t) { return t.left()->localHeader()->pathAddressBar()->editor(); }};
const Stop leftSearch{"left pane's search box", [](TabWindow& t) { return t.left()->localHeader()->searchField(); }};
const Stop rightAddress{"right address",
                        [](TabWindow& t) { return t.right()->localHeader()->pathAddressBar()->editor(); }};
const Stop rightSearch{"right pane's search box", [](TabWindow& t) { return t.right()->localHeader()->searchField(); }};

// The name of the stop that holds the focus now, or the focused widget's class.
std::string focusedName(TabWindow& tab, const std::vector<Stop>& stops) {
  QWidget* focused = QApplication::focusWidget();
  for (const Stop& stop : stops)
    if (stop.widget(tab) == focused) return stop.name;
  return focused
             ? std::string(focused->metaObject()->className()) + " '" + focused->accessibleName().toStdString() + "'"
             : "nothing";
}

TEST(KeyboardFocus, TabAndShiftTabWalkTheListsAndTheSearchBoxOnly) {
  struct Case {
    const char* name;
    bool dualPane;
    std::vector<Stop> forward;  // from the sidebar, Tab after Tab, back to the sidebar
  };
  const Case cases[] = {
      {"one pane", false, {address, leftList, search, sidebar}},
      {"two panes", true, {leftAddress, leftList, leftSearch, rightAddress, rightList, rightSearch, sidebar}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TabWindow tab({1200, 800});
    ASSERT_TRUE(tab.show());
    QApplication::setActiveWindow(tab.window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(tab.window()));
    if (c.dualPane) tab.root()->toggleDualPaneMode();
    ASSERT_TRUE(tab.settle());

    std::vector<Stop> all = c.forward;
    sidebar.widget(tab)->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == sidebar.widget(tab); }));
    // (An address bar's field takes the keyboard as soon as it has opened.)
    for (const Stop& expected : c.forward) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      test::waitUntil([&] { return focusedName(tab, all) == expected.name; }, 1000);
      EXPECT_EQ(focusedName(tab, all), expected.name);
    }
    // Shift+Tab walks the same stops backwards.
    for (auto it = c.forward.rbegin() + 1; it != c.forward.rend(); ++it) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
      test::waitUntil([&] { return focusedName(tab, all) == it->name; }, 1000);
      EXPECT_EQ(focusedName(tab, all), it->name);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusedName(tab, all), "sidebar");
  }
}

// A path typed into an address bar and taken with Return opens its folder in the bar's pane, and
// the keyboard goes on in that pane's list, whichever place it came to the bar from.
TEST(KeyboardFocus, APathTypedInAnAddressBarHandsTheKeyboardToTheListOpened) {
  const QString typed = test::privateHome() + QStringLiteral("/Typed");
  test::writeFile(typed + QStringLiteral("/inside.txt"));
  struct Case {
    const char* name;
    bool dualPane;
    Stop from;    // where the keyboard was
    Qt::Key key;  // the key that reaches the address bar from there
    Stop address;
    Stop list;
    bool rightPane;
  };
  const Case cases[] = {
      {"one pane, from the sidebar", false, sidebar, Qt::Key_Tab, address, leftList, false},
      {"one pane, from the list", false, leftList, Qt::Key_Backtab, address, leftList, false},
      {"two panes, the left bar from the sidebar", true, sidebar, Qt::Key_Tab, leftAddress, leftList, false},
      {"two panes, the right bar from the right list", true, rightList, Qt::Key_Backtab, rightAddress, rightList, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TabWindow tab({1200, 800});
    ASSERT_TRUE(tab.show());
    QApplication::setActiveWindow(tab.window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(tab.window()));
    // (The mode a tab starts in is the one the last tab left.)
    if (tab.root()->toolbarState()->isDualPaneActive() != c.dualPane) tab.root()->toggleDualPaneMode();
    ASSERT_TRUE(tab.settle());
    const std::vector<Stop> all = {sidebar,    leftList,     rightList,   address, leftAddress,
                                   leftSearch, rightAddress, rightSearch, search};

    c.from.widget(tab)->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == c.from.widget(tab); }));
    QTest::keyClick(QApplication::focusWidget(), c.key, c.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    ASSERT_TRUE(test::waitUntil([&] { return focusedName(tab, all) == c.address.name; }, 1000))
        << focusedName(tab, all);
    auto* field = static_cast<QLineEdit*>(QApplication::focusWidget());
    field->selectAll();
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, Qt::Key_Return);

    DetailViewController* pane = c.rightPane ? tab.right() : tab.left();
    ASSERT_TRUE(test::waitUntil([&] { return pane->currentFolder() && pane->currentFolder()->url.path() == typed; }));
    EXPECT_EQ(focusedName(tab, all), c.list.name);
  }
}

// While a search runs, the filter bar below the box is reached from it with Tab: each picker in
// the bar's order, then on to the sidebar; Shift+Tab comes back the same way.
TEST(KeyboardFocus, WhileSearchingTabWalksTheFilterBarAfterTheSearchBox) {
  TabWindow tab({1200, 800});
  ASSERT_TRUE(tab.show());
  QApplication::setActiveWindow(tab.window());
  ASSERT_TRUE(QTest::qWaitForWindowActive(tab.window()));
  QLineEdit* field = tab.root()->globalHeader()->searchField();
  field->setFocus(Qt::OtherFocusReason);
  QTest::keyClicks(field, QStringLiteral("a"));
  ASSERT_TRUE(tab.settle());
  SearchFiltersBarView* bar = tab.root()->filterBar();
  ASSERT_TRUE(bar->isVisible());
  // A filter off its default shows "Reset filters", the bar's last control.
  bar->subdirectoriesBox()->setChecked(false);
  ASSERT_TRUE(tab.settle());
  ASSERT_TRUE(bar->resetButton()->isVisible());

  // A segmented picker is one stop, at its chosen segment; the arrow keys move within it.
  std::vector<Stop> forward;
  forward.push_back({"In", [](TabWindow& t) { return t.root()->filterBar()->searchInGroup()->button(0); }});
  forward.push_back({"Pattern", [](TabWindow& t) { return t.root()->filterBar()->patternGroup()->button(0); }});
  forward.push_back({"Subdirectories", [](TabWindow& t) { return t.root()->filterBar()->subdirectoriesBox(); }});
  forward.push_back({"Modified", [](TabWindow& t) { return t.root()->filterBar()->datePicker(); }});
  forward.push_back({"Size", [](TabWindow& t) { return t.root()->filterBar()->sizePicker(); }});
  forward.push_back({"Reset filters", [](TabWindow& t) { return t.root()->filterBar()->resetButton(); }});
  forward.push_back(sidebar);
  std::vector<Stop> all = forward;
  all.push_back(search);
  all.push_back(leftList);

  ASSERT_EQ(QApplication::focusWidget(), field);
  for (const Stop& expected : forward) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focusedName(tab, all), expected.name);
  }
  for (auto it = forward.rbegin() + 1; it != forward.rend(); ++it) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusedName(tab, all), it->name);
  }
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focusedName(tab, all), "search box");

  // The arrow keys choose another segment of the focused picker, as a click does.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(focusedName(tab, all), "In");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
  EXPECT_EQ(bar->searchInGroup()->selectedSegment(), 1);
}

TEST(KeyboardFocus, NoButtonOfTheBarsTakesTheFocus) {
  TabWindow tab;
  ASSERT_TRUE(tab.show());
  QList<QAbstractButton*> buttons = tab.root()->navigationBar()->findChildren<QAbstractButton*>();
  buttons << tab.root()->globalHeader()->findChildren<QAbstractButton*>();
  ASSERT_GE(buttons.size(), 15);
  for (QAbstractButton* button : buttons) {
    if (!button->isEnabled()) continue;  // the address bar's chevrons are marks, never focused
    const QString name = button->accessibleName().isEmpty() ? button->toolTip() : button->accessibleName();
    EXPECT_EQ(button->focusPolicy() & Qt::TabFocus, 0)
        << button->metaObject()->className() << " '" << name.toStdString() << "' in "
        << (button->parentWidget() ? button->parentWidget()->metaObject()->className() : "");
  }
}

// What AT-SPI hands to a screen reader: every control of the bars has a name and a button role.
TEST(KeyboardFocus, EveryControlOfTheBarsHasANameAndARoleForAssistiveTools) {
  TabWindow tab({1440, 800});
  ASSERT_TRUE(tab.show());
  QList<QAbstractButton*> buttons = tab.root()->navigationBar()->findChildren<QAbstractButton*>();
  buttons << tab.root()->globalHeader()->findChildren<QAbstractButton*>();
  int checked = 0;
  for (QAbstractButton* button : buttons) {
    if (!button->isVisibleTo(tab.window())) continue;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_TRUE(accessible);
    const QString name = accessible->text(QAccessible::Name);
    EXPECT_FALSE(name.trimmed().isEmpty())
        << button->metaObject()->className() << " tooltip '" << button->toolTip().toStdString() << "' has no name";
    const QAccessible::Role role = accessible->role();
    EXPECT_TRUE(role == QAccessible::Button || role == QAccessible::ButtonMenu || role == QAccessible::CheckBox ||
                role == QAccessible::ButtonDropDown)
        << name.toStdString() << " has role " << int(role);
    ++checked;
  }
  EXPECT_GE(checked, 15);
}

// A screen reader walks the whole window, not only the bars: every shown field, picture, button and
// column header it meets tells what it is (a search field by its name, not only by a placeholder it
// may not read; a decorative symbol is no node at all; no header is called "1").
TEST(KeyboardFocus, EveryShownPartOfTheWindowTellsAScreenReaderWhatItIs) {
  TabWindow tab({1440, 800});
  ASSERT_TRUE(tab.show());
  tab.root()->toggleDualPaneMode();
  ASSERT_TRUE(tab.settle());
  QStringList faults;
  int seen = 0;
  std::function<void(QAccessibleInterface*, QString)> walk = [&](QAccessibleInterface* node, QString path) {
    if (!node || node->state().invisible) return;
    const QAccessible::Role role = node->role();
    const QString name = node->text(QAccessible::Name).trimmed();
    const QString here = path + u'/' + QString::number(int(role)) + u':' + name.left(20);
    static const QList<QAccessible::Role> named = {QAccessible::EditableText, QAccessible::Graphic,
                                                   QAccessible::Button,       QAccessible::CheckBox,
                                                   QAccessible::ColumnHeader, QAccessible::PageTab};
    if (named.contains(role)) {
      ++seen;
      bool number = false;
      name.toInt(&number);
      if (name.isEmpty() || number) faults << here;
    }
    // A list's rows are the lists' own tests' matter; a few are enough to reach its header.
    const int children =
        std::min(node->childCount(),
                 role == QAccessible::Tree || role == QAccessible::Table || role == QAccessible::List ? 12 : 400);
    for (int child = 0; child < children; ++child) walk(node->child(child), here);
  };
  walk(QAccessible::queryAccessibleInterface(tab.window()), QString());
  EXPECT_GE(seen, 20);
  EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

}  // namespace
}  // namespace korvale
