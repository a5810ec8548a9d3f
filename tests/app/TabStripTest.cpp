#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontInfo>
#include <QPointer>
#include <QWindow>

#include "app/WindowsTabBarView.h"
#include "app/WindowsTabItemView.h"
#include "support/TestSupport.h"
#include "ui/Colors.h"
#include "ui/WidgetText.h"

namespace korvale {
namespace {

TEST(TabStripTest, LaysOutTabsAndTheNewTabButtonByTheStripWidth) {
  struct Case {
    int tabs;
    qreal tabWidth;
    QRectF firstTab;
    QRectF button;
    QRectF hover;
  };
  // A 900 x 36 strip. The tabs hang 3 points below the top edge and reach the bottom edge.
  const Case cases[] = {
      {1, 200, {8, 3, 200, 33}, {212, 2, 32, 32}, {213.5, 3.5, 29, 29}},
      // The button keeps 4 points from the right edge even where it then covers the last tab.
      {5, 178.4, {8, 3, 178.4, 33}, {864, 2, 32, 32}, {865.5, 3.5, 29, 29}},
      // Tabs never get narrower than 70; the last ones run past the edge.
      {15, 70, {8, 3, 70, 33}, {864, 2, 32, 32}, {865.5, 3.5, 29, 29}},
      {0, 0, {}, {8, 2, 32, 32}, {9.5, 3.5, 29, 29}},
  };
  for (const Case& c : cases) {
    const auto g = WindowsTabBarView::geometryFor(QSizeF(900, 36), c.tabs);
    ASSERT_EQ(int(g.tabs.size()), c.tabs);
    for (int i = 0; i < c.tabs; ++i) {
      EXPECT_NEAR(g.tabs[size_t(i)].x(), 8 + i * c.tabWidth, 1e-9) << c.tabs << " tabs, tab " << i;
      EXPECT_NEAR(g.tabs[size_t(i)].width(), c.tabWidth, 1e-9) << c.tabs << " tabs";
    }
    if (c.tabs > 0) {
      EXPECT_EQ(g.tabs.front(), c.firstTab) << c.tabs << " tabs";
    }
    EXPECT_EQ(g.newTabButton, c.button) << c.tabs << " tabs";
    EXPECT_EQ(g.newTabHover, c.hover) << c.tabs << " tabs";
  }
}

// A strip in a shown window, driven through the window as a user's mouse would be. Its owner part
// is played here: selecting rebuilds the items with the new active index, as the window does.
class TabStripHarness {
 public:
  explicit TabStripHarness(int tabCount, int active = 0, int iconCount = -1) {
    host.resize(900, 200);
    strip = new WindowsTabBarView(&host);
    strip->setGeometry(0, 0, 900, 36);
    for (int i = 0; i < tabCount; ++i) titles << QStringLiteral("Tab %1").arg(i);
    for (int i = 0; i < (iconCount < 0 ? tabCount : iconCount); ++i) icons << QIcon(pixmap());
    strip->setTabs(titles, icons, active);
    QObject::connect(strip, &WindowsTabBarView::selectTabRequested, [this](int i) {
      selected.push_back(i);
      strip->setTabs(titles, this->icons, i);
    });
    QObject::connect(strip, &WindowsTabBarView::closeTabRequested, [this](int i) { closed.push_back(i); });
    QObject::connect(strip, &WindowsTabBarView::newTabRequested, [this] { ++newTabs; });
    QObject::connect(strip, &WindowsTabBarView::detachTabRequested,
                     [this](int i, QPoint p) { detached.emplace_back(i, p); });
    host.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
  }

  static QPixmap pixmap() {
    QPixmap p(19, 19);
    p.fill(Qt::red);
    return p;
  }
  QWindow* window() { return host.windowHandle(); }
  QPoint tabCentre(int i) { return strip->tabItemViews()[size_t(i)]->geometry().center(); }
  QPoint closeButtonCentre(int i) {
    WindowsTabItemView* item = strip->tabItemViews()[size_t(i)];
    return item->closeButton()->mapTo(&host, item->closeButton()->rect().center());
  }
  void press(QPoint p) { QTest::mousePress(window(), Qt::LeftButton, {}, p); }
  void move(QPoint p) { QTest::mouseMove(window(), p); }
  void release(QPoint p) { QTest::mouseRelease(window(), Qt::LeftButton, {}, p); }

  QWidget host;
  WindowsTabBarView* strip;
  QStringList titles;
  QList<QIcon> icons;
  std::vector<int> selected;
  std::vector<int> closed;
  std::vector<std::pair<int, QPoint>> detached;
  int newTabs = 0;
};

// A tab's new folder, or another tab chosen, changes what the items show, not the items: a screen
// reader reads the new name, and each item still selects and closes its own tab.
TEST(TabStripTest, TheItemsStayWhileTheTabsKeepTheirNumber) {
  TabStripHarness h(3);
  const std::vector<WindowsTabItemView*> before = h.strip->tabItemViews();
  std::vector<QPointer<WindowsTabItemView>> guarded(before.begin(), before.end());
  h.titles[1] = QStringLiteral("Documents");
  h.strip->setTabs(h.titles, h.icons, 1);
  EXPECT_EQ(h.strip->tabItemViews(), before);
  QStringList shown;
  for (WindowsTabItemView* item : h.strip->tabItemViews())
    shown << item->title() + (item->isActive() ? QStringLiteral(" (active)") : QString());
  EXPECT_EQ(shown, (QStringList{"Tab 0", "Documents (active)", "Tab 2"}));
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(before[1]);
  ASSERT_TRUE(node);
  EXPECT_TRUE(node->text(QAccessible::Name).contains(QStringLiteral("Documents")))
      << node->text(QAccessible::Name).toStdString();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (const auto& item : guarded) EXPECT_FALSE(item.isNull());
  h.press(h.tabCentre(2));
  h.release(h.tabCentre(2));
  EXPECT_EQ(h.selected, std::vector<int>{2});
  h.press(h.closeButtonCentre(0));
  h.release(h.closeButtonCentre(0));
  EXPECT_EQ(h.closed, std::vector<int>{0});
  // Another number of tabs: the items are made again for it.
  h.titles.removeLast();
  h.strip->setTabs(h.titles, h.icons, 0);
  EXPECT_EQ(h.strip->tabItemViews().size(), 2u);
}

TEST(TabStripTest, WidgetsSitOnTheLaidOutFramesInWholePixels) {
  TabStripHarness h(5);
  const auto& items = h.strip->tabItemViews();
  // 178.4-wide tabs tile without gaps: 8, 186, 365, 543, 722, and the last ends at 900.
  const int lefts[] = {8, 186, 365, 543, 722};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(items[size_t(i)]->geometry().left(), lefts[i]);
    EXPECT_EQ(items[size_t(i)]->geometry().top(), 3);
    EXPECT_EQ(items[size_t(i)]->height(), 33);
  }
  EXPECT_EQ(items[4]->geometry().right() + 1, 900);
  EXPECT_EQ(h.strip->newTabButton()->geometry(), QRect(864, 2, 32, 32));

  // An item: 19 x 19 icon 8 points in, a 16 x 16 close button 6 points from the right edge.
  EXPECT_EQ(items[0]->iconFrame(), QRect(8, 7, 19, 19));
  EXPECT_EQ(items[0]->closeButton()->geometry(), QRect(178 - 22, 8, 16, 16));
  EXPECT_EQ(items[0]->titleFrame().left(), 33);
  EXPECT_EQ(items[0]->titleFrame().right() + 1, 178 - 22 - 4);
}

TEST(TabStripTest, PressSelectsAndOnlyADragOfMoreThan20PointsDownDetachesOncePerPress) {
  struct Case {
    const char* name;
    QPoint drag;
    bool detaches;
  };
  const Case cases[] = {
      {"15 points down", {0, 15}, false},
      {"20 points down", {0, 20}, false},
      {"21 points down", {0, 21}, true},
      {"sideways", {250, 0}, false},
      {"up", {0, -30}, false},
      {"down and sideways", {60, 25}, true},
  };
  for (const Case& c : cases) {
    TabStripHarness h(3);
    const QPoint start = h.tabCentre(1);
    h.press(start);
    EXPECT_EQ(h.selected, std::vector<int>{1}) << c.name;
    EXPECT_TRUE(h.strip->tabItemViews()[1]->isActive()) << c.name;
    // Move in small steps, as a real drag does, then on well past the threshold.
    const int steps = 5;
    for (int s = 1; s <= steps; ++s) h.move(start + c.drag * s / steps);
    if (c.detaches) {
      ASSERT_EQ(h.detached.size(), 1u) << c.name;
      EXPECT_EQ(h.detached[0].first, 1) << c.name;
      EXPECT_EQ(h.detached[0].second, h.host.mapToGlobal(start + c.drag)) << c.name;
      h.move(start + c.drag + QPoint(0, 80));
      EXPECT_EQ(h.detached.size(), 1u) << c.name << ": a press detaches at most once";
    } else {
      EXPECT_TRUE(h.detached.empty()) << c.name;
    }
    h.release(start + c.drag);
    EXPECT_FALSE(h.strip->isWatchingPress()) << c.name;
    EXPECT_EQ(h.selected, std::vector<int>{1}) << c.name;
  }
}

TEST(TabStripTest, ReleasingEndsTheWatchSoALaterMoveDetachesNothing) {
  TabStripHarness h(2);
  const QPoint start = h.tabCentre(0);
  h.press(start);
  EXPECT_TRUE(h.strip->isWatchingPress());
  h.release(start);
  EXPECT_FALSE(h.strip->isWatchingPress());
  // A new press on the other tab watches that tab only.
  h.press(h.tabCentre(1));
  h.move(h.tabCentre(1) + QPoint(0, 40));
  h.release(h.tabCentre(1) + QPoint(0, 40));
  ASSERT_EQ(h.detached.size(), 1u);
  EXPECT_EQ(h.detached[0].first, 1);
  EXPECT_EQ(h.selected, (std::vector<int>{0, 1}));
}

TEST(TabStripTest, ClosingABackgroundTabDoesNotSelectIt) {
  TabStripHarness h(3, 0);
  QTest::mouseClick(h.window(), Qt::LeftButton, {}, h.closeButtonCentre(2));
  EXPECT_EQ(h.closed, std::vector<int>{2});
  EXPECT_TRUE(h.selected.empty());
  EXPECT_TRUE(h.detached.empty());
}

TEST(TabStripTest, ClickingTheEmptyStripDoesNothingAndPlusAsksForANewTab) {
  TabStripHarness h(2);
  QTest::mouseClick(h.window(), Qt::LeftButton, {}, QPoint(600, 18));
  EXPECT_TRUE(h.selected.empty());
  QTest::mouseClick(h.window(), Qt::LeftButton, {}, h.strip->newTabButton()->geometry().center());
  EXPECT_EQ(h.newTabs, 1);
  EXPECT_TRUE(h.selected.empty());
  EXPECT_EQ(h.strip->newTabButton()->toolTip(), "New Tab (Ctrl+T)");
  EXPECT_EQ(h.strip->newTabButton()->accessibleName(), "New Tab");
  EXPECT_EQ(h.strip->tabItemViews()[0]->closeButton()->accessibleName(), "Close Tab");
}

TEST(TabStripTest, ItemsTakeTitlesIconsAndTheActiveIndexFromTheOwner) {
  TabStripHarness h(2, 1, /*icons=*/1);
  const auto& items = h.strip->tabItemViews();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->title(), "Tab 0");
  EXPECT_EQ(items[1]->title(), "Tab 1");
  EXPECT_TRUE(items[0]->hasIcon());
  EXPECT_FALSE(items[1]->hasIcon());
  EXPECT_FALSE(items[0]->isActive());
  EXPECT_TRUE(items[1]->isActive());
  // The active tab: medium title (as the family draws a medium text), close button at full
  // strength; the inactive one: regular, hidden.
  EXPECT_EQ(items[1]->titleFont().weight(), WidgetText::drawnWeight(items[0]->titleFont(), QFont::Medium));
  // 12 points as the strip measures them: logical pixels, like its 36-point height.
  EXPECT_EQ(QFontInfo(items[1]->titleFont()).pixelSize(), 12);
  EXPECT_EQ(QFontInfo(items[0]->titleFont()).pixelSize(), 12);
  EXPECT_EQ(items[1]->closeButton()->glyphOpacity(), 1);
  EXPECT_EQ(items[0]->titleFont().weight(), QFont::Normal);
  EXPECT_EQ(items[0]->closeButton()->glyphOpacity(), 0);

  // An empty list leaves only the button, at the leading edge.
  h.strip->setTabs({}, {}, 0);
  EXPECT_TRUE(h.strip->tabItemViews().empty());
  EXPECT_EQ(h.strip->newTabButton()->geometry(), QRect(8, 2, 32, 32));
}

TEST(TabStripTest, AScreenReaderReadsEachTabsTitleAndWhichIsActiveAndCanSelectOne) {
  TabStripHarness h(3, 1);
  const auto tab = [&](int i) { return QAccessible::queryAccessibleInterface(h.strip->tabItemViews()[size_t(i)]); };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    QAccessibleInterface* item = tab(i);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->role(), QAccessible::PageTab);
    EXPECT_EQ(item->text(QAccessible::Name), h.titles[i]);
    EXPECT_TRUE(item->state().selectable);
    EXPECT_EQ(item->state().selected, i == 1);
  }
  // Its press selects a tab, as a click does.
  QAccessibleActionInterface* action = tab(2)->actionInterface();
  ASSERT_NE(action, nullptr);
  ASSERT_TRUE(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
  action->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(h.selected, std::vector<int>{2});
  EXPECT_TRUE(tab(2)->state().selected);
  EXPECT_FALSE(tab(1)->state().selected);
}

TEST(TabStripTest, HoverShowsTheInactiveCloseButtonAt70PercentAndTheActiveOneIsLeftAlone) {
  TabStripHarness h(2, 0);
  WindowsTabItemView* inactive = h.strip->tabItemViews()[1];
  WindowsTabItemView* active = h.strip->tabItemViews()[0];
  h.move(QPoint(450, 150));
  h.move(h.tabCentre(1));
  EXPECT_TRUE(test::waitUntil([&] { return inactive->closeButton()->glyphOpacity() == 0.7; }));
  EXPECT_TRUE(test::waitUntil([&] { return inactive->hoverProgress() == 1; }));
  // Over the close button its hover square appears as well.
  h.move(h.closeButtonCentre(1));
  EXPECT_TRUE(test::waitUntil([&] { return inactive->closeButton()->hoverOpacity() == 1; }));
  h.move(QPoint(450, 150));
  EXPECT_TRUE(test::waitUntil(
      [&] { return inactive->closeButton()->glyphOpacity() == 0 && inactive->closeButton()->hoverOpacity() == 0; }));

  h.move(h.tabCentre(0));
  EXPECT_EQ(active->hoverProgress(), 0);
  EXPECT_EQ(active->closeButton()->glyphOpacity(), 1);

  // The "+" button's hover square fades in and out.
  h.move(h.strip->newTabButton()->geometry().center());
  EXPECT_TRUE(test::waitUntil([&] { return h.strip->newTabHoverOpacity() == 1; }));
  h.move(QPoint(450, 150));
  EXPECT_TRUE(test::waitUntil([&] { return h.strip->newTabHoverOpacity() == 0; }));
}

}  // namespace
}  // namespace korvale
