#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QSignalSpy>
#include <QSplitterHandle>

#include "platform/widgets/SplitView.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;

namespace {

// A widget that asks for a given width, as a real pane would through its content.
class SizedWidget : public QWidget {
 public:
  explicit SizedWidget(int hint) : hint_(hint) {}
  QSize sizeHint() const override { return {hint_, 100}; }
  QSize minimumSizeHint() const override { return {0, 0}; }

 private:
  int hint_;
};

// The shape of a tab: a sidebar and a detail area that hold their size, the content in between
// taking window resizes, the detail area collapsed at first.
struct ThreeItems : ::testing::Test {
  void SetUp() override {
    view = new SplitView(Qt::Horizontal);
    view->setHandleWidth(1);
    sidebar = view->addItem(new SizedWidget(100));
    sidebar->setMinimumThickness(150);
    sidebar->setHoldingPriority(260);
    content = view->addItem(new SizedWidget(100));
    content->setMinimumThickness(200);
    content->setHoldingPriority(200);
    detail = view->addItem(new SizedWidget(400));
    detail->setMinimumThickness(190);
    detail->setHoldingPriority(260);
    detail->setCollapsed(true);
    view->setPosition(220, 0);
    view->resize(800, 400);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
  }
  void TearDown() override { delete view; }

  int width(SplitViewItem* item) const { return view->thickness(item); }
  void settle() {
    ASSERT_TRUE(test::waitUntil([&] { return !view->isAnimating(); }));
  }

  SplitView* view = nullptr;
  SplitViewItem* sidebar = nullptr;
  SplitViewItem* content = nullptr;
  SplitViewItem* detail = nullptr;
};

TEST_F(ThreeItems, DividerPlacedBeforeLayoutAndHigherPrioritiesHoldTheirSizeOnResize) {
  EXPECT_EQ(width(sidebar), 220);
  EXPECT_EQ(width(detail), 0);
  EXPECT_TRUE(detail->widget()->isHidden());
  EXPECT_EQ(width(content), 800 - 220 - 1);

  view->resize(1000, 400);
  QCoreApplication::processEvents();
  EXPECT_EQ(width(sidebar), 220);
  EXPECT_EQ(width(content), 1000 - 220 - 1);
}

TEST_F(ThreeItems, AnimatedExpandAndCollapseMoveOnlyTheLowestPriorityItem) {
  QSignalSpy resized(view, &SplitView::didResizeSubviews);
  QSignalSpy collapsedChanged(detail, &SplitViewItem::collapsedChanged);

  detail->setMaximumThickness(240);
  detail->setCollapsed(false, /*animated=*/true);
  // The state reads the new value at once, while the divider is still on its way.
  EXPECT_FALSE(detail->isCollapsed());
  EXPECT_TRUE(view->isAnimating());
  settle();
  EXPECT_EQ(width(detail), 240);  // its own 400 clamped to the maximum
  EXPECT_EQ(width(sidebar), 220);
  EXPECT_EQ(width(content), 800 - 220 - 240 - 2);
  EXPECT_GT(resized.count(), 1);
  ASSERT_EQ(collapsedChanged.count(), 1);
  EXPECT_EQ(collapsedChanged.at(0).at(0).toBool(), false);

  // Lifting the maximum lets the user widen it past the old bound.
  detail->setMaximumThickness(SplitViewItem::unspecifiedDimension);
  detail->setMinimumThickness(190);
  view->setPosition(500, 1);
  EXPECT_EQ(width(detail), 800 - 500 - 1);

  detail->setCollapsed(true, /*animated=*/true);
  EXPECT_TRUE(detail->isCollapsed());
  settle();
  EXPECT_TRUE(detail->widget()->isHidden());
  EXPECT_EQ(width(sidebar), 220);
  EXPECT_EQ(width(content), 800 - 220 - 1);
  EXPECT_EQ(collapsedChanged.count(), 2);

  // Shown again, it comes back at the size it had when it was collapsed.
  detail->setCollapsed(false, true);
  settle();
  EXPECT_EQ(width(detail), 800 - 500 - 1);
}

TEST_F(ThreeItems, UserCanDragShutOnlyItemsThatAllowIt) {
  QSplitterHandle* handle = view->handle(1);  // between sidebar and content
  auto drag = [&](QSplitterHandle* h, int dx) {
    const QPoint start(h->width() / 2, h->height() / 2);
    QTest::mousePress(h, Qt::LeftButton, {}, start);
    QTest::mouseMove(h, start + QPoint(dx, 0));
    QTest::mouseRelease(h, Qt::LeftButton, {}, start + QPoint(dx, 0));
  };
  drag(handle, -400);
  EXPECT_EQ(width(sidebar), 150);  // stops at its minimum
  EXPECT_FALSE(sidebar->isCollapsed());

  sidebar->setCanCollapse(true);
  QSignalSpy collapsedChanged(sidebar, &SplitViewItem::collapsedChanged);
  drag(view->handle(1), -400);
  EXPECT_EQ(width(sidebar), 0);
  EXPECT_TRUE(sidebar->isCollapsed());
  EXPECT_EQ(collapsedChanged.count(), 1);
}

// A view narrower than its shown items' minimums: the items given a least thickness give way, each
// in proportion to its room, the others keep their minimum, and all take their minimums back as
// the view widens. The view asks its window only for the least thicknesses, so a window is never
// widened by an item being shown.
TEST(SplitView, ItemsWithALeastThicknessGiveWayInANarrowViewAndTakeTheirMinimumBack) {
  // Inside a window, as in a tab (a splitter that is a window of its own keeps its items' minimums).
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new SplitView(Qt::Horizontal);
  view->setHandleWidth(1);
  layout->addWidget(view);
  SplitViewItem* sidebar = view->addItem(new SizedWidget(100));
  sidebar->setMinimumThickness(150);
  sidebar->setLeastThickness(100);  // room 50
  sidebar->setHoldingPriority(260);
  SplitViewItem* content = view->addItem(new SizedWidget(100));
  content->setMinimumThickness(200);
  content->setHoldingPriority(200);
  SplitViewItem* detail = view->addItem(new SizedWidget(190));
  detail->setMinimumThickness(190);
  detail->setLeastThickness(140);  // room 50
  detail->setHoldingPriority(260);
  view->setPosition(220, 0);
  window.resize(800, 400);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.minimumSizeHint().width(), 100 + 200 + 140 + 2);
  const auto width = [&](SplitViewItem* item) { return view->thickness(item); };

  // Widths are checked as least values where the view has room (the split of the spare room is
  // the holding priorities' business) and exactly where it has none.
  struct Case {
    int viewWidth;
    int sidebar;
    int content;
    int detail;
    bool exact;
  };
  const Case cases[] = {
      {800, 150, 200, 190, false},  // room for all: nothing gives way
      {542, 150, 200, 190, true},   // exactly the minimums
      {502, 130, 200, 170, true},   // 40 short: 20 each
      {442, 100, 200, 140, true},   // at the least thicknesses
      {700, 150, 200, 190, false},  // wider again: the minimums are back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewWidth);
    window.resize(c.viewWidth, 400);
    QCoreApplication::processEvents();
    ASSERT_EQ(view->width(), c.viewWidth);
    if (c.exact) {
      EXPECT_EQ(width(sidebar), c.sidebar);
      EXPECT_EQ(width(content), c.content);
      EXPECT_EQ(width(detail), c.detail);
    } else {
      EXPECT_GE(width(sidebar), c.sidebar);
      EXPECT_GE(width(content), c.content);
      EXPECT_GE(width(detail), c.detail);
    }
    EXPECT_EQ(width(sidebar) + width(content) + width(detail) + 2, c.viewWidth) << "an item runs out of the view";
  }

  // Hiding one gives the other its minimum back at once.
  window.resize(502, 400);
  QCoreApplication::processEvents();
  detail->setCollapsed(true);
  QCoreApplication::processEvents();
  EXPECT_EQ(sidebar->yieldedThickness(), 0);
  EXPECT_GE(width(sidebar), 150);
}

TEST(SplitView, EqualPrioritiesShareTheSpaceWhenAnItemIsFirstShown) {
  SplitView view(Qt::Horizontal);
  view.setHandleWidth(1);
  auto* left = view.addItem(new SizedWidget(100));
  left->setMinimumThickness(200);
  auto* right = view.addItem(new SizedWidget(100));
  right->setMinimumThickness(200);
  right->setCollapsed(true);
  view.resize(801, 300);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_EQ(view.thickness(left), 801);

  right->setCollapsed(false, true);
  ASSERT_TRUE(test::waitUntil([&] { return !view.isAnimating(); }));
  EXPECT_EQ(view.thickness(left), 400);
  EXPECT_EQ(view.thickness(right), 400);

  // Without animation the change is done when the call returns.
  right->setCollapsed(true, false);
  EXPECT_TRUE(right->widget()->isHidden());
  QCoreApplication::processEvents();
  EXPECT_EQ(view.thickness(left), 801);
}

}  // namespace
