#include <gtest/gtest.h>

#include <QDateTime>
#include <QItemSelectionModel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTreeView>
#include <QVBoxLayout>

#include "RootViewControllerTestSupport.h"
#include "app/MainSplitViewController.h"
#include "app/RemoteProviderStub.h"
#include "browser/DetailView.h"
#include "browser/FolderModel.h"
#include "browser/PaneCommands.h"
#include "files/model/QuickAccessStore.h"
#include "files/seams/CloudServices.h"
#include "files/seams/CloudTypes.h"
#include "platform/widgets/Alert.h"

using namespace korvale;
using korvale::test::waitUntil;

namespace {

struct RecordingOwner {
  QStringList paths;
  void watch(MainSplitViewController* split) {
    QObject::connect(split, &MainSplitViewController::folderDidChange,
                     [this](const QString& path) { paths.append(path); });
  }
};

FileItemPtr folderItem(const QString& path) {
  QDir().mkpath(path);
  return FileItem::fromLocalURL(Url::fromLocalFile(path));
}

QString pathOf(const FileItemPtr& item) {
  return item ? item->url.path() : QString();
}

// A split of its own in a shown window, told to a recording owner.
struct SplitFixture : ::testing::Test {
  void SetUp() override {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    split = new MainSplitViewController;
    owner.watch(split);
    layout->addWidget(split);
    window.resize(1000, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    home = QDir::homePath();
    left()->navigateTo(folderItem(home), false);
    owner.paths.clear();
  }

  DetailViewController* left() const { return split->leftDetailVC(); }
  DetailViewController* right() const { return split->rightDetailVC(); }
  SidebarViewController* sidebar() const { return split->sidebarVC(); }
  QuicklookViewController* quicklook() const { return split->quicklookVC(); }
  bool settle() const {
    return waitUntil([this] { return !split->splitView()->isAnimating() && !split->dualPaneSplitVC()->isAnimating(); });
  }
  FileItemPtr sidebarEntry(const QString& path) const {
    for (const FileItemPtr& entry : sidebar()->items())
      if (entry->url.path() == path) return entry;
    return nullptr;
  }

  QWidget window;
  MainSplitViewController* split = nullptr;
  RecordingOwner owner;
  QString home;
};

TEST_F(SplitFixture, StartsWithTheSidebarAndTheLeftPaneOnly) {
  EXPECT_EQ(sidebar()->width(), 220);
  EXPECT_EQ(split->activeDetailVC(), left());
  EXPECT_TRUE(split->rightPaneSplitItem()->isCollapsed());
  EXPECT_FALSE(right()->isVisible());
  EXPECT_TRUE(split->quicklookSplitItem()->isCollapsed());
  EXPECT_FALSE(quicklook()->isVisible());
  EXPECT_EQ(left()->width(), 1000 - 220 - 1);

  // The panes take a window resize; the sidebar keeps its width.
  window.resize(1200, 600);
  ASSERT_TRUE(waitUntil([&] { return left()->width() == 1200 - 220 - 1; }));
  EXPECT_EQ(sidebar()->width(), 220);
}

TEST_F(SplitFixture, NewFolderAfterGoingBackDropsTheForwardEntries) {
  const FileItemPtr a = folderItem(home + "/a"), b = folderItem(home + "/b"), c = folderItem(home + "/c"),
                    d = folderItem(home + "/d");
  // The folder the pane opened on is the first step; Back reaches it.
  const QString start = pathOf(left()->currentFolder());
  ASSERT_FALSE(start.isEmpty());
  for (const FileItemPtr& item : {a, b, c}) split->navigateActivePane(item, true);
  ASSERT_EQ(left()->navigationHistory().history().size(), 4u);
  EXPECT_EQ(left()->navigationHistory().historyIndex(), 3);

  split->goBack();
  split->goBack();
  EXPECT_EQ(pathOf(left()->currentFolder()), pathOf(a));
  EXPECT_EQ(left()->navigationHistory().historyIndex(), 1);
  split->goBack();
  EXPECT_EQ(pathOf(left()->currentFolder()), start);
  split->goBack();  // at the start: nothing
  EXPECT_EQ(left()->navigationHistory().historyIndex(), 0);
  EXPECT_EQ(pathOf(left()->currentFolder()), start);
  split->goForward();
  EXPECT_EQ(pathOf(left()->currentFolder()), pathOf(a));

  split->navigateActivePane(d, true);
  ASSERT_EQ(left()->navigationHistory().history().size(), 3u);
  EXPECT_EQ(left()->navigationHistory().history()[1].path(), pathOf(a));
  EXPECT_EQ(left()->navigationHistory().history()[2].path(), pathOf(d));
  EXPECT_EQ(left()->navigationHistory().historyIndex(), 2);
  split->goForward();  // at the end: nothing
  EXPECT_EQ(pathOf(left()->currentFolder()), pathOf(d));

  // A step without history leaves it alone.
  split->navigateActivePane(b, false);
  EXPECT_EQ(left()->navigationHistory().history().size(), 3u);
  EXPECT_EQ(owner.paths.last(), pathOf(b));
}

TEST_F(SplitFixture, GoingUpSelectsTheSidebarRowOfTheParentOrClearsIt) {
  struct Case {
    QString start;
    QString expected;  // the pane's folder afterwards
    QString selected;  // the sidebar's selected row afterwards ("" = none)
  };
  const QString fileSystem = QStringLiteral("/");
  const Case cases[] = {
      {fileSystem, fileSystem, fileSystem},             // the root: nothing happens
      {home + "/sub", home, home},                      // up to a sidebar entry
      {home + "/sub/inner", home + "/sub", QString()},  // up to a folder the sidebar lacks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start.toStdString());
    split->navigateActivePane(folderItem(c.start), true);
    sidebar()->selectItem(Url::fromLocalFile(fileSystem));
    const size_t historyBefore = left()->navigationHistory().history().size();
    split->goUp();
    EXPECT_EQ(pathOf(left()->currentFolder()), c.expected);
    EXPECT_EQ(pathOf(sidebar()->selectedItem()), c.selected);
    EXPECT_EQ(left()->navigationHistory().history().size(), historyBefore + (c.start == c.expected ? 0 : 1));
  }
}

// The left pane moving on, by any road, moves the sidebar's highlight or clears it.
TEST_F(SplitFixture, TheSidebarHighlightFollowsTheLeftPane) {
  const QString work = home + "/Work";
  QDir().mkpath(work + "/Projects");
  QuickAccessStore::shared().pin(work);
  sidebar()->selectItem(Url::fromLocalFile(home));
  ASSERT_EQ(pathOf(sidebar()->selectedItem()), home);

  left()->navigateTo(folderItem(work), false);  // as a double-click in the pane does
  EXPECT_EQ(pathOf(sidebar()->selectedItem()), work);
  left()->navigateTo(folderItem(work + "/Projects"), false);
  EXPECT_EQ(sidebar()->selectedItem(), nullptr);
  left()->loadRecents();
  EXPECT_EQ(pathOf(sidebar()->selectedItem()), QStringLiteral("/Recents"));
  // A server reached by Quick Connect has no row, and its path is no path of the disk: none is lit.
  left()->openRemoteLocation(std::make_shared<korvale::test::RemoteProviderStub>(), home);
  EXPECT_EQ(sidebar()->selectedItem(), nullptr) << pathOf(sidebar()->selectedItem()).toStdString();
}

// A drive's entry stays lit while the left pane shows that drive (its address is no path of the
// disk), inside its folders too, as a server's entry is: the user sees which drive they are in.
TEST_F(SplitFixture, TheSidebarHighlightFollowsTheLeftPaneOntoADrive) {
  struct SignedIn : CloudServices {
    StorageProvider* provider(CloudProvider) override { return nullptr; }
    std::optional<Url> cachedFileURL(const FileItem&) override { return std::nullopt; }
    QString accountID(CloudProvider) override { return QStringLiteral("acct"); }
    bool hasAccessToken(CloudProvider provider) override { return provider == CloudProvider::googleDrive; }
    void download(const FileItemPtr&, std::function<void(double)>, std::function<void(DownloadResult)>) override {}
    void prefetch(const FileItemPtr&) override {}
  } cloud;
  CloudServices::install(&cloud);
  const auto uninstall = qScopeGuard([] { CloudServices::install(nullptr); });
  Alert::setTestResponder([](Alert&) { return std::optional<int>(0); });
  const auto answered = qScopeGuard([] { Alert::setTestResponder({}); });
  sidebar()->reloadSidebar();
  FileItemPtr drive;
  for (const FileItemPtr& entry : sidebar()->items())
    if (entry->name == QStringLiteral("Google Drive")) drive = entry;
  ASSERT_TRUE(drive);

  sidebar()->selectItem(drive->url);  // as a click on it does, before the pane opens it
  left()->navigateTo(drive, true);
  ASSERT_TRUE(sidebar()->selectedItem());
  EXPECT_EQ(sidebar()->selectedItem()->name, QStringLiteral("Google Drive"));
  left()->navigateTo(FileItem::make(cloudItemURL(CloudProvider::googleDrive, QStringLiteral("acct"), "g1"), "Reports",
                                    true, std::nullopt, "Cloud Folder", std::nullopt, std::nullopt, std::nullopt),
                     true);
  ASSERT_TRUE(sidebar()->selectedItem());
  EXPECT_EQ(sidebar()->selectedItem()->name, QStringLiteral("Google Drive"));
  // Back on the disk, the disk's rows are lit again.
  left()->navigateTo(folderItem(home), true);
  EXPECT_EQ(pathOf(sidebar()->selectedItem()), home);
}

TEST_F(SplitFixture, ServerPanesStepUpAndBackOnTheServerPath) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {{"/srv/www", "/srv"}, {"/srv", "/"}, {"/", "/"}};
  auto provider = std::make_shared<korvale::test::RemoteProviderStub>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    left()->openRemoteLocation(provider, QString::fromLatin1(c.path));
    split->goUp();
    EXPECT_EQ(left()->activeRemotePath(), QString::fromLatin1(c.expected));
  }
  // Back is a step of the pane's one history, on a server as anywhere.
  left()->openRemoteLocation(provider, QStringLiteral("/srv"));
  left()->navigateTo(Url::make(left()->url().scheme(), left()->url().host(), QStringLiteral("/srv/www")), true);
  const int index = left()->navigationHistory().historyIndex();
  split->goBack();
  EXPECT_EQ(left()->activeRemotePath(), QStringLiteral("/srv"));
  EXPECT_EQ(left()->navigationHistory().historyIndex(), index - 1);
}

TEST_F(SplitFixture, ActivePaneReportsItsFolderOrAnEmptyPathButNothingForRecents) {
  right()->navigateTo(folderItem(home), false);
  EXPECT_TRUE(owner.paths.isEmpty());  // not the active pane yet
  split->setActivePane(right());
  EXPECT_EQ(split->activeDetailVC(), right());
  EXPECT_EQ(owner.paths, QStringList{home});

  owner.paths.clear();
  right()->navigateTo(nullptr, false);  // shows nothing
  EXPECT_EQ(owner.paths, QStringList{QString()});
  owner.paths.clear();
  split->setActivePane(right());
  EXPECT_EQ(owner.paths, QStringList{QString()});

  // A pane listing recent files has items but no folder: no report.
  const QString file = test::writeFile(home + "/notes.txt", "x");
  test::writeFile(qEnvironmentVariable("XDG_DATA_HOME") + "/recently-used.xbel",
                  QStringLiteral("<?xml version=\"1.0\"?><xbel version=\"1.0\"><bookmark href=\"%1\" "
                                 "visited=\"%2\"/></xbel>")
                      .arg(QUrl::fromLocalFile(file).toString(),
                           QDateTime::currentDateTimeUtc().addDays(-1).toString(Qt::ISODate))  // Recents: 30 days
                      .toUtf8());
  split->setActivePane(left());
  left()->loadRecents();
  ASSERT_TRUE(waitUntil([&] { return !left()->items().empty(); }));
  owner.paths.clear();
  split->setActivePane(left());
  EXPECT_TRUE(owner.paths.isEmpty());
}

// Compare from either pane compares with the other pane's folder, each folder on its pane's side:
// from the right pane, with the left one, never its folder with itself.
TEST_F(SplitFixture, CompareComparesWithTheOtherPane) {
  const FileItemPtr projects = folderItem(home + "/Projects");
  const FileItemPtr backup = folderItem(home + "/Backup");
  QDir().mkpath(home + "/Backup/Old");
  left()->navigateTo(projects, false);
  right()->navigateTo(backup, false);
  ASSERT_TRUE(waitUntil([&] { return !left()->folderModel()->isLoading() && !right()->folderModel()->isLoading(); }));
  QList<std::pair<QString, QString>> compared;
  QObject::connect(split, &MainSplitViewController::compareFoldersRequested,
                   [&](const std::optional<Url>& a, const std::optional<Url>& b) {
                     compared.append({a ? a->path() : QString(), b ? b->path() : QString()});
                   });
  struct Case {
    const char* name;
    DetailViewController* pane;
    QString selected;  // empty: nothing selected, the shown folder is compared
    QString expectedLeft, expectedRight;
  };
  const Case cases[] = {
      {"left pane, its folder", left(), {}, home + "/Projects", home + "/Backup"},
      {"right pane, its folder", right(), {}, home + "/Projects", home + "/Backup"},
      {"right pane, a folder in it", right(), home + "/Backup/Old", home + "/Projects", home + "/Backup/Old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    compared.clear();
    c.pane->view()->outlineView()->selectionModel()->clearSelection();
    if (!c.selected.isEmpty()) {
      c.pane->selectItemAtPath(Url::fromLocalFile(c.selected));
      ASSERT_TRUE(
          waitUntil([&] { return c.pane->selectedItem() && c.pane->selectedItem()->url.path() == c.selected; }));
    }
    c.pane->commands()->compareWithRightPane();
    ASSERT_EQ(compared.size(), 1);
    EXPECT_EQ(compared.front().first, c.expectedLeft);
    EXPECT_EQ(compared.front().second, c.expectedRight);
  }

  // The comparison reads folders of the disk: with a server in the other pane, that side is left to
  // be chosen; a server's folder itself is not compared at all.
  right()->openRemoteLocation(std::make_shared<korvale::test::RemoteProviderStub>(), "/srv");
  compared.clear();
  left()->view()->outlineView()->selectionModel()->clearSelection();
  left()->commands()->compareWithRightPane();
  ASSERT_EQ(compared.size(), 1);
  EXPECT_EQ(compared.front().first, home + "/Projects");
  EXPECT_EQ(compared.front().second, QString());
  compared.clear();
  right()->commands()->compareWithRightPane();
  EXPECT_TRUE(compared.isEmpty());
}

TEST_F(SplitFixture, OnlyTheActivePanesFolderReportsReachTheOwner) {
  right()->navigateTo(folderItem(home + "/r"), false);
  split->paneDidChangeFolder(right(), QStringLiteral("/elsewhere"));
  EXPECT_TRUE(owner.paths.isEmpty());
  split->paneDidChangeFolder(left(), QStringLiteral("/here"));
  EXPECT_EQ(owner.paths, QStringList{QStringLiteral("/here")});
}

TEST_F(SplitFixture, SidebarChoicesGoToTheLeftPaneAndKeepTheActivePane) {
  split->setActivePane(right());
  const FileItemPtr root = sidebarEntry(QStringLiteral("/"));
  ASSERT_TRUE(root);
  // The first step from the folder the pane opened on records that folder before it.
  ASSERT_TRUE(left()->navigationHistory().isEmpty());
  const size_t historyBefore = 1;
  split->sidebarDidSelectItem(root);
  EXPECT_EQ(pathOf(left()->currentFolder()), QStringLiteral("/"));
  EXPECT_EQ(left()->navigationHistory().history().size(), historyBefore + 1);
  EXPECT_EQ(split->activeDetailVC(), right());

  // Recents lists recent files in the left pane without a history step and selects its row.
  const FileItemPtr recents = sidebarEntry(QStringLiteral("/Recents"));
  ASSERT_TRUE(recents);
  split->sidebarDidSelectItem(recents);
  EXPECT_EQ(left()->currentFolder(), nullptr);
  EXPECT_EQ(left()->navigationHistory().history().size(), historyBefore + 1);
  EXPECT_EQ(pathOf(sidebar()->selectedItem()), QStringLiteral("/Recents"));

  split->sidebarDidSelectItem(nullptr);
  EXPECT_EQ(left()->currentFolder(), nullptr);
}

TEST_F(SplitFixture, HiddenQuickLookPaneIsNeverFed) {
  const FileItemPtr sentinel = folderItem(home + "/sentinel");
  quicklook()->updatePreview(sentinel);
  split->sidebarDidSelectItem(sidebarEntry(QStringLiteral("/")));
  split->setActivePane(left());
  split->paneSelectionDidChange(left(), folderItem(home + "/x"));
  EXPECT_EQ(quicklook()->item(), sentinel);
}

TEST_F(SplitFixture, ShownQuickLookPaneFollowsTheActivePane) {
  // Nothing selected: the pane's folder is previewed.
  EXPECT_TRUE(split->toggleQuicklook());
  EXPECT_FALSE(split->quicklookSplitItem()->isCollapsed());
  EXPECT_EQ(pathOf(quicklook()->item()), home);

  const FileItemPtr selected = folderItem(home + "/chosen");
  split->paneSelectionDidChange(left(), selected);
  EXPECT_EQ(quicklook()->item(), selected);
  split->paneSelectionDidChange(right(), folderItem(home + "/other"));  // not the active pane
  EXPECT_EQ(quicklook()->item(), selected);
  // Selection cleared: the pane reports its folder.
  split->paneSelectionDidChange(left(), left()->currentFolder());
  EXPECT_EQ(quicklook()->item(), left()->currentFolder());
  const FileItemPtr root = sidebarEntry(QStringLiteral("/"));
  split->sidebarDidSelectItem(root);
  EXPECT_EQ(quicklook()->item(), root);

  EXPECT_FALSE(split->toggleQuicklook());
  EXPECT_EQ(quicklook()->item(), nullptr);
}

// The file Quick Look shows is changed, then removed, behind Korvale's back: the pane follows the
// disk instead of going on showing a file that is no longer what (or where) it was.
TEST_F(SplitFixture, QuickLookFollowsTheShownFileWhenItChangesOrGoesAway) {
  const QString folder = home + QStringLiteral("/shown");
  const QString path = folder + QStringLiteral("/note.txt");
  QDir().mkpath(folder);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("one");
  file.close();
  left()->navigateTo(folderItem(folder), false);
  ASSERT_TRUE(waitUntil([this] { return left()->items().size() == 1; }));
  EXPECT_TRUE(split->toggleQuicklook());
  left()->selectItemAtPath(Url::fromLocalFile(path));
  ASSERT_TRUE(waitUntil([&] { return pathOf(quicklook()->item()) == path; }));
  EXPECT_EQ(quicklook()->item()->size, 3);

  ASSERT_TRUE(file.open(QIODevice::Append));
  file.write(" two three");
  file.close();
  EXPECT_TRUE(waitUntil([&] { return quicklook()->item() && quicklook()->item()->size == 13; }));
  EXPECT_EQ(pathOf(quicklook()->item()), path);

  ASSERT_TRUE(QFile::remove(path));
  EXPECT_TRUE(waitUntil([&] { return pathOf(quicklook()->item()) == folder; }));
}

TEST_F(SplitFixture, QuickLookPaneOpensWithinNarrowLimitsThenGetsItsOwn) {
  split->toggleQuicklook();
  SplitViewItem* item = split->quicklookSplitItem();
  EXPECT_EQ(item->minimumThickness(), 140);
  EXPECT_EQ(item->maximumThickness(), 240);
  ASSERT_TRUE(settle());
  const int width = split->splitView()->thickness(item);
  EXPECT_GE(width, 140);
  EXPECT_LE(width, 240);
  EXPECT_EQ(sidebar()->width(), 220);

  ASSERT_TRUE(waitUntil([&] { return item->minimumThickness() == 190; }));
  EXPECT_EQ(item->maximumThickness(), SplitViewItem::unspecifiedDimension);
  split->splitView()->setPosition(1000 - 400 - 1, 1);
  EXPECT_EQ(split->splitView()->thickness(item), 400);
}

TEST_F(SplitFixture, QuickLookVisibilityIsReportedOncePerChange) {
  std::vector<bool> reports;
  QObject::connect(split, &MainSplitViewController::quicklookVisibilityChanged,
                   [&reports](bool visible) { reports.push_back(visible); });
  window.resize(1100, 600);  // resizes alone report nothing
  QCoreApplication::processEvents();
  EXPECT_TRUE(reports.empty());

  split->toggleQuicklook();
  ASSERT_TRUE(settle());
  split->toggleQuicklook();
  ASSERT_TRUE(settle());
  EXPECT_EQ(reports, (std::vector<bool>{true, false}));
}

TEST_F(SplitFixture, QuickLookWithNothingToShowKeepsItsContent) {
  const FileItemPtr sentinel = folderItem(home + "/sentinel");
  quicklook()->updatePreview(sentinel);
  left()->navigateTo(nullptr, false);
  EXPECT_TRUE(split->toggleQuicklook());
  EXPECT_EQ(quicklook()->item(), sentinel);
}

}  // namespace
