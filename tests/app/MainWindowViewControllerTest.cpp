#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QWindow>

#include "app/AppDelegate.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindow.h"
#include "app/MainWindowViewController.h"
#include "app/RootViewController.h"
#include "app/WindowsTabBarView.h"
#include "app/WindowsTabItemView.h"
#include "browser/DetailViewController.h"
#include "files/model/FileItem.h"
#include "navigation/NavigationHeaderView.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/Colors.h"

namespace korvale {
namespace {

// Records the windows handed over by detaching, and keeps them as the real delegate does.
class RecordingDelegate : public AppDelegate {
 public:
  void adoptWindow(MainWindow* window) override {
    adopted.push_back(window);
    AppDelegate::adoptWindow(window);
  }
  std::vector<QPointer<MainWindow>> adopted;
};

class MainWindowViewControllerTest : public ::testing::Test {
 protected:
  ~MainWindowViewControllerTest() override {
    for (const QPointer<MainWindow>& w : windows) delete w.data();
    for (const QPointer<MainWindow>& w : delegate.adopted) delete w.data();
  }

  MainWindowViewController* makeWindow(int tabCount = 1) {
    auto* controller = new MainWindowViewController();
    auto* window = new MainWindow(controller);
    // The application delegate adopts the windows of detached tabs, as it does for its own windows.
    QObject::connect(controller, &MainWindowViewController::detachedWindowCreated, &delegate,
                     &AppDelegate::adoptWindow);
    window->resize(900, 650);
    windows.emplace_back(window);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    while (int(controller->tabControllers().size()) < tabCount) controller->addTab();
    return controller;
  }

  // Which tab root views are showing.
  static std::vector<bool> shownTabs(MainWindowViewController* c) {
    std::vector<bool> shown;
    for (RootViewController* tab : c->tabControllers()) shown.push_back(!tab->isHidden());
    return shown;
  }

  static void showFolder(RootViewController* tab, const QString& path) {
    FileItemPtr item = FileItem::fromLocalURL(Url::fromLocalFile(path));
    ASSERT_TRUE(item) << path.toStdString();
    tab->mainSplitVC()->activeDetailVC()->navigateTo(item, false);
  }

  RecordingDelegate delegate;
  std::vector<QPointer<MainWindow>> windows;
};

TEST_F(MainWindowViewControllerTest, ANewWindowShowsOneTabUnderA36PointStrip) {
  MainWindowViewController* c = makeWindow();
  ASSERT_EQ(c->tabControllers().size(), 1u);
  EXPECT_EQ(c->activeIndex(), 0);
  EXPECT_EQ(c->tabBar()->tabItemViews().size(), 1u);
  EXPECT_EQ(c->tabBar()->height(), 36);
  EXPECT_EQ(c->tabBar()->geometry().top(), 0);
  // The content runs from under the strip to 4 points above the bottom.
  const QRect content = c->contentContainer()->geometry();
  EXPECT_EQ(content.top(), 36);
  EXPECT_EQ(content.bottom() + 1, c->height() - 4);
  EXPECT_EQ(c->tabControllers()[0]->geometry(), c->contentContainer()->rect());
  EXPECT_EQ(c->appTitleLabel()->text(), "Korvale");
  EXPECT_EQ(QFontInfo(c->appTitleLabel()->font()).pixelSize(), 12);

  MainWindowViewController skipping(true);
  EXPECT_TRUE(skipping.tabControllers().empty());
}

// A frame saved where the screen was larger: on this smaller one the window opens shrunk and moved
// into the screen's free area, with room for its title bar, so that nothing of it (the transfer bar
// at its bottom) is out of reach. A frame that fits is kept as it was.
TEST_F(MainWindowViewControllerTest, ARestoredFrameFitsTheScreenItOpensOn) {
  const struct {
    const char* name;
    QRect saved;
  } cases[] = {
      {"larger than the screen", {40, 30, 1400, 1000}},
      {"beyond the right and bottom edges", {500, 400, 700, 500}},
      {"above and left of the screen", {-300, -200, 700, 500}},
      {"inside", {50, 60, 700, 480}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget saved;
    saved.setGeometry(c.saved);
    UserDefaults::standard().setData(QStringLiteral("TestWindowFrame"), saved.saveGeometry());
    auto* window = new MainWindow(new MainWindowViewController());
    windows.emplace_back(window);
    window->setFrameAutosaveName(QStringLiteral("TestWindowFrame"));
    const QRect available = window->screen()->availableGeometry();
    ASSERT_FALSE(available.contains(QRect(40, 30, 1400, 1000)));
    const QRect free =
        available.adjusted(0, window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window), 0, 0);
    const QRect restored = window->geometry();
    EXPECT_TRUE(free.contains(restored)) << restored.x() << "," << restored.y() << " " << restored.width() << "x"
                                         << restored.height();
    if (free.contains(c.saved)) {
      EXPECT_EQ(restored, c.saved);
    }
    if (c.saved.width() > free.width()) {
      EXPECT_EQ(restored.size(), free.size());
    }
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->size(), restored.size());  // the content's layout asks for no more
    delete window;
  }
}

TEST_F(MainWindowViewControllerTest, ClosingATabShowsTheTabThatTookItsPlaceOrTheNewLastOne) {
  struct Case {
    const char* name;
    int shown;
    int closed;
    std::vector<int> remaining;  // original positions of the tabs left
    int nowShown;                // original position of the tab shown afterwards
  };
  const Case cases[] = {
      {"close C while A is shown", 0, 2, {0, 1, 3}, 3},
      {"close the last tab D while A is shown", 0, 3, {0, 1, 2}, 2},
      {"close the shown tab B", 1, 1, {0, 2, 3}, 2},
      {"close the first tab while D is shown", 3, 0, {1, 2, 3}, 1},
  };
  for (const Case& c : cases) {
    MainWindowViewController* w = makeWindow(4);
    const std::vector<RootViewController*> original = w->tabControllers();
    w->selectTab(c.shown);
    w->closeTab(c.closed);
    std::vector<RootViewController*> expected;
    for (int i : c.remaining) expected.push_back(original[size_t(i)]);
    EXPECT_EQ(w->tabControllers(), expected) << c.name;
    ASSERT_NE(w->activeTab(), nullptr);
    EXPECT_EQ(w->activeTab(), original[size_t(c.nowShown)]) << c.name;
    std::vector<bool> shown(expected.size(), false);
    shown[size_t(w->activeIndex())] = true;
    EXPECT_EQ(shownTabs(w), shown) << c.name;
    EXPECT_EQ(w->tabBar()->tabItemViews().size(), expected.size()) << c.name;
    EXPECT_TRUE(w->tabBar()->tabItemViews()[size_t(w->activeIndex())]->isActive()) << c.name;
  }
}

TEST_F(MainWindowViewControllerTest, ClosingTheOnlyTabClosesTheWindowAndTheApplicationGoesOn) {
  MainWindowViewController* c = makeWindow();
  QPointer<MainWindow> window = windows.back();
  bool quitRequested = false;
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { quitRequested = true; });
  c->closeTab(0);
  EXPECT_TRUE(test::waitUntil([&] { return window.isNull() || !window->isVisible(); }));
  EXPECT_FALSE(quitRequested);
}

TEST_F(MainWindowViewControllerTest, SelectingIgnoresIndicesOutsideTheList) {
  MainWindowViewController* c = makeWindow(2);
  c->selectTab(0);
  c->selectTab(2);
  c->selectTab(-1);
  EXPECT_EQ(c->activeIndex(), 0);
  EXPECT_EQ(shownTabs(c), (std::vector<bool>{true, false}));
}

TEST_F(MainWindowViewControllerTest, DetachingTheOnlyTabChangesNothing) {
  MainWindowViewController* c = makeWindow();
  RootViewController* tab = c->tabControllers()[0];
  c->detachTab(0, QPoint(300, 300));
  c->detachTab(5, QPoint(300, 300));
  EXPECT_EQ(c->tabControllers(), std::vector<RootViewController*>{tab});
  EXPECT_TRUE(delegate.adopted.empty());
}

TEST_F(MainWindowViewControllerTest, DraggingATabDownOpensItAloneInANewWindowAtThePointer) {
  MainWindowViewController* c = makeWindow(3);
  const std::vector<RootViewController*> original = c->tabControllers();
  showFolder(original[1], test::privateHome());
  c->selectTab(0);

  // Press on the middle tab and drag it down out of the strip.
  QWindow* handle = windows.back()->windowHandle();
  WindowsTabItemView* item = c->tabBar()->tabItemViews()[1];
  const QPoint start = item->mapTo(windows.back(), item->rect().center());
  QTest::mousePress(handle, Qt::LeftButton, {}, start);
  QTest::mouseMove(handle, start + QPoint(0, 10));
  QTest::mouseMove(handle, start + QPoint(0, 60));
  QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(0, 60));

  ASSERT_EQ(delegate.adopted.size(), 1u);
  MainWindow* detached = delegate.adopted[0];
  ASSERT_TRUE(detached);
  MainWindowViewController* other = detached->contentViewController();
  // Exactly the dragged tab, no home tab besides it; it keeps its folder.
  EXPECT_EQ(other->tabControllers(), std::vector<RootViewController*>{original[1]});
  EXPECT_EQ(original[1]->parentWidget(), other->contentContainer());
  EXPECT_FALSE(original[1]->isHidden());
  EXPECT_EQ(other->tabBar()->tabItemViews()[0]->title(), QFileInfo(test::privateHome()).fileName());
  EXPECT_EQ(detached->windowTitle(), QFileInfo(test::privateHome()).fileName());
  EXPECT_TRUE(detached->isVisible());
  EXPECT_GE(other->minimumWidth(), 650);
  EXPECT_GE(other->minimumHeight(), 420);

  // This window lost it and shows the tab that moved into its place.
  EXPECT_EQ(c->tabControllers(), (std::vector<RootViewController*>{original[0], original[2]}));
  EXPECT_EQ(c->activeTab(), original[2]);

  // Placed at the pointer as far as the screen lets it: this screen, 800 wide, is too narrow for the
  // window's 900, which is made as wide as the screen, its borders beyond the edges, and its title
  // bar on the screen. (Under a window manager on a larger screen, WindowsFitTest sees the window
  // placed at the pointer.)
  const QPoint pointer = windows.back()->mapToGlobal(start + QPoint(0, 60));
  QScreen* screen =
      QGuiApplication::screenAt(pointer) ? QGuiApplication::screenAt(pointer) : QGuiApplication::primaryScreen();
  const QRect available = screen->availableGeometry();
  const QRect inner = detached->geometry();
  EXPECT_TRUE(available.adjusted(-4, 0, 4, 4).contains(inner))
      << inner.x() << "," << inner.y() << " " << inner.width() << "x" << inner.height();
  EXPECT_EQ(inner.width(), available.width());
  EXPECT_GE(detached->frameGeometry().top(), available.top());
}

// The pointer and the window origin in the examples are in bottom-left coordinates with y up; Qt's
// global coordinates have their origin at the top left of the primary screen with y down.
TEST(DetachedWindowPlacementTest, KeepsThe900By650WindowInsideTheAvailableArea) {
  struct Screen {
    int height;       // full height of the primary screen, the flip line between the two systems
    QRect visibleUp;  // visible frame, y up
  };
  struct Case {
    QPoint pointerUp;
    QPoint originUp;  // lower-left corner of the window
  };
  const Screen screens[] = {
      {875, {0, 0, 1440, 875}},
      {900, {0, 0, 1440, 875}},     // a 25-point bar along the top
      {1000, {30, 40, 1440, 875}},  // bars along the bottom, the top and the left
  };
  const Case cases[] = {
      {{500, 700}, {392, 96}},
      {{1400, 850}, {540, 225}},
      {{50, 300}, {0, 0}},
  };
  for (const Screen& s : screens) {
    const QRect available(s.visibleUp.x(), s.height - (s.visibleUp.y() + s.visibleUp.height()), s.visibleUp.width(),
                          s.visibleUp.height());
    for (const Case& c : cases) {
      // The examples are stated for a visible frame at 0, 0; move them along with the frame.
      const QPoint pointerUp = c.pointerUp + s.visibleUp.topLeft();
      const QPoint pointer(pointerUp.x(), s.height - pointerUp.y());
      const QPoint expectedUp = c.originUp + s.visibleUp.topLeft();
      const QPoint expectedTopLeft(expectedUp.x(), s.height - (expectedUp.y() + 650));
      EXPECT_EQ(MainWindowViewController::detachedWindowTopLeft(pointer, available), expectedTopLeft)
          << "screen height " << s.height << ", pointer (" << c.pointerUp.x() << ", " << c.pointerUp.y() << ")";
    }
  }
  // Without a screen the window goes where the pointer puts it.
  EXPECT_EQ(MainWindowViewController::detachedWindowTopLeft(QPoint(500, 175), std::nullopt), QPoint(392, 129));
  // On a screen too small for the window its left and bottom edges win.
  EXPECT_EQ(MainWindowViewController::detachedWindowTopLeft(QPoint(400, 300), QRect(100, 50, 800, 600)),
            QPoint(100, 0));
}

TEST_F(MainWindowViewControllerTest, TitlesAndWindowTitleFollowTheActivePaneFolder) {
  MainWindowViewController* c = makeWindow(2);
  const QString docs = test::privateHome() + "/Documents";
  QDir().mkpath(docs);
  showFolder(c->tabControllers()[0], docs);
  // A tab whose pane shows nothing is called "Korvale" and wears the home icon.
  c->tabControllers()[1]->mainSplitVC()->activeDetailVC()->navigateTo(nullptr, false);
  c->selectTab(0);
  ASSERT_EQ(c->tabBar()->tabItemViews().size(), 2u);
  EXPECT_EQ(c->tabBar()->tabItemViews()[0]->title(), "Documents");
  EXPECT_EQ(c->tabBar()->tabItemViews()[1]->title(), "Korvale");
  const auto image = [](const QIcon& icon) { return icon.pixmap(19, 19).toImage(); };
  EXPECT_EQ(image(c->tabBar()->tabItemViews()[0]->icon()),
            image(MainWindowViewController::tabIcon(Url::fromLocalFile(docs))));
  EXPECT_EQ(image(c->tabBar()->tabItemViews()[1]->icon()),
            image(MainWindowViewController::tabIcon(Url::fromLocalFile(test::privateHome()))));
  QWidget* window = c->window();
  EXPECT_EQ(window->windowTitle(), "Documents");
  EXPECT_EQ(window->windowFilePath(), QFileInfo(docs).absoluteFilePath());

  c->selectTab(1);
  EXPECT_EQ(window->windowTitle(), "Korvale");
  EXPECT_EQ(window->windowFilePath(), QFileInfo(docs).absoluteFilePath());  // left as it was
}

TEST_F(MainWindowViewControllerTest, AddTabOpensTheFolderInBothPanesOrItsDefaultWhenNoItemResults) {
  MainWindowViewController* c = makeWindow();
  const QString music = test::privateHome() + "/Music";
  QDir().mkpath(music);
  c->addTab(Url::fromLocalFile(music));
  ASSERT_EQ(c->tabControllers().size(), 2u);
  EXPECT_EQ(c->activeIndex(), 1);
  MainSplitViewController* split = c->tabControllers()[1]->mainSplitVC();
  ASSERT_TRUE(split->leftDetailVC()->currentFolder());
  ASSERT_TRUE(split->rightDetailVC()->currentFolder());
  EXPECT_EQ(split->leftDetailVC()->currentFolder()->url.path(), music);
  EXPECT_EQ(split->rightDetailVC()->currentFolder()->url.path(), music);
  EXPECT_EQ(c->tabBar()->tabItemViews()[1]->title(), "Music");

  // A folder that no longer exists yields no item: the tab opens where a new tab opens.
  c->addTab(Url::fromLocalFile(test::privateHome() + "/gone"));
  ASSERT_EQ(c->tabControllers().size(), 3u);
  const FileItemPtr shown = c->tabControllers()[2]->mainSplitVC()->leftDetailVC()->currentFolder();
  const FileItemPtr plain = c->tabControllers()[0]->mainSplitVC()->leftDetailVC()->currentFolder();
  EXPECT_EQ(shown ? shown->url : Url(), plain ? plain->url : Url());
}

TEST_F(MainWindowViewControllerTest, SwitchingTabsFocusesTheLeftPaneEvenWhenTheRightOneWasActive) {
  MainWindowViewController* c = makeWindow(2);
  QApplication::setActiveWindow(windows.back());
  ASSERT_TRUE(QTest::qWaitForWindowActive(windows.back()));
  MainSplitViewController* split = c->tabControllers()[0]->mainSplitVC();
  split->setActivePane(split->rightDetailVC());
  // The other tab has the focus now; coming back puts it in the left pane's list.
  c->selectTab(1);
  QWidget* otherList = c->tabControllers()[1]->mainSplitVC()->leftDetailVC()->view()->outlineView();
  EXPECT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == otherList; }));
  c->selectTab(0);
  EXPECT_TRUE(
      test::waitUntil([&] { return QApplication::focusWidget() == split->leftDetailVC()->view()->outlineView(); }));
}

TEST_F(MainWindowViewControllerTest, FindFocusesTheSearchBoxOfTheShownTabOnly) {
  MainWindowViewController* c = makeWindow(2);
  c->selectTab(1);
  QSignalSpy shown(c->tabControllers()[1]->globalHeader()->searchState(), &SearchState::shouldFocusChanged);
  QSignalSpy hidden(c->tabControllers()[0]->globalHeader()->searchState(), &SearchState::shouldFocusChanged);
  c->focusSearchField();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0][0].toBool());
  EXPECT_TRUE(hidden.isEmpty());
}

// With two panes the tab's own header, search box and all, is hidden: Find used to focus that
// hidden box and so did nothing at all.
TEST_F(MainWindowViewControllerTest, FindInDualPaneModeFocusesTheActivePanesSearchBox) {
  MainWindowViewController* c = makeWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(windows.back()));
  RootViewController* tab = c->tabControllers()[0];
  tab->toggleDualPaneMode();
  MainSplitViewController* split = tab->mainSplitVC();
  split->setActivePane(split->rightDetailVC());
  ASSERT_NE(split->rightDetailVC()->localHeader(), nullptr);
  QLineEdit* box = split->rightDetailVC()->localHeader()->searchField();
  ASSERT_TRUE(test::waitUntil([&] { return box->isVisible(); }));
  c->focusSearchField();
  EXPECT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == box; }));

  // Back to one pane, Find goes to the tab's own box again.
  tab->toggleDualPaneMode();
  QLineEdit* own = tab->globalHeader()->searchField();
  ASSERT_TRUE(test::waitUntil([&] { return own->isVisible(); }));
  c->focusSearchField();
  EXPECT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == own; }));
}

TEST_F(MainWindowViewControllerTest, AFolderChangeInATabRefreshesTheStrip) {
  MainWindowViewController* c = makeWindow(2);
  RootViewController* background = c->tabControllers()[0];
  const QString pictures = test::privateHome() + "/Pictures";
  QDir().mkpath(pictures);
  showFolder(background, pictures);
  Q_EMIT background->folderNameDidChange("Pictures");
  EXPECT_EQ(c->tabBar()->tabItemViews()[0]->title(), "Pictures");
  EXPECT_EQ(c->activeIndex(), 1);
}

TEST(TabIconTest, PicksTheSymbolAndColourByTheResolvedFolder) {
  const QString home = test::privateHome();
  for (const char* folder : {"Downloads", "Library/Mobile Documents/Shared/Notes", "Desktop"})
    QDir().mkpath(home + "/" + folder);
  QFile::link(home + "/Downloads", home + "/dl-link");
  const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash";
  QDir().mkpath(trash + "/files");
  QDir().mkpath(home + "2");  // a sibling whose name begins with the home's name
  struct Case {
    QString path;
    const char* symbol;
    QColor color;
  };
  const Case cases[] = {
      {home + "/dl-link", "arrow.down.circle.fill", systemColor(SystemColor::green)},
      {home + "/Downloads", "arrow.down.circle.fill", systemColor(SystemColor::green)},
      {home + "/Desktop", "desktopcomputer", systemColor(SystemColor::teal)},
      {home + "/Documents", "doc.text.fill", systemColor(SystemColor::blue)},  // not created
      {home, "house.fill", systemColor(SystemColor::indigo)},
      {home + "/Library", "folder.fill", folderSymbolColor()},
      {trash, "trash.fill", systemColor(SystemColor::red)},
      // What the sidebar's Trash shows.
      {trash + "/files", "trash.fill", systemColor(SystemColor::red)},
      {home + "/Library/Mobile Documents/Shared/Notes", "icloud.fill", systemColor(SystemColor::blue)},
      {"/private/var", "folder.fill", folderSymbolColor()},
      {"/", "externaldrive.fill", systemColor(SystemColor::gray)},
      {"/usr/share", "externaldrive.fill", systemColor(SystemColor::gray)},
      {home + "2", "externaldrive.fill", systemColor(SystemColor::gray)},
  };
  for (const Case& c : cases) {
    const auto chosen = MainWindowViewController::tabSymbol(Url::fromLocalFile(c.path));
    EXPECT_EQ(chosen.symbol, c.symbol) << c.path.toStdString();
    EXPECT_EQ(chosen.color, c.color) << c.path.toStdString();
  }
  EXPECT_EQ(folderSymbolColor(), QColor(245, 166, 35));
  // Only the path counts, whatever the scheme.
  EXPECT_EQ(MainWindowViewController::tabSymbol(Url::make("sftp", "example.org", home + "/Downloads")).symbol,
            "arrow.down.circle.fill");
  EXPECT_EQ(MainWindowViewController::tabSymbol(Url::make("gdrive", "Account", "/Work")).symbol, "externaldrive.fill");
}

TEST(TabIconTest, DrawsTheSymbolInItsColourAndFallsBackToTheFolderSymbol) {
  const QImage drawn =
      MainWindowViewController::tabSymbolImage("house.fill", systemColor(SystemColor::indigo)).pixmap(19, 19).toImage();
  ASSERT_FALSE(drawn.isNull());
  int coloured = 0;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) {
      const QColor px = drawn.pixelColor(x, y);
      if (px.alpha() == 255) {
        ++coloured;
        EXPECT_EQ(px.rgb(), systemColor(SystemColor::indigo).rgb());
      }
    }
  EXPECT_GT(coloured, 0);
  const auto image = [](const QIcon& icon) { return icon.pixmap(19, 19).toImage(); };
  EXPECT_EQ(image(MainWindowViewController::tabSymbolImage("no.such.symbol", Qt::red)),
            image(MainWindowViewController::tabSymbolImage("folder.fill", Qt::red)));
}

}  // namespace
}  // namespace korvale
