#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QToolButton>
#include <QTreeView>
#include <functional>

#include "RootViewControllerTestSupport.h"
#include "app/RemoteProviderStub.h"
#include "files/seams/CloudTypes.h"
#include "files/seams/RemoteServices.h"
#include "files/search/SearchOptionsState.h"
#include "navigation/PathButton.h"
#include "navigation/SearchFiltersBarView.h"
#include "platform/Keychain.h"
#include "platform/Settings.h"
#include "platform/Trash.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/Alert.h"
#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteProviderManager.h"
#include "remote/servers/RemoteServicesBridge.h"
#include "support/ChildScenario.h"
#include "support/LockedKeyring.h"
#include "sync/FolderSyncProfileStore.h"
#include "sync/FolderSyncToolbarButton.h"
#include "ui/AppTheme.h"
#include "ui/DynamicBackgroundView.h"
#include "ui/HoverButton.h"
#include "ui/SegmentedControl.h"

using namespace korvale;
using korvale::test::TabWindow;
using korvale::test::waitUntil;

namespace {

QString homePath() {
  return QDir::homePath();
}

std::optional<QString> panePath(const DetailViewController* pane) {
  if (!pane->currentFolder()) return std::nullopt;
  return pane->currentFolder()->url.path();
}

void typeInSearchBox(RootViewController* root, const QString& text) {
  QLineEdit* field = root->globalHeader()->searchField();
  field->setFocus();
  QTest::keyClicks(field, text);
}

void eraseSearchBox(RootViewController* root) {
  QLineEdit* field = root->globalHeader()->searchField();
  while (!field->text().isEmpty()) QTest::keyClick(field, Qt::Key_Backspace);
}

TEST(RootViewController, FirstLaunchShowsOnePaneOnTheHomeFolderWithTheTransferBar) {
  TabWindow tab;
  ASSERT_TRUE(tab.show());
  ASSERT_TRUE(tab.settle());
  RootViewController* root = tab.root();

  EXPECT_FALSE(root->toolbarState()->isDualPaneActive());
  EXPECT_FALSE(root->toolbarState()->isQuicklookActive());
  EXPECT_TRUE(root->toolbarState()->isTransferBarEnabled());
  EXPECT_TRUE(tab.split()->rightPaneSplitItem()->isCollapsed());
  EXPECT_TRUE(tab.split()->quicklookSplitItem()->isCollapsed());
  EXPECT_EQ(root->transferStatusBar()->height(), 36);

  // Header 6 below the top, 42 high, inset 16; the navigation bar under the closed filter bar.
  EXPECT_EQ(root->topBarsContainerView()->height(), 94);
  EXPECT_EQ(root->globalHeader()->geometry(), QRect(16, 6, root->width() - 32, 42));
  EXPECT_EQ(tab.topInRoot(root->navigationBar()), 48);
  EXPECT_EQ(root->navigationBar()->height(), 45);
  EXPECT_EQ(tab.topInRoot(root->dividerLine()), 93);
  EXPECT_EQ(tab.topInRoot(tab.split()), 94);
  EXPECT_TRUE(root->middleDividerLine()->isHidden());

  EXPECT_EQ(panePath(tab.left()), homePath());
  EXPECT_EQ(panePath(tab.right()), homePath());
  EXPECT_EQ(tab.split()->activeDetailVC(), tab.left());

  // Once on screen the sidebar selects the home folder, and the list of the folder shown has the
  // keyboard: typed letters find a name there, Delete acts on a file it shows.
  SidebarViewController* sidebar = tab.split()->sidebarVC();
  ASSERT_TRUE(waitUntil([&] { return sidebar->selectedItem() != nullptr; }));
  EXPECT_EQ(sidebar->selectedItem()->url.path(), homePath());
  QApplication::setActiveWindow(tab.window());
  EXPECT_TRUE(waitUntil([&] { return tab.left()->view()->outlineView()->hasFocus(); }));
  EXPECT_FALSE(sidebar->outlineView()->hasFocus());
}

// The folder a tab opens on is the first step of its panes' history: Back from the first folder
// opened returns to it, from the tab's header as from the Go menu, and Forward goes on again.
TEST(RootViewController, BackReachesTheFolderTheTabOpenedOn) {
  const QString docs = test::privateHome() + "/Docs";
  QDir().mkpath(docs + "/Inner");
  TabWindow tab;
  ASSERT_TRUE(tab.show());
  ASSERT_TRUE(tab.settle());
  DetailViewController* pane = tab.left();
  ASSERT_EQ(panePath(pane), homePath());
  EXPECT_FALSE(pane->navigationHistory().canGoBack());

  for (const QString& folder : {docs, docs + "/Inner"})
    pane->navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(folder)), true);
  ASSERT_TRUE(pane->navigationHistory().canGoBack());
  tab.root()->headerGoBack();
  EXPECT_EQ(panePath(pane), docs);
  tab.split()->goBack();
  EXPECT_EQ(panePath(pane), homePath());
  EXPECT_FALSE(pane->navigationHistory().canGoBack());
  tab.split()->goForward();
  EXPECT_EQ(panePath(pane), docs);
}

// Single-pane mode keeps the right pane collapsed: the first frame does not wait for it. It is made
// right after that frame (or at once when something asks for it), on the tab's folder, with the
// tab's commands; turned on before it was made, it is there at once.
TEST(RootViewController, TheCollapsedRightPaneIsMadeAfterTheFirstFrameWithTheTabsFolderAndCommands) {
  const QString music = QDir(homePath()).filePath(QStringLiteral("Music"));
  ASSERT_TRUE(QDir().mkpath(music));
  TabWindow tab;
  tab.split()->navigateRightPane(FileItem::fromLocalURL(Url::fromLocalFile(music)));
  EXPECT_FALSE(tab.split()->hasRightDetailVC());
  ASSERT_TRUE(tab.show());
  ASSERT_TRUE(waitUntil([&] { return tab.split()->hasRightDetailVC(); }));
  EXPECT_EQ(panePath(tab.right()), music);
  EXPECT_NE(tab.right()->contextMenu(), nullptr);
  EXPECT_FALSE(tab.right()->isVisible());
  EXPECT_EQ(tab.split()->activeDetailVC(), tab.left());

  struct Case {
    const char* name;
    bool shownFirst;
  };
  for (const Case& c : {Case{"turned on before the window is shown", false}, Case{"turned on at once", true}}) {
    SCOPED_TRACE(c.name);
    TabWindow other;
    if (c.shownFirst) {
      other.window()->show();
      ASSERT_FALSE(other.split()->hasRightDetailVC());
    }
    other.root()->toggleDualPaneMode();
    ASSERT_TRUE(other.split()->hasRightDetailVC());
    EXPECT_EQ(panePath(other.right()), homePath());
    if (!c.shownFirst) {
      ASSERT_TRUE(other.show());
    }
    ASSERT_TRUE(other.settle());
    EXPECT_TRUE(other.right()->isVisible());
    EXPECT_GE(other.right()->width(), 200);
    EXPECT_NE(other.right()->contextMenu(), nullptr);
    UserDefaults::standard().setBool(Settings::isDualPaneActive.name, false);
  }
}

TEST(RootViewController, OnlyANewWindowBringsTheSidebarBackToHome) {
  TabWindow tab;
  ASSERT_TRUE(tab.show());
  SidebarViewController* sidebar = tab.split()->sidebarVC();
  ASSERT_TRUE(waitUntil([&] { return sidebar->selectedItem() != nullptr; }));

  // Hidden behind another tab and shown again: the sidebar keeps what the user chose.
  sidebar->selectItem(Url::fromLocalFile(QStringLiteral("/")));
  tab.root()->hide();
  tab.root()->show();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  ASSERT_TRUE(sidebar->selectedItem());
  EXPECT_EQ(sidebar->selectedItem()->url.path(), QStringLiteral("/"));

  // Moved into another window: it comes on screen there, as a new tab does.
  QWidget other;
  auto* layout = new QVBoxLayout(&other);
  layout->addWidget(tab.root());
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  EXPECT_TRUE(waitUntil([&] { return sidebar->selectedItem() && sidebar->selectedItem()->url.path() == homePath(); }));
}

TEST(RootViewController, StoredDualPaneOpensBothPanesWithTheirOwnHeaders) {
  UserDefaults::standard().setBool(Settings::isDualPaneActive.name, true);
  TabWindow tab;
  ASSERT_TRUE(tab.show());
  ASSERT_TRUE(tab.settle());
  RootViewController* root = tab.root();

  EXPECT_TRUE(root->toolbarState()->isDualPaneActive());
  EXPECT_FALSE(tab.split()->rightPaneSplitItem()->isCollapsed());
  EXPECT_GE(tab.right()->width(), 200);
  EXPECT_TRUE(root->globalHeader()->isHidden());
  EXPECT_EQ(root->filterBarHostingView()->height(), 0);  // closed until a pane searches
  EXPECT_TRUE(root->middleDividerLine()->isHidden());
  EXPECT_EQ(tab.topInRoot(root->navigationBar()), 2);
  EXPECT_EQ(root->topBarsContainerView()->height(), 48);
  for (DetailViewController* pane : {tab.left(), tab.right()}) {
    ASSERT_NE(pane->localHeader(), nullptr);
    EXPECT_TRUE(pane->localHeader()->isVisible());
  }
  EXPECT_EQ(tab.right()->localHeader()->pathAddressBar()->currentPath(), Url::fromLocalFile(homePath()));

  // Leaving dual-pane mode brings the tab-wide bars back, with the middle divider now shown, and
  // ends the search.
  tab.left()->navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(QStringLiteral("/"))), false);
  root->globalHeader()->searchState()->setText(QStringLiteral("x"));
  ASSERT_TRUE(tab.left()->isSearching());
  root->toggleDualPaneMode();
  EXPECT_TRUE(root->globalHeader()->searchState()->text().isEmpty());
  EXPECT_FALSE(tab.left()->isSearching());
  ASSERT_TRUE(tab.settle());
  EXPECT_FALSE(UserDefaults::standard().boolForKey(Settings::isDualPaneActive.name, true));
  EXPECT_TRUE(tab.split()->rightPaneSplitItem()->isCollapsed());
  EXPECT_TRUE(root->globalHeader()->isVisible());
  EXPECT_TRUE(root->middleDividerLine()->isVisible());
  EXPECT_FALSE(tab.right()->localHeader()->isVisible());
  EXPECT_EQ(root->topBarsContainerView()->height(), 94);
  EXPECT_EQ(root->globalHeader()->pathAddressBar()->currentPath(), Url::fromLocalFile(QStringLiteral("/")));
}

// The tab's own address bar (one pane shown) names a drive's folder by its name, as the pane's does.
TEST(RootViewController, TheTabsAddressBarNamesADriveFolderByItsName) {
  UserDefaults::standard().setBool(Settings::isDualPaneActive.name, false);
  Alert::setTestResponder([](Alert&) { return std::optional<int>(0); });
  const auto answered = qScopeGuard([] { Alert::setTestResponder({}); });
  TabWindow tab;
  ASSERT_TRUE(tab.show());
  ASSERT_TRUE(tab.settle());
  tab.left()->navigateTo(
      FileItem::make(cloudItemURL(CloudProvider::googleDrive, QStringLiteral("acct"), "g000001"), "Reports", true,
                     std::nullopt, "Cloud Folder", std::nullopt, std::nullopt, std::nullopt),
      true);
  QStringList titles;
  for (PathButton* segment : tab.root()->globalHeader()->pathAddressBar()->pathButtons()) titles << segment->text();
  EXPECT_EQ(titles, QStringList{"Reports"});
}

// Folder Sync opened on a tab whose panes show a server folder and a drive folder offers those two
// folders as the sides of a new profile, never the home folder in place of one (a two-way run would
// sync the user's whole home with it); a folder no sync can take leaves its side empty.
TEST(RootViewController, ANewSyncTakesTheFoldersThePanesShowOnServersAndDrives) {
  UserDefaults::standard().setBool(Settings::isDualPaneActive.name, true);
  Alert::setTestResponder([](Alert&) { return std::optional<int>(0); });
  const auto answered = qScopeGuard([] { Alert::setTestResponder({}); });
  FolderSyncProfileStore::shared().profiles.clear();
  TabWindow tab;
  ASSERT_TRUE(tab.show());
  ASSERT_TRUE(tab.settle());
  auto server = std::make_shared<korvale::test::RemoteProviderStub>();
  tab.left()->openRemoteLocation(server, QStringLiteral("/srv/site"));
  const auto driveFolder = [](const QString& id, const QString& name) {
    return FileItem::make(cloudItemURL(CloudProvider::googleDrive, QStringLiteral("me@example.com"), id), name, true,
                          std::nullopt, "Cloud Folder", std::nullopt, std::nullopt, std::nullopt);
  };
  tab.right()->navigateTo(driveFolder(QStringLiteral("g000001"), QStringLiteral("Reports")), true);
  auto* button = tab.root()->findChild<FolderSyncToolbarButton*>();
  ASSERT_TRUE(button);
  const auto opened = [&] {
    button->togglePopover();
    EXPECT_TRUE(button->view());
    const FolderSyncProfile profile = button->view() ? button->view()->engine()->profile() : FolderSyncProfile{};
    button->togglePopover();
    return profile;
  };
  // Each side in its stored form, so that a difference reads plainly.
  const auto stored = [](const SyncEndpoint& side) {
    return QString::fromUtf8(QJsonDocument(side.toJson()).toJson(QJsonDocument::Compact));
  };
  FolderSyncProfile profile = opened();
  EXPECT_EQ(stored(profile.leftEndpoint), stored(SyncEndpoint::remote(server->id, QStringLiteral("/srv/site"))));
  SyncEndpoint reports = SyncEndpoint::cloud(CloudProvider::googleDrive, QStringLiteral("me@example.com"), "g000001");
  reports.shownPath = QStringLiteral("Reports");
  EXPECT_EQ(stored(profile.rightEndpoint), stored(reports));

  // The list of the shared drives is no folder to sync: that side waits for the user's choice.
  tab.right()->navigateTo(driveFolder(QString::fromLatin1(kGoogleSharedDrivesID), QStringLiteral("Shared drives")),
                          true);
  profile = opened();
  EXPECT_EQ(stored(profile.rightEndpoint), stored(SyncEndpoint::none()));
  EXPECT_EQ(profile.leftEndpoint.kind, SyncEndpoint::Kind::remote);
}

// Two panes side by side line up: their headers, the lists' column headers and the lists' first
// rows sit at one height in the window whichever pane is active (the active pane's line under its
// header once pushed its list 2 pixels below the other's).
TEST(RootViewController, TwoPanesLineUpWhicheverIsActive) {
  UserDefaults::standard().setBool(Settings::isDualPaneActive.name, true);
  TabWindow tab;
  ASSERT_TRUE(tab.show());
  ASSERT_TRUE(tab.settle());
  for (DetailViewController* active : {tab.left(), tab.right()}) {
    SCOPED_TRACE(active == tab.left() ? "left active" : "right active");
    tab.split()->setActivePane(active);
    QApplication::processEvents();
    const auto top = [&](QWidget* widget) { return widget->mapTo(tab.window(), QPoint(0, 0)).y(); };
    const auto bottom = [&](QWidget* widget) { return top(widget) + widget->height(); };
    EXPECT_EQ(top(tab.left()->localHeader()), top(tab.right()->localHeader()));
    EXPECT_EQ(bottom(tab.left()->localHeader()), bottom(tab.right()->localHeader()));
    EXPECT_EQ(top(tab.left()->view()->listView()->header()), top(tab.right()->view()->listView()->header()));
    EXPECT_EQ(top(tab.left()->view()->listView()->viewport()), top(tab.right()->view()->listView()->viewport()));
  }
}

// The right pane, active when dual-pane mode ends, went out of sight while it stayed the pane that
// typed paths, toolbar commands and the title followed: a path typed into the header then opened
// in the hidden pane and the visible one did not move.
TEST(RootViewController, LeavingDualPaneModeHandsTheActivePaneToTheShownOne) {
  UserDefaults::standard().setBool(Settings::isDualPaneActive.name, true);
  TabWindow tab;
  ASSERT_TRUE(tab.show());
  ASSERT_TRUE(tab.settle());
  QApplication::setActiveWindow(tab.window());
  RootViewController* root = tab.root();
  tab.right()->navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(QStringLiteral("/tmp"))), false);
  QAbstractItemView* rightList = tab.right()->view()->currentView();
  rightList->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(waitUntil([&] { return tab.split()->activeDetailVC() == tab.right(); }));
  ASSERT_EQ(tab.window()->windowTitle(), QStringLiteral("tmp"));

  root->toggleDualPaneMode();
  ASSERT_TRUE(tab.settle());
  EXPECT_EQ(tab.split()->activeDetailVC(), tab.left());
  EXPECT_EQ(QApplication::focusWidget(), tab.left()->view()->currentView());
  EXPECT_EQ(tab.window()->windowTitle(), QDir(homePath()).dirName());
  EXPECT_EQ(root->globalHeader()->pathAddressBar()->currentPath(), Url::fromLocalFile(homePath()));

  root->headerPathEntered(Url::fromLocalFile(QStringLiteral("/")));
  EXPECT_EQ(panePath(tab.left()), QStringLiteral("/"));
  EXPECT_EQ(panePath(tab.right()), QStringLiteral("/tmp"));
}

// A folder dialog opened from a panel of the navigation bar starts at the folder of the tab's
// active pane (the panel is a window of its own, whose parent is the bar's button).
TEST(RootViewController, ThePanelsOfTheBarAnswerTheActivePanesFolderToFolderDialogs) {
  UserDefaults::standard().setBool(Settings::isDualPaneActive.name, true);
  TabWindow tab;
  ASSERT_TRUE(tab.show());
  ASSERT_TRUE(tab.settle());
  RootViewController* root = tab.root();
  tab.left()->navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(QStringLiteral("/"))), false);
  tab.right()->navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(QStringLiteral("/tmp"))), false);
  root->compareBtn()->togglePopover();
  QWidget* panel = root->compareBtn()->popover();
  ASSERT_TRUE(panel->isWindow());
  tab.split()->setActivePane(tab.left());
  EXPECT_EQ(RootViewController::shownFolderFor(panel), QStringLiteral("/"));
  tab.split()->setActivePane(tab.right());
  EXPECT_EQ(RootViewController::shownFolderFor(panel), QStringLiteral("/tmp"));
  root->compareBtn()->closePopover();
  QWidget outside;
  EXPECT_EQ(RootViewController::shownFolderFor(&outside), QString());
}

// Only a stored Boolean true opens the Quick Look pane at launch.
TEST(RootViewController, StoredQuickLookOpensThePaneOnlyForABooleanTrue) {
  struct Case {
    const char* name;
    std::function<void(UserDefaults&)> store;
    bool shown;
  };
  const Case cases[] = {
      {"true", [](UserDefaults& d) { d.setBool(Settings::isQuicklookActive.name, true); }, true},
      {"number", [](UserDefaults& d) { d.setNumber(Settings::isQuicklookActive.name, 1); }, false},
      {"text", [](UserDefaults& d) { d.setString(Settings::isQuicklookActive.name, QStringLiteral("true")); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserDefaults::standard().remove(Settings::isQuicklookActive.name);
    c.store(UserDefaults::standard());
    TabWindow tab;
    ASSERT_TRUE(tab.show());
    ASSERT_TRUE(tab.settle());
    EXPECT_EQ(tab.root()->toolbarState()->isQuicklookActive(), c.shown);
    EXPECT_EQ(tab.split()->quicklookSplitItem()->isCollapsed(), !c.shown);
    if (c.shown) {
      EXPECT_EQ(UserDefaults::standard().boolValue(Settings::isQuicklookActive.name), true);
      EXPECT_EQ(tab.split()->quicklookVC()->item()->url.path(), homePath());
      EXPECT_GE(tab.split()->quicklookVC()->width(), 140);
      EXPECT_EQ(tab.split()->sidebarVC()->width(), 220);
    }
  }
}

// The stored transfer-bar flag: a Boolean or a number counts, any other type means "shown".
struct TransferBarCase {
  const char* name;
  std::function<void(UserDefaults&)> store;
  bool enabled;
};

void PrintTo(const TransferBarCase& c, std::ostream* os) {
  *os << c.name;
}

class TransferBarRestore : public ::testing::TestWithParam<TransferBarCase> {};

TEST_P(TransferBarRestore, StartsAsStoredAndTheToggleFlipsAndStoresIt) {
  GetParam().store(UserDefaults::standard());
  TabWindow tab;
  ASSERT_TRUE(tab.show());
  ASSERT_TRUE(tab.settle());
  RootViewController* root = tab.root();
  const bool enabled = GetParam().enabled;
  EXPECT_EQ(root->toolbarState()->isTransferBarEnabled(), enabled);
  EXPECT_EQ(root->transferStatusBar()->height(), enabled ? 36 : 0);

  root->toggleTransferBar();
  ASSERT_TRUE(tab.settle());
  EXPECT_EQ(root->toolbarState()->isTransferBarEnabled(), !enabled);
  EXPECT_EQ(root->transferStatusBar()->height(), enabled ? 0 : 36);
  EXPECT_EQ(UserDefaults::standard().boolValue(Settings::isTransferBarEnabled.name), !enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Stored, TransferBarRestore,
    ::testing::Values(
        TransferBarCase{"absent", [](UserDefaults&) {}, true},
        TransferBarCase{"false", [](UserDefaults& d) { d.setBool(Settings::isTransferBarEnabled.name, false); }, false},
        TransferBarCase{"zero", [](UserDefaults& d) { d.setNumber(Settings::isTransferBarEnabled.name, 0); }, false},
        TransferBarCase{"text",
                        [](UserDefaults& d) { d.setString(Settings::isTransferBarEnabled.name, QStringLiteral("no")); },
                        true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A tab starts with the filter bar closed and unmade; the first search makes it, full width in its
// host, showing the options chosen before it existed and the error of the pattern typed.
TEST(RootViewController, TheFilterBarIsMadeWhenItFirstOpensWithTheOptionsAlreadyChosen) {
  TabWindow tab;
  ASSERT_TRUE(tab.show());
  ASSERT_TRUE(tab.settle());
  RootViewController* root = tab.root();
  EXPECT_FALSE(root->hasFilterBar());
  EXPECT_TRUE(root->filterBarHostingView()->findChildren<QWidget*>().isEmpty());

  root->searchOptionsState()->setPatternMode(SearchOptions::PatternMode::regex);
  root->searchOptionsState()->setIncludeSubdirectories(false);
  EXPECT_FALSE(root->hasFilterBar());

  typeInSearchBox(root, QStringLiteral("("));
  ASSERT_TRUE(root->hasFilterBar());
  ASSERT_TRUE(tab.settle());
  SearchFiltersBarView* bar = root->filterBar();
  EXPECT_EQ(bar->parentWidget(), root->filterBarHostingView());
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->geometry(), QRect(0, 0, root->filterBarHostingView()->width(), 65));
  EXPECT_EQ(root->filterBarHostingView()->height(), 65);
  EXPECT_TRUE(bar->patternGroup()->button(2)->isChecked());
  EXPECT_FALSE(bar->subdirectoriesBox()->isChecked());
  EXPECT_TRUE(bar->regexErrorLabel()->isVisible());
  EXPECT_FALSE(bar->regexErrorLabel()->text().isEmpty());

  // The bar it made is the one that closes and opens again.
  eraseSearchBox(root);
  ASSERT_TRUE(tab.settle());
  typeInSearchBox(root, QStringLiteral("a"));
  ASSERT_TRUE(tab.settle());
  EXPECT_EQ(root->filterBar(), bar);
  EXPECT_EQ(root->filterBarHostingView()->findChildren<SearchFiltersBarView*>().size(), 1);
  EXPECT_TRUE(bar->regexErrorLabel()->isHidden());
}

TEST(RootViewController, TypingInTheSearchBoxOpensTheFilterBarInEitherMode) {
  TabWindow tab;
  ASSERT_TRUE(tab.show());
  ASSERT_TRUE(tab.settle());
  RootViewController* root = tab.root();
  // Whether a screen reader finds the bar's controls: only while the bar is open.
  const auto heard = [&] {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(root->filterBar());
    return node && !node->state().invisible;
  };
  EXPECT_FALSE(heard());

  typeInSearchBox(root, QStringLiteral("a"));
  EXPECT_EQ(root->filterBarHeightConstant(), 65);
  EXPECT_TRUE(tab.left()->isSearching());
  ASSERT_TRUE(tab.settle());
  EXPECT_EQ(root->filterBarHostingView()->height(), 65);
  EXPECT_TRUE(heard());
  EXPECT_EQ(root->topBarsContainerView()->height(), 159);
  EXPECT_EQ(tab.topInRoot(root->navigationBar()), 6 + 42 + 65);

  eraseSearchBox(root);
  EXPECT_EQ(root->filterBarHeightConstant(), 0);
  EXPECT_FALSE(tab.left()->isSearching());
  ASSERT_TRUE(tab.settle());
  EXPECT_EQ(root->topBarsContainerView()->height(), 94);
  EXPECT_FALSE(heard());

  // In dual-pane mode the search goes to the active pane's own header; the hidden tab-wide search
  // state still reaches the tab but never opens the bar.
  root->toggleDualPaneMode();
  ASSERT_TRUE(tab.settle());
  root->globalHeader()->searchState()->setText(QStringLiteral("b"));
  EXPECT_EQ(root->filterBarHeightConstant(), 0);
  EXPECT_TRUE(tab.left()->isSearching());
  ASSERT_TRUE(tab.settle());
  EXPECT_EQ(root->topBarsContainerView()->height(), 48);
  root->globalHeader()->searchState()->setText(QString());

  // Typing in a pane's own search field opens the bar above the navigation bar, and its filters
  // apply to that pane's search.
  const QString folder = test::privateHome() + QStringLiteral("/filtered");
  for (const char* name : {"abc.txt", "xbc.txt", "other.txt"}) test::writeFile(folder + "/" + QLatin1String(name));
  tab.right()->navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(folder)), false);
  ASSERT_TRUE(waitUntil([&] { return tab.right()->folderModel()->items().size() == 3; }));
  QLineEdit* field = tab.right()->localHeader()->searchField();
  field->setFocus();
  QTest::keyClicks(field, QStringLiteral("?bc*"));
  EXPECT_EQ(root->filterBarHeightConstant(), 65);
  ASSERT_TRUE(tab.settle());
  EXPECT_TRUE(heard());
  EXPECT_EQ(root->topBarsContainerView()->height(), 2 + 65 + 45 + 1);
  EXPECT_EQ(tab.topInRoot(root->navigationBar()), 2 + 65);
  EXPECT_TRUE(waitUntil([&] { return tab.right()->folderModel()->items().empty(); })) << "\"?bc*\" taken literally";
  root->filterBar()->patternGroup()->button(1)->click();  // Wildcard
  EXPECT_TRUE(waitUntil([&] { return tab.right()->folderModel()->items().size() == 2; }));
  // What is typed next keeps the filter.
  QTest::keyClick(field, Qt::Key_Backspace);
  QTest::keyClicks(field, QStringLiteral("*.txt"));
  EXPECT_TRUE(waitUntil([&] { return tab.right()->folderModel()->items().size() == 2; }));

  while (!field->text().isEmpty()) QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(root->filterBarHeightConstant(), 0);
  ASSERT_TRUE(tab.settle());
  EXPECT_EQ(root->topBarsContainerView()->height(), 48);
  EXPECT_FALSE(heard());
}

TEST(RootViewController, InvalidRegexIsReportedAndStillSearched) {
  TabWindow tab;
  ASSERT_TRUE(tab.show());
  RootViewController* root = tab.root();
  SearchOptionsState* options = root->searchOptionsState();
  options->setPatternMode(SearchOptions::PatternMode::regex);

  typeInSearchBox(root, QStringLiteral("("));
  ASSERT_TRUE(options->regexError().has_value());
  EXPECT_EQ(*options->regexError(), QRegularExpression(QStringLiteral("(")).errorString());
  EXPECT_TRUE(tab.left()->isSearching());

  typeInSearchBox(root, QStringLiteral(")"));
  EXPECT_FALSE(options->regexError().has_value());

  // Leaving regex mode clears a stale error through the filter bar's own callback.
  typeInSearchBox(root, QStringLiteral("("));
  ASSERT_TRUE(options->regexError().has_value());
  options->setPatternMode(SearchOptions::PatternMode::normal);
  EXPECT_FALSE(options->regexError().has_value());
}

TEST(RootViewController, FilterOptionsRerunTheSearchOnlyWhileThereIsText) {
  TabWindow tab;
  ASSERT_TRUE(tab.show());
  RootViewController* root = tab.root();
  SearchOptionsState* options = root->searchOptionsState();

  // Without text a change touches neither the error nor the pane.
  options->setRegexError(QStringLiteral("stale"));
  options->setPatternMode(SearchOptions::PatternMode::regex);
  EXPECT_EQ(options->regexError(), QStringLiteral("stale"));
  EXPECT_FALSE(tab.left()->isSearching());

  root->globalHeader()->searchState()->setText(QStringLiteral("["));
  EXPECT_TRUE(options->regexError().has_value());
  tab.left()->searchInCurrentFolder(QString(), SearchOptions{});  // as if the pane had ended it
  options->setPatternMode(SearchOptions::PatternMode::wildcard);
  EXPECT_FALSE(options->regexError().has_value());
  EXPECT_TRUE(tab.left()->isSearching());
}

TEST(RootViewController, ClearSearchEndsTheSearchOfBothPanesOnlyInDualPaneMode) {
  for (const bool dualPane : {false, true}) {
    SCOPED_TRACE(dualPane ? "dual pane" : "single pane");
    TabWindow tab;
    ASSERT_TRUE(tab.show());
    RootViewController* root = tab.root();
    if (dualPane) root->toggleDualPaneMode();
    root->globalHeader()->searchState()->setText(QStringLiteral("x"));
    // With two panes the right pane is searched from its own box, as a user does it there.
    if (dualPane)
      tab.right()->localHeader()->searchState()->setText(QStringLiteral("x"));
    else
      tab.right()->searchInCurrentFolder(QStringLiteral("x"), SearchOptions{});
    ASSERT_TRUE(tab.left()->isSearching());
    ASSERT_TRUE(tab.right()->isSearching());

    root->clearSearch();
    EXPECT_TRUE(root->globalHeader()->searchState()->text().isEmpty());
    EXPECT_TRUE(root->globalHeader()->searchField()->text().isEmpty());
    EXPECT_EQ(root->filterBarHeightConstant(), 0);
    EXPECT_FALSE(tab.left()->isSearching());
    EXPECT_EQ(tab.right()->isSearching(), !dualPane);
    // The ended search leaves no text behind in the pane's own box.
    if (dualPane) {
      EXPECT_TRUE(tab.right()->localHeader()->searchField()->text().isEmpty());
    }
  }
}

TEST(RootViewController, BackForwardAndUpClearTheSearchBeforeNavigating) {
  const QString sub = homePath() + QStringLiteral("/sub");
  QDir().mkpath(sub);
  TabWindow tab;
  ASSERT_TRUE(tab.show());
  RootViewController* root = tab.root();
  NavigationHeaderView* header = root->globalHeader();
  MainSplitViewController* split = tab.split();
  split->navigateActivePane(FileItem::fromLocalURL(Url::fromLocalFile(homePath())), true);
  split->navigateActivePane(FileItem::fromLocalURL(Url::fromLocalFile(sub)), true);

  struct Step {
    QAbstractButton* button;
    QString expectedFolder;
  };
  const Step steps[] = {
      {header->backButton(), homePath()}, {header->forwardButton(), sub}, {header->upButton(), homePath()}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.button->toolTip().toStdString());
    typeInSearchBox(root, QStringLiteral("abc"));
    ASSERT_EQ(root->filterBarHeightConstant(), 65);
    QTest::mouseClick(step.button, Qt::LeftButton);
    EXPECT_TRUE(header->searchState()->text().isEmpty());
    EXPECT_EQ(root->filterBarHeightConstant(), 0);
    EXPECT_FALSE(tab.left()->isSearching());
    EXPECT_EQ(panePath(tab.left()), step.expectedFolder);
  }
}

// A search ends whichever way its pane goes to another place (a folder opened from the results,
// the pane's own Back): the box that searched is emptied and the filter bar closes, in one pane and
// in two, rather than stand over an unfiltered list.
TEST(RootViewController, GoingToAnotherFolderEmptiesTheSearchBoxAndClosesTheFilterBar) {
  QDir().mkpath(homePath() + QStringLiteral("/found/inner"));
  for (const bool dualPane : {false, true}) {
    TabWindow tab;
    ASSERT_TRUE(tab.show());
    RootViewController* root = tab.root();
    if (dualPane) root->toggleDualPaneMode();
    DetailViewController* pane = tab.left();
    tab.split()->navigateActivePane(FileItem::fromLocalURL(Url::fromLocalFile(homePath())), true);
    QLineEdit* box = dualPane ? pane->localHeader()->searchField() : root->globalHeader()->searchField();
    struct Road {
      const char* name;
      std::function<void()> go;
      QString lands;
    };
    const Road roads[] = {
        {"a found folder opened",
         [&] {
           ASSERT_TRUE(waitUntil([&] {
             for (const FileItemPtr& item : pane->items())
               if (item->name == QStringLiteral("found")) return true;
             return false;
           }));
           pane->view()->selectItemAtPath(Url::fromLocalFile(homePath() + QStringLiteral("/found")));
           QTest::keyClick(pane->view()->currentView(), Qt::Key_Return);
         },
         homePath() + QStringLiteral("/found")},
        {"the pane's Back", [&] { pane->goBack(); }, homePath()},
    };
    for (const Road& road : roads) {
      SCOPED_TRACE(std::string(dualPane ? "two panes, " : "one pane, ") + road.name);
      box->setFocus();
      QTest::keyClicks(box, QStringLiteral("found"));
      ASSERT_TRUE(pane->isSearching());
      ASSERT_EQ(root->filterBarHeightConstant(), 65);
      road.go();
      ASSERT_TRUE(waitUntil([&] { return panePath(pane) == road.lands; }));
      EXPECT_FALSE(pane->isSearching());
      EXPECT_TRUE(box->text().isEmpty()) << box->text().toStdString();
      EXPECT_EQ(root->filterBarHeightConstant(), 0);
    }
  }
}

TEST(RootViewController, PathEnteredInTheHeaderOpensInTheActivePaneWithHistory) {
  TabWindow tab;
  ASSERT_TRUE(tab.show());
  RootViewController* root = tab.root();
  root->globalHeader()->searchState()->setText(QStringLiteral("abc"));

  // A location that yields no item is ignored, search included.
  root->headerPathEntered(Url::fromLocalFile(homePath() + QStringLiteral("/missing")));
  EXPECT_EQ(root->globalHeader()->searchState()->text(), QStringLiteral("abc"));
  EXPECT_EQ(panePath(tab.left()), homePath());

  root->headerPathEntered(Url::fromLocalFile(QStringLiteral("/")));
  EXPECT_TRUE(root->globalHeader()->searchState()->text().isEmpty());
  EXPECT_EQ(panePath(tab.left()), QStringLiteral("/"));
  ASSERT_FALSE(tab.left()->navigationHistory().history().empty());
  EXPECT_EQ(tab.left()->navigationHistory().history().back().path(), QStringLiteral("/"));
  EXPECT_EQ(tab.window()->windowTitle(), QStringLiteral("/"));
  EXPECT_EQ(root->globalHeader()->pathAddressBar()->currentPath(), Url::fromLocalFile(QStringLiteral("/")));
}

TEST(RootViewController, FolderChangesSetTheWindowTitleAndTellTheOwner) {
  TabWindow tab;
  ASSERT_TRUE(tab.show());
  RootViewController* root = tab.root();
  QStringList told;
  QObject::connect(root, &RootViewController::folderNameDidChange, [&told](const QString& name) { told.append(name); });

  tab.left()->navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(QStringLiteral("/tmp"))), false);
  EXPECT_EQ(tab.window()->windowTitle(), QStringLiteral("tmp"));
  EXPECT_EQ(tab.window()->windowFilePath(), QStringLiteral("/tmp"));
  ASSERT_FALSE(told.isEmpty());
  EXPECT_EQ(told.last(), QStringLiteral("tmp"));

  // Recents: the title says so and no file is represented.
  tab.left()->loadRecents();
  root->folderDidChange(QStringLiteral("Recents"));
  EXPECT_EQ(tab.window()->windowTitle(), QStringLiteral("Recents"));
  EXPECT_TRUE(tab.window()->windowFilePath().isEmpty());
  EXPECT_EQ(told.last(), QStringLiteral("Recents"));

  // A pane with no folder outside Recents leaves the title as it was.
  told.clear();
  tab.left()->navigateTo(nullptr, false);
  root->folderDidChange(QString());
  EXPECT_EQ(tab.window()->windowTitle(), QStringLiteral("Recents"));
  EXPECT_TRUE(told.isEmpty());
}

// The Trash is "Trash" in the title, the tab and the address bar, as in the sidebar, whichever way
// the user came: typed into the address bar, or Up from a folder that was thrown away.
TEST(RootViewController, TheTrashIsCalledTrashWhicheverWayItIsEntered) {
  const QString trash = QFile::decodeName(Trash::homeTrashPath()) + QStringLiteral("/files");
  ASSERT_TRUE(QDir().mkpath(trash + QStringLiteral("/Old Reports")));
  TabWindow tab;
  ASSERT_TRUE(tab.show());
  RootViewController* root = tab.root();
  QStringList told;
  QObject::connect(root, &RootViewController::folderNameDidChange, [&told](const QString& name) { told.append(name); });
  const auto shownAs = [&] {
    QStringList segments;
    for (PathButton* segment : root->globalHeader()->pathAddressBar()->pathButtons()) segments << segment->text();
    return (tab.window()->windowTitle() + QStringLiteral(" | ") + told.value(told.size() - 1) + QStringLiteral(" | ") +
            segments.join(QStringLiteral(" > ")))
        .toStdString();
  };

  root->headerPathEntered(Url::fromLocalFile(trash));
  EXPECT_EQ(panePath(tab.left()), trash);
  EXPECT_EQ(shownAs(), "Trash | Trash | Trash");

  tab.left()->navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(trash + QStringLiteral("/Old Reports"))), true);
  ASSERT_EQ(tab.window()->windowTitle(), QStringLiteral("Old Reports"));
  ASSERT_TRUE(tab.left()->goUp());
  EXPECT_EQ(panePath(tab.left()), trash);
  EXPECT_EQ(shownAs(), "Trash | Trash | Trash");
}

TEST(RootViewController, FullScreenRaisesTheHeaderAndWindowedRestoresIt) {
  TabWindow tab;
  ASSERT_TRUE(tab.show());
  RootViewController* root = tab.root();

  tab.window()->showFullScreen();
  EXPECT_EQ(root->globalHeader()->heightConstant(), 55);
  EXPECT_EQ(root->middleDividerTopConstant(), 0);
  EXPECT_EQ(root->topBarsContainerView()->height(), 107);

  tab.window()->showNormal();
  EXPECT_EQ(root->globalHeader()->heightConstant(), 42);
  EXPECT_EQ(root->middleDividerTopConstant(), 5);
  EXPECT_EQ(root->topBarsContainerView()->height(), 94);
}

TEST(RootViewController, TabShownInAWindowAlreadyInFullScreenStartsWithTheTallHeader) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  window.showFullScreen();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* root = new RootViewController;
  EXPECT_EQ(root->globalHeader()->heightConstant(), 42);
  layout->addWidget(root);
  ASSERT_TRUE(waitUntil([&] { return root->isVisible(); }));
  EXPECT_EQ(root->globalHeader()->heightConstant(), 55);
  EXPECT_EQ(root->topBarsContainerView()->height(), 107);
}

namespace {

// The remote services as the application installs them, with servers that answer every login as
// told (a stub provider of its own for each connection), for the tests of what opening decides.
class StubbedServers {
 public:
  explicit StubbedServers(korvale::RemoteOutcome answer = std::nullopt) {
    RemoteServicesBridge::installAsRemoteServices();
    korvale::RemoteProviderManager::shared().setFactory([answer](const RemoteConnection& c) {
      auto provider = std::make_shared<korvale::test::RemoteProviderStub>();
      provider->id = c.id;
      provider->refusal = answer;
      return provider;
    });
  }
  ~StubbedServers() {
    korvale::RemoteServices::install(nullptr);
    korvale::RemoteProviderManager::resetSharedForTesting();
  }
  // Opens the connection as Quick Connect does and waits until the opening has ended.
  static void quickConnect(RootViewController* root, const RemoteConnection& connection, const QString& password,
                           bool save) {
    root->connectQuickConnection(connection, password, save);
    EXPECT_TRUE(waitUntil([&] {
      const korvale::ConnectionState::Kind kind = korvale::RemoteServices::installed()->state(connection.id).kind;
      return kind == korvale::ConnectionState::Kind::connected || kind == korvale::ConnectionState::Kind::failed;
    }));
    QCoreApplication::processEvents();
  }
};

}  // namespace

TEST(RootViewController, QuickConnectSavesANewConnectionOnceAndOnlyATypedPassword) {
  TabWindow tab;
  StubbedServers servers;
  RootViewController* root = tab.root();
  RemoteConnectionManager& manager = RemoteConnectionManager::shared();
  RemoteConnection connection;
  connection.host = QStringLiteral("files.example.org");
  connection.username = QStringLiteral("ada");
  const bool keychain = Keychain::isAvailable();

  StubbedServers::quickConnect(root, connection, QStringLiteral("first secret"), true);
  StubbedServers::quickConnect(root, connection, QString(), true);
  ASSERT_EQ(manager.connections().size(), 1);
  EXPECT_EQ(manager.connections().first().id, connection.id);
  // The empty password of the second connect stored nothing over the first one.
  if (keychain) {
    EXPECT_EQ(manager.loadPassword(connection.id), QStringLiteral("first secret"));
  }

  RemoteConnection other;
  other.host = QStringLiteral("other.example.org");
  StubbedServers::quickConnect(root, other, QString(), true);
  EXPECT_EQ(manager.connections().size(), 2);
  EXPECT_FALSE(manager.loadPassword(other.id).has_value());
  if (keychain) manager.deletePassword(connection.id);
}

// "Save as connection" saves a connection only once it has connected: a login the server refuses
// leaves nothing behind, neither saved nor kept for the session, and no password in the keychain.
TEST(RootViewController, AQuickConnectionThatFailsIsNeitherSavedNorKept) {
  TabWindow tab;
  StubbedServers servers(korvale::RemoteFileProviderError::authFailed(QStringLiteral("wrong password")));
  korvale::Alert::setTestResponder([](korvale::Alert&) -> std::optional<int> { return 0; });
  RemoteConnectionManager& manager = RemoteConnectionManager::shared();
  const qsizetype savedBefore = manager.connections().size();
  for (const bool save : {true, false}) {
    RemoteConnection connection;
    connection.host = QStringLiteral("refusing.example.org");
    StubbedServers::quickConnect(tab.root(), connection, QStringLiteral("wrong"), save);
    EXPECT_EQ(manager.connections().size(), savedBefore) << save;
    EXPECT_FALSE(manager.connection(connection.id).has_value()) << save;
    EXPECT_FALSE(manager.loadPassword(connection.id).has_value()) << save;
  }
  korvale::Alert::setTestResponder({});
}

// Without "Save as connection" nothing is saved and no password reaches the keychain: the
// connection and its password are kept for this session only, where opening finds them.
TEST(RootViewController, QuickConnectWithoutSavingKeepsTheConnectionForThisSessionOnly) {
  ASSERT_TRUE(Keychain::isAvailable()) << "run inside tests/run-with-keyring";
  TabWindow tab;
  RemoteConnectionManager& manager = RemoteConnectionManager::shared();
  const qsizetype savedBefore = manager.connections().size();
  RemoteConnection connection;
  connection.host = QStringLiteral("session.example.org");
  connection.username = QStringLiteral("ada");

  tab.root()->connectQuickConnection(connection, QStringLiteral("session secret"), false);
  EXPECT_EQ(manager.connections().size(), savedBefore);
  EXPECT_FALSE(manager.isSaved(connection.id));
  EXPECT_EQ(Keychain::readPassword(RemoteConnectionManager::keychainService,
                                   RemoteConnectionManager::keychainAccount(connection.id))
                .status,
            korvale::KeychainResult::Status::NotFound);
  ASSERT_TRUE(manager.connection(connection.id).has_value());
  EXPECT_EQ(manager.connection(connection.id)->host, "session.example.org");
  EXPECT_EQ(manager.loadPassword(connection.id), QStringLiteral("session secret"));
  // Nothing of it reaches the stored list either.
  RemoteConnectionManager::resetSharedForTesting();
  EXPECT_FALSE(RemoteConnectionManager::shared().connection(connection.id).has_value());
}

// A keyring that cannot store the password (locked, no way to ask for its password here): Quick
// Connect with "Save as connection" saves the connection, says that the password was not kept,
// and still connects with it in this run.
TEST(RootViewController, QuickConnectTellsWhenTheKeyringCannotStoreThePassword) {
  korvale::test::LockedKeyring keyring;
  ASSERT_TRUE(keyring.error().isEmpty()) << keyring.error().toStdString();
  korvale::test::ChildScenario child(
      QStringLiteral("RootViewControllerScenario.DISABLED_QuickConnectWithALockedKeyring"),
      {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.busAddress()}});
  EXPECT_TRUE(child.waitForLine(QStringLiteral("[  PASSED  ] 1 test"), 120000).has_value())
      << child.output().toStdString();
}

TEST(RootViewControllerScenario, DISABLED_QuickConnectWithALockedKeyring) {
  if (!korvale::test::isChildScenario()) GTEST_SKIP() << "run by its parent test";
  ASSERT_TRUE(korvale::test::LockedKeyring::lockAll());
  korvale::Alert::setTestResponder([](korvale::Alert&) -> std::optional<int> { return 0; });
  korvale::Alert::clearShownForTesting();
  TabWindow tab;
  StubbedServers servers;
  RemoteConnectionManager& manager = RemoteConnectionManager::shared();
  RemoteConnection connection;
  connection.host = QStringLiteral("locked.example.org");
  StubbedServers::quickConnect(tab.root(), connection, QStringLiteral("typed while locked"), true);
  EXPECT_TRUE(manager.isSaved(connection.id));
  const auto told = korvale::Alert::lastShownForTesting();
  ASSERT_TRUE(told.has_value());
  EXPECT_EQ(told->messageText, "The password was not saved");
  EXPECT_EQ(manager.loadPassword(connection.id), QStringLiteral("typed while locked"));
  korvale::Alert::setTestResponder({});
}

struct ThemeCase {
  const char* name;
  AppTheme theme;
  bool dark;
  bool glassShown;
  double tintAlpha;  // of the white veil, when shown
};

void PrintTo(const ThemeCase& c, std::ostream* os) {
  *os << c.name;
}

class RootTheme : public ::testing::TestWithParam<ThemeCase> {};

TEST_P(RootTheme, PaintsTheBarsForThemeAndAppearance) {
  const ThemeCase& c = GetParam();
  AppThemeManager::shared().setCurrentTheme(c.theme);
  TabWindow tab;
  QPalette palette = tab.window()->palette();
  if (c.dark) {
    palette.setColor(QPalette::Window, QColor(30, 30, 30));
    palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
  } else {
    palette.setColor(QPalette::Window, QColor(240, 240, 240));
    palette.setColor(QPalette::WindowText, QColor(20, 20, 20));
  }
  // A new appearance alone repaints the tab, with no theme change.
  tab.window()->setPalette(palette);
  ASSERT_TRUE(tab.show());
  RootViewController* root = tab.root();
  const QPalette& rootPalette = root->palette();
  ASSERT_TRUE(waitUntil([&] { return root->navGlassVEV()->isVisibleTo(root) == c.glassShown; }));
  EXPECT_EQ(root->navLightTintOverlay()->isVisibleTo(root), c.glassShown);
  const QColor container = root->topBarsContainerView()->bgColor().resolve(rootPalette);
  if (c.glassShown) {
    EXPECT_TRUE(waitUntil([&] {
      return std::abs(root->navLightTintOverlay()->bgColor().resolve(rootPalette).alphaF() - c.tintAlpha) < 0.01;
    }));
    EXPECT_EQ(container.alpha(), 0);
  } else {
    EXPECT_TRUE(waitUntil(
        [&] { return root->topBarsContainerView()->bgColor().resolve(rootPalette) == solidChromeColor(rootPalette); }));
  }
  EXPECT_EQ(root->navigationBar()->bgColor().resolve(rootPalette), rootPalette.color(QPalette::Base));
}

INSTANTIATE_TEST_SUITE_P(Themes, RootTheme,
                         ::testing::Values(ThemeCase{"GlassDark", AppTheme::glass, true, true, 0.06},
                                           ThemeCase{"GlassLight", AppTheme::glass, false, true, 0.15},
                                           ThemeCase{"SolidDark", AppTheme::solid, true, false, 0},
                                           ThemeCase{"SolidLight", AppTheme::solid, false, false, 0}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
