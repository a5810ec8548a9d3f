// A main window made as narrow as it goes, in one pane, two panes and two panes with Quick Look:
// nothing may overlap or be squeezed below the width it needs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPointer>

#include "RootViewControllerTestSupport.h"
#include "app/MainWindow.h"
#include "app/MainWindowViewController.h"
#include "app/NavigationBarLayout.h"
#include "app/ToolbarDropdownButton.h"
#include "browser/DetailViewController.h"
#include "navigation/AddressBarView.h"
#include "navigation/NavigationHeaderView.h"
#include "navigation/PathButton.h"
#include "navigation/SearchBoxView.h"
#include "platform/widgets/SplitView.h"
#include "ui/DynamicBackgroundView.h"

namespace korvale {
namespace {

std::string describe(const QWidget* w) {
  const QString name = w->accessibleName().isEmpty() ? w->toolTip() : w->accessibleName();
  return std::string(w->metaObject()->className()) + " '" + name.toStdString() + "'";
}

// The controls of the navigation bar that show now.
QList<QWidget*> shownControls(QWidget* bar) {
  QList<QWidget*> controls;
  for (QWidget* child : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (child->isVisible() && !child->isWindow()) controls << child;
  return controls;
}

class NarrowWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controller_ = new MainWindowViewController();
    window_ = new MainWindow(controller_);
    window_->setCommands(&commands_.registry, &commands_.paneActions);
    window_->resize(1440, 900);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  }
  void TearDown() override { delete window_.data(); }

  // Makes the window as narrow as it may be and lets the tab settle there.
  void narrowest() {
    // As a user drags the edge: the window's minimum is the one the tab's layout asks for by then
    // (showing a pane raises it through a posted layout request).
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      window_->resize(1, 900);
      QApplication::processEvents();
    }
    ASSERT_TRUE(test::waitUntil([&] { return !tab()->isAnimatingTopBars(); }));
    const auto* split = tab()->mainSplitVC();
    ASSERT_TRUE(test::waitUntil(
        [&] { return !split->splitView()->isAnimating() && !split->dualPaneSplitVC()->isAnimating(); }));
    QApplication::processEvents();
  }

  RootViewController* tab() const { return controller_->activeTab(); }

  // Turns two panes and Quick Look on or off and waits until the tab has settled, as a user sees it.
  void show(bool dualPane, bool quickLook) {
    RootViewController* root = tab();
    if (root->toolbarState()->isDualPaneActive() != dualPane) root->toggleDualPaneMode();
    if (root->toolbarState()->isQuicklookActive() != quickLook) root->toggleQuicklookPane();
    SplitViewItem* item = root->mainSplitVC()->quicklookSplitItem();
    ASSERT_TRUE(test::waitUntil([&] { return item->minimumThickness() == 190; }));
    const auto* split = root->mainSplitVC();
    ASSERT_TRUE(test::waitUntil(
        [&] { return !split->splitView()->isAnimating() && !split->dualPaneSplitVC()->isAnimating(); }));
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QApplication::processEvents();
    }
  }

  test::TabCommands commands_;  // outlives the window, whose menus and buttons hold its actions
  QPointer<MainWindow> window_;
  MainWindowViewController* controller_ = nullptr;
};

TEST_F(NarrowWindowTest, AtTheMinimumWidthNothingOverlapsAndEveryPaneKeepsItsMinimum) {
  struct Case {
    const char* name;
    bool dualPane;
    bool quickLook;
  };
  const Case cases[] = {
      {"one pane", false, false}, {"two panes", true, false}, {"two panes and Quick Look", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RootViewController* root = tab();
    ToolbarState* state = root->toolbarState();
    if (state->isDualPaneActive() != c.dualPane) root->toggleDualPaneMode();
    if (state->isQuicklookActive() != c.quickLook) root->toggleQuicklookPane();
    // Quick Look holds a narrower minimum for a moment after it opens; the settled one counts.
    SplitViewItem* quickLook = root->mainSplitVC()->quicklookSplitItem();
    ASSERT_TRUE(test::waitUntil([&] { return quickLook->minimumThickness() == 190; }));
    narrowest();
    EXPECT_GE(controller_->width(), MainWindow::contentMinimumSize.width());

    // The navigation bar: every shown control inside the bar, none over another.
    QWidget* bar = root->navigationBar();
    const QList<QWidget*> controls = shownControls(bar);
    ASSERT_GE(controls.size(), 8);
    for (qsizetype i = 0; i < controls.size(); ++i) {
      const QRect a = controls[i]->geometry();
      EXPECT_TRUE(bar->rect().contains(a)) << describe(controls[i]) << " leaves the bar";
      for (qsizetype j = i + 1; j < controls.size(); ++j)
        EXPECT_FALSE(a.intersects(controls[j]->geometry()))
            << describe(controls[i]) << " overlaps " << describe(controls[j]);
    }

    // The split: each shown item at least its minimum, side by side inside the tab.
    MainSplitViewController* split = root->mainSplitVC();
    struct Area {
      const char* name;
      QWidget* widget;
      int minimum;
    };
    // With all four shown the window's minimum has no room for every minimum: the side columns
    // give way, the panes keep theirs.
    const bool crowded = c.dualPane && c.quickLook;
    EXPECT_EQ(controller_->width(), MainWindow::contentMinimumSize.width()) << "the window widened itself";
    std::vector<Area> areas = {
        {"sidebar", split->sidebarVC(), crowded ? MainSplitViewController::kSidebarLeastWidth : 150},
        {"left pane", split->leftDetailVC(), 200}};
    if (c.dualPane) areas.push_back({"right pane", split->rightDetailVC(), 200});
    if (c.quickLook)
      areas.push_back(
          {"Quick Look", split->quicklookVC(), crowded ? MainSplitViewController::kQuicklookLeastWidth : 190});
    int previousRight = -1;
    for (const Area& area : areas) {
      ASSERT_TRUE(area.widget->isVisible()) << area.name;
      const QRect r(area.widget->mapTo(root, QPoint(0, 0)), area.widget->size());
      EXPECT_GE(r.width(), area.minimum) << area.name;
      EXPECT_GT(r.left(), previousRight) << area.name << " starts inside its neighbour";
      EXPECT_LE(r.right(), root->width() - 1) << area.name << " runs out of the window";
      previousRight = r.right();
    }
  }
}

// Controls shrink, and the window keeps the size the user gave it: at 700 px and at its minimum,
// turning two panes and Quick Look on and off never widens it, and each pane's header keeps its
// search box and enough of the path to read the folder's name.
TEST_F(NarrowWindowTest, ANarrowWindowKeepsItsWidthAndEveryHeaderItsSearchBoxAndPath) {
  const QString documents = QDir::homePath() + "/Documents";
  ASSERT_TRUE(QDir().mkpath(documents));
  RootViewController* root = tab();
  MainSplitViewController* split = root->mainSplitVC();
  for (DetailViewController* pane : {split->leftDetailVC(), split->rightDetailVC()})
    pane->navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(documents)), false);

  struct Layout {
    bool dualPane;
    bool quickLook;
  };
  const Layout layouts[] = {{true, false}, {true, true}, {false, true}, {false, false}, {true, true}, {true, false}};
  struct Size {
    const char* name;
    int width;  // of the window's content; 0: its minimum
  };
  for (const Size size : {Size{"700 px", 700}, Size{"the minimum", 0}}) {
    SCOPED_TRACE(size.name);
    show(false, false);
    if (size.width > 0)
      window_->setContentSize({size.width, 600});
    else
      narrowest();
    QApplication::processEvents();
    const int width = controller_->width();
    ASSERT_EQ(width, size.width > 0 ? size.width : MainWindow::contentMinimumSize.width());
    for (const Layout& layout : layouts) {
      SCOPED_TRACE(std::string(layout.dualPane ? "two panes" : "one pane") + (layout.quickLook ? ", Quick Look" : ""));
      show(layout.dualPane, layout.quickLook);
      EXPECT_EQ(controller_->width(), width);

      std::vector<DetailViewController*> panes = {split->leftDetailVC()};
      if (layout.dualPane) panes.push_back(split->rightDetailVC());
      for (DetailViewController* pane : panes) {
        SCOPED_TRACE(pane == split->leftDetailVC() ? "left pane" : "right pane");
        // A single pane's search is the tab's own box; two panes each have theirs.
        NavigationHeaderView* header = layout.dualPane ? pane->localHeader() : root->globalHeader();
        ASSERT_TRUE(header->isVisible());
        SearchBoxView* box = header->searchBox();
        AddressBarView* bar = header->pathAddressBar();
        EXPECT_TRUE(box->isVisible());
        EXPECT_GE(box->width(), NavigationHeaderView::kLeastSearchWidth);
        EXPECT_TRUE(header->rect().contains(box->geometry())) << "the search box leaves its header";
        EXPECT_TRUE(header->rect().contains(bar->geometry())) << "the address bar leaves its header";
        EXPECT_FALSE(bar->geometry().intersects(box->geometry()));
        // The header itself inside its pane (a pane's header) or the tab.
        const QRect inWindow(header->mapTo(window_, QPoint(0, 0)), header->size());
        EXPECT_LE(inWindow.right(), window_->width() - 1);
        // The folder's name: whole where the pane is wider than its minimum, never cut to its
        // first and last two letters.
        ASSERT_FALSE(bar->pathButtons().isEmpty());
        const QString shown = bar->pathButtons().last()->text();
        const bool roomy = pane->width() > 220 || !layout.dualPane;
        if (roomy)
          EXPECT_GE(shown.size(), 8) << shown.toStdString();
        else
          EXPECT_GE(shown.size(), 3) << shown.toStdString();
      }
    }
  }
}

// The bar gives way in its order: first the gaps, then the titles of the pull-downs, and only then
// do controls move into the overflow, which offers them with their own names.
TEST_F(NarrowWindowTest, TheBarGivesWaySpacingThenTitlesThenTheLeastUsedControls) {
  RootViewController* root = tab();
  auto* layout = qobject_cast<NavigationBarLayout*>(root->navigationBar()->layout());
  ASSERT_TRUE(layout);
  QList<ToolbarDropdownButton*> pullDowns;
  for (auto* d : root->navigationBar()->findChildren<ToolbarDropdownButton*>())
    if (!d->title().isEmpty()) pullDowns << d;
  ASSERT_EQ(pullDowns.size(), 3);

  struct Case {
    int barWidth;
    NavigationBarLayout::Step step;
    bool titles;
  };
  const Case cases[] = {
      {1440, NavigationBarLayout::Step::natural, true},
      {740, NavigationBarLayout::Step::tightGaps, true},
      {650, NavigationBarLayout::Step::noTitles, false},
      {420, NavigationBarLayout::Step::overflow, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.barWidth);
    // The bar alone is made this narrow (the window's own minimum stops short of the last step).
    root->navigationBar()->resize(c.barWidth, RootViewController::kNavigationBarHeight);
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_EQ(root->navigationBar()->width(), c.barWidth);
    EXPECT_EQ(layout->step(), c.step);
    for (auto* d : pullDowns) EXPECT_EQ(d->showsTitle(), c.titles) << d->title().toStdString();
    EXPECT_EQ(!layout->overflowedWidgets().isEmpty(), c.step == NavigationBarLayout::Step::overflow);
  }

  // At 420 the overflow holds the least used tools first; its menu names each of them.
  const QList<QWidget*> moved = layout->overflowedWidgets();
  ToolbarDropdownButton* more = nullptr;
  for (auto* d : root->navigationBar()->findChildren<ToolbarDropdownButton*>())
    if (d->title().isEmpty()) more = d;
  ASSERT_TRUE(more);
  EXPECT_TRUE(more->isVisible());
  EXPECT_EQ(more->accessibleName(), "More Tools");
  more->showMenu();
  QStringList entries;
  for (QAction* action : more->menu()->actions()) entries << action->text();
  more->menu()->hide();
  EXPECT_EQ(entries.size(), moved.size());
  EXPECT_EQ(entries, (QStringList{"Paste", "Rename", "Folder Sync", "Folder Snapshot", "Drop Stack",
                                  "Folder Comparison", "Quick Connect", "Show / Hide Transfer Manager"}));
  // An entry does what the hidden control does: Rename, on the active pane's one selected entry.
  DetailViewController* pane = root->mainSplitVC()->activeDetailVC();
  test::writeFile(QDir::homePath() + "/renamed.txt", "r");
  pane->reloadFolder();
  ASSERT_TRUE(test::waitUntil([&] {
    pane->view()->selectItemAtPath(Url::fromLocalFile(QDir::homePath() + "/renamed.txt"));
    return pane->selectedItem() != nullptr;
  }));
  more->showMenu();
  for (QAction* action : more->menu()->actions())
    if (action->text() == "Rename") action->trigger();
  more->menu()->hide();
  ASSERT_EQ(commands_.ran.size(), 1u);
  EXPECT_EQ(commands_.ran.front(), (test::TabCommands::Ran{"renameItem:", pane}));
  for (const QString& entry : entries) EXPECT_FALSE(entry.isEmpty());
}

}  // namespace
}  // namespace korvale
