#include <fcntl.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <memory>
#include <vector>

#include "../app/RemoteProviderStub.h"
#include "DetailViewControllerTestSupport.h"
#include "browser/PaneDragAndDrop.h"
#include "files/seams/CloudServices.h"
#include "files/seams/NotificationNames.h"
#include "files/search/SearchOptions.h"
#include "platform/HeapPolicy.h"
#include "platform/Symbols.h"
#include "platform/UserDefaults.h"
#include "platform/widgets/Workspace.h"
#include "ui/LoadingOverlayView.h"

using namespace korvale;
using namespace korvale::test;

using PaneListing = PaneTest;

namespace {

// A drive whose listings wait until the test answers them, so a listing can be as slow or as quick
// as the case needs. Behind the seam the pane lists through.
class HeldListingDrive : public StorageProvider {
 public:
  std::vector<ListCompletion> pending;
  void doListFolder(const Url&, ListCompletion completion) override { pending.push_back(std::move(completion)); }
  void doRename(const FileItemPtr&, const QString&, ItemCompletion) override {}
  void doDeleteItem(const FileItemPtr&, Completion) override {}
  void doCreateFolder(const QString&, const Url&, ItemCompletion) override {}
  void doCopy(const FileItemPtr&, const Url&, ItemCompletion) override {}
  void answerLast(ListResult result) {
    ASSERT_FALSE(pending.empty());
    ListCompletion completion = std::move(pending.back());
    pending.clear();
    completion(std::move(result));
  }
};

class HeldListingCloud : public CloudServices {
 public:
  HeldListingDrive drive;
  HeldListingCloud() { CloudServices::install(this); }
  ~HeldListingCloud() override { CloudServices::install(nullptr); }
  StorageProvider* provider(CloudProvider) override { return &drive; }
  std::optional<Url> cachedFileURL(const FileItem&) override { return std::nullopt; }
  QString accountID(CloudProvider) override { return QStringLiteral("acct"); }
  bool hasAccessToken(CloudProvider) override { return true; }
  void download(const FileItemPtr&, std::function<void(double)>, std::function<void(DownloadResult)>) override {}
  void prefetch(const FileItemPtr&) override {}
};

FileItemPtr cloudFolder(CloudProvider provider, const QString& itemText = QStringLiteral("root")) {
  return FileItem::make(cloudItemURL(provider, QStringLiteral("acct"), itemText), itemText, true, std::nullopt,
                        QStringLiteral("Folder"), std::nullopt, std::nullopt, std::nullopt);
}

FileItemList cloudEntries(CloudProvider provider, const QStringList& names) {
  FileItemList items;
  for (const QString& name : names)
    items.push_back(FileItem::make(cloudItemURL(provider, QStringLiteral("acct"), name), name, false, std::nullopt,
                                   QStringLiteral("Document"), 1, std::nullopt, std::nullopt));
  return items;
}

// Runs the event loop for `ms` and answers the highest opacity the overlay reached meanwhile.
qreal highestOverlayAlpha(const LoadingOverlayView& overlay, int ms) {
  qreal highest = overlay.alpha();
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QTest::qWait(10);
    highest = std::max(highest, overlay.alpha());
  }
  return highest;
}

}  // namespace

TEST_F(PaneListing, ListsFoldersFirstInNaturalOrderAndReportsTheFolder) {
  for (const char* name : {"b.txt", "file10.txt", "file2.txt", "File1.txt"}) writeFile(root + "/" + name, "x");
  QDir(root).mkdir("zeta");
  QDir(root).mkdir("Alpha 10");
  QDir(root).mkdir("Alpha 9");
  DetailViewController pane;
  pane.setUndoManager(&undo);
  PaneReports delegate;
  delegate.watch(pane);
  show(pane, root);

  EXPECT_EQ(names(pane), (QStringList{"Alpha 9", "Alpha 10", "zeta", "b.txt", "File1.txt", "file2.txt", "file10.txt"}));
  EXPECT_EQ(pane.currentFolder()->url.path(), root);
  EXPECT_EQ(delegate.folders, (QStringList{root}));
  QAbstractItemModel* model = pane.view()->outlineView()->model();
  QStringList headers;
  for (int c = 0; c < model->columnCount(); ++c)
    headers << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  EXPECT_EQ(headers, (QStringList{"Name", "Date Modified", "Type", "Size", "Location"}));
  EXPECT_EQ(model->data(model->index(4, 0)).toString(), QStringLiteral("File1.txt"));

  // Not a folder: the pane empties and reports the empty path.
  pane.navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(root + "/b.txt")), false);
  EXPECT_EQ(pane.currentFolder(), nullptr);
  EXPECT_TRUE(pane.items().empty());
  EXPECT_EQ(delegate.folders.last(), QString());
}

TEST_F(PaneListing, HiddenFilesFollowTheSettingWhenToggled) {
  writeFile(root + "/.secret", "x");
  writeFile(root + "/plain", "x");
  DetailViewController pane;
  pane.setUndoManager(&undo);
  show(pane, root);
  EXPECT_EQ(names(pane), (QStringList{"plain"}));

  QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
  UserDefaults::standard().setBool("ShowHiddenFiles", true);
  Notifications::postToggleHiddenFiles();
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  EXPECT_EQ(names(pane), (QStringList{".secret", "plain"}));

  UserDefaults::standard().setBool("ShowHiddenFiles", false);
  Notifications::postToggleHiddenFiles();
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 1; }));
  EXPECT_EQ(names(pane), (QStringList{"plain"}));
}

TEST_F(PaneListing, TheHiddenFilesToggleLeavesAServerLocationAloneAndAppliesBackOnTheDisk) {
  writeFile(root + "/.secret", "x");
  writeFile(root + "/plain", "x");
  DetailViewController pane;
  pane.setUndoManager(&undo);
  show(pane, root);
  auto server = std::make_shared<RemoteProviderStub>();
  pane.openRemoteLocation(server, QStringLiteral("/srv/data"));
  PaneReports reports;
  reports.watch(pane);

  // A server lists what it lists: the toggle must not take its path for a folder of this disk.
  UserDefaults::standard().setBool("ShowHiddenFiles", true);
  Notifications::postToggleHiddenFiles();
  QTest::qWait(50);
  EXPECT_EQ(pane.activeRemoteProvider(), server);
  EXPECT_EQ(pane.activeRemotePath(), "/srv/data");
  // The folder shown is the server's, never a local folder of that path.
  ASSERT_TRUE(pane.currentFolder());
  EXPECT_FALSE(pane.currentFolder()->url.isLocalFile());
  EXPECT_EQ(pane.currentFolder()->url.path(), "/srv/data");
  EXPECT_TRUE(reports.folders.isEmpty());

  // Back on the disk, the setting changed meanwhile holds.
  show(pane, root);
  EXPECT_EQ(names(pane), (QStringList{".secret", "plain"}));
  UserDefaults::standard().setBool("ShowHiddenFiles", false);
}

TEST_F(PaneListing, ListsAgainWhenTheFolderChangesOnDisk) {
  DetailViewController pane;
  pane.setUndoManager(&undo);
  show(pane, root);
  EXPECT_TRUE(pane.items().empty());
  QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
  writeFile(root + "/arrived.txt", "x");
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  EXPECT_EQ(names(pane), (QStringList{"arrived.txt"}));
}

TEST_F(PaneListing, SearchFindsNamesInTheFolderAndBelowAndShowsTheLocationColumn) {
  for (const char* name : {"report.txt", "Report-2.md", "notes.txt", "image.png", "sub/deep report.txt"})
    writeFile(root + "/" + name, "x");
  DetailViewController pane;
  pane.setUndoManager(&undo);
  show(pane, root);
  auto* list = static_cast<QTreeView*>(pane.view()->outlineView());
  EXPECT_TRUE(list->isColumnHidden(4));

  struct Case {
    QString text;
    SearchOptions::PatternMode mode;
    bool subfolders;
    QStringList expected;  // in the listing's order
    QString status;
  };
  const Case cases[] = {
      {"report",
       SearchOptions::PatternMode::normal,
       true,
       {"deep report.txt", "Report-2.md", "report.txt"},
       "3 items in current view"},
      {"report", SearchOptions::PatternMode::normal, false, {"Report-2.md", "report.txt"}, "2 items in current view"},
      {"*.txt",
       SearchOptions::PatternMode::wildcard,
       true,
       {"deep report.txt", "notes.txt", "report.txt"},
       "3 items in current view"},
      {"^[in]", SearchOptions::PatternMode::regex, true, {"image.png", "notes.txt"}, "2 items in current view"},
      {"deep", SearchOptions::PatternMode::normal, true, {"deep report.txt"}, "1 item in current view"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    SearchOptions options;
    options.patternMode = c.mode;
    options.includeSubdirectories = c.subfolders;
    pane.searchInCurrentFolder(c.text, options);
    EXPECT_TRUE(pane.isSearching());
    EXPECT_TRUE(pane.items().empty());
    EXPECT_EQ(pane.statusBar()->text(), "Searching \"" + c.text + "\"...");
    ASSERT_TRUE(waitUntil([&] { return !pane.statusBar()->text().startsWith("Searching"); }));
    EXPECT_EQ(names(pane), c.expected);
    EXPECT_EQ(pane.statusBar()->text(), c.status);
    EXPECT_FALSE(list->isColumnHidden(4));
    EXPECT_EQ(list->model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Location"));
    pane.searchInCurrentFolder(QString(), SearchOptions{});
  }
  EXPECT_FALSE(pane.isSearching());
  EXPECT_TRUE(list->isColumnHidden(4));
  EXPECT_EQ(pane.items().size(), 5u);  // the folder's own listing again

  // An expression that does not compile searches nothing and says why.
  SearchOptions regex;
  regex.patternMode = SearchOptions::PatternMode::regex;
  pane.searchInCurrentFolder("([", regex);
  ASSERT_TRUE(waitUntil([&] { return !pane.statusBar()->text().startsWith("Searching"); }));
  EXPECT_TRUE(pane.items().empty());
  EXPECT_FALSE(pane.statusBar()->text().contains("in current view"));
  EXPECT_FALSE(pane.statusBar()->text().isEmpty());

  // Results of a search cleared before they came never replace the listing shown again.
  pane.searchInCurrentFolder("report", SearchOptions{});
  pane.searchInCurrentFolder(QString(), SearchOptions{});
  QTest::qWait(400);
  EXPECT_EQ(pane.items().size(), 5u);
}

TEST_F(PaneListing, RecentsListsFilesUsedInTheLastThirtyDaysNewestFirst) {
  const QString older = writeFile(root + "/older.txt", "x");
  const QString newer = writeFile(root + "/newer.txt", "x");
  const QString stale = writeFile(root + "/stale.txt", "x");
  QDir(root).mkdir("folder");
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const auto entry = [&](const QString& path, int daysAgo, const char* tail = "/>") {
    const QByteArray when = now.addDays(-daysAgo).toString(Qt::ISODate).toUtf8();
    return "<bookmark href=\"" + QUrl::fromLocalFile(path).toEncoded() + "\" added=\"" + when + "\" modified=\"" +
           when + "\" visited=\"" + when + "\"" + tail + "\n";
  };
  const QByteArray xbel = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\">\n" + entry(older, 29) +
                          entry(root + "/gone.txt", 2) + entry(stale, 31) + entry(root + "/folder", 1) +
                          entry(newer, 3, "><info><metadata owner=\"http://freedesktop.org\"/></info></bookmark>") +
                          "<bookmark href=\"https://example.org/\" added=\"2024-04-01T10:00:00Z\"/>\n</xbel>\n";
  QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  if (dataHome.isEmpty()) dataHome = QDir::homePath() + "/.local/share";
  writeFile(dataHome + "/recently-used.xbel", xbel);

  DetailViewController pane;

  pane.setUndoManager(&undo);
  PaneReports delegate;
  delegate.watch(pane);
  show(pane, root);
  pane.navigationHistory().push(pane.url());
  QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
  pane.loadRecents();
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  // Not the missing file, the folder, the web page nor the one used 31 days ago.
  EXPECT_EQ(names(pane), (QStringList{"newer.txt", "older.txt"}));
  EXPECT_EQ(pane.currentFolder(), nullptr);
  EXPECT_EQ(pane.navigationHistory().history().size(), 1u);
  EXPECT_EQ(delegate.folders.last(), QStringLiteral("Recents"));

  // A search made from Recents and cleared brings the Recents back.
  pane.searchInCurrentFolder("newer", SearchOptions{});
  ASSERT_TRUE(waitUntil([&] { return !pane.statusBar()->text().startsWith("Searching"); }));
  pane.searchInCurrentFolder(QString(), SearchOptions{});
  EXPECT_EQ(names(pane), (QStringList{"newer.txt", "older.txt"}));
}

TEST_F(PaneListing, SortAndViewModesRearrangeTheSameEntries) {
  writeFile(root + "/small.txt", "x");
  writeFile(root + "/big.txt", QByteArray(5000, 'x'));
  writeFile(root + "/a.md", "xx");
  QDir(root).mkdir("folder");
  DetailViewController pane;
  pane.setUndoManager(&undo);
  show(pane, root);
  struct Case {
    DetailViewController::SortKey key;
    QStringList expected;
  };
  const Case sorts[] = {
      {DetailViewController::SortKey::size, {"folder", "big.txt", "a.md", "small.txt"}},
      {DetailViewController::SortKey::name, {"folder", "a.md", "big.txt", "small.txt"}},
  };
  for (const Case& c : sorts) {
    pane.commands()->setSortKey(c.key);
    EXPECT_EQ(names(pane), c.expected) << static_cast<int>(c.key);
  }
  pane.show();
  pane.commands()->setViewMode(DetailViewController::ViewMode::largeIcons);
  EXPECT_EQ(pane.viewMode(), DetailViewController::ViewMode::largeIcons);
  EXPECT_TRUE(pane.view()->iconView()->isVisible());
  EXPECT_FALSE(pane.view()->outlineView()->isVisible());
  pane.commands()->setViewMode(DetailViewController::ViewMode::list);
  EXPECT_TRUE(pane.view()->outlineView()->isVisible());
}

TEST_F(PaneListing, ASlowCloudListingShowsTheLoadingFigureOverTheListUntilItArrives) {
  HeldListingCloud cloud;
  DetailViewController pane;
  pane.resize(600, 400);
  pane.show();
  LoadingOverlayView* overlay = pane.findChild<LoadingOverlayView*>();
  ASSERT_TRUE(overlay);

  // Each drive has its own symbol; the texts are the same.
  const struct {
    CloudProvider provider;
    QString symbol;
  } drives[] = {{CloudProvider::googleDrive, "arrow.triangle.2.circlepath.circle"},
                {CloudProvider::oneDrive, "cloud"},
                {CloudProvider::dropbox, "archivebox"},
                {CloudProvider::mockCloud, "icloud"}};
  for (const auto& drive : drives) {
    SCOPED_TRACE(drive.symbol.toStdString());
    pane.navigateTo(cloudFolder(drive.provider), false);
    EXPECT_TRUE(overlay->isShowPending());
    EXPECT_EQ(overlay->symbolName(), drive.symbol);
    EXPECT_TRUE(Symbols::exists(overlay->symbolName()));  // a symbol the icon can draw
    EXPECT_EQ(overlay->titleLabel()->text(), QStringLiteral("Loading\u2026"));
    EXPECT_EQ(overlay->subtitleLabel()->text(), QStringLiteral("Fetching cloud contents"));
    cloud.drive.answerLast(cloudEntries(drive.provider, {"a.txt"}));
    EXPECT_TRUE(waitUntil([&] { return !overlay->isShowPending(); }));
  }

  // A listing slower than a quarter second: the figure appears over the list, spinning, and fades
  // out once the entries are there.
  QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
  pane.navigateTo(cloudFolder(CloudProvider::oneDrive, "slow"), false);
  EXPECT_EQ(overlay->geometry(), pane.view()->geometry());
  QTest::qWait(150);
  EXPECT_EQ(overlay->alpha(), 0.0);
  ASSERT_TRUE(waitUntil([&] { return overlay->alpha() == 1.0; }, 2000));
  EXPECT_TRUE(overlay->isSpinnerRunning());
  EXPECT_TRUE(overlay->isVisible());
  cloud.drive.answerLast(cloudEntries(CloudProvider::oneDrive, {"late.txt", "later.txt"}));
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  EXPECT_EQ(names(pane), (QStringList{"late.txt", "later.txt"}));
  ASSERT_TRUE(waitUntil([&] { return overlay->alpha() == 0.0 && !overlay->isSpinnerRunning(); }, 2000));

  // A listing that fails ends the figure too, and says why.
  pane.navigateTo(cloudFolder(CloudProvider::dropbox, "broken"), false);
  ASSERT_TRUE(waitUntil([&] { return overlay->alpha() == 1.0; }, 2000));
  cloud.drive.answerLast(Error::make(QStringLiteral("test"), 1, QStringLiteral("The drive did not answer.")));
  EXPECT_TRUE(waitUntil([&] { return pane.statusBar()->text() == QStringLiteral("The drive did not answer."); }));
  ASSERT_TRUE(waitUntil([&] { return overlay->alpha() == 0.0 && !overlay->isSpinnerRunning(); }, 2000));

  // The figure follows the list when the pane changes size.
  pane.resize(300, 500);
  ASSERT_TRUE(waitUntil([&] { return overlay->geometry() == pane.view()->geometry(); }));
}

TEST_F(PaneListing, AQuickCloudListingOrALocalFolderNeverShowsTheLoadingFigure) {
  HeldListingCloud cloud;
  QDir(root).mkdir("local");
  DetailViewController pane;
  pane.resize(600, 400);
  pane.show();
  LoadingOverlayView* overlay = pane.findChild<LoadingOverlayView*>();

  // Answered within a tenth of a second: never seen.
  pane.navigateTo(cloudFolder(CloudProvider::googleDrive), false);
  QTest::qWait(100);
  cloud.drive.answerLast(cloudEntries(CloudProvider::googleDrive, {"quick.txt"}));
  EXPECT_EQ(highestOverlayAlpha(*overlay, 500), 0.0);
  EXPECT_FALSE(overlay->isSpinnerRunning());

  // Left for a local folder while the drive still lists: the figure is dropped with it.
  pane.navigateTo(cloudFolder(CloudProvider::googleDrive, "pending"), false);
  show(pane, root + "/local");
  EXPECT_FALSE(overlay->isShowPending());
  EXPECT_EQ(highestOverlayAlpha(*overlay, 500), 0.0);
  cloud.drive.answerLast(cloudEntries(CloudProvider::googleDrive, {"stale.txt"}));
  EXPECT_TRUE(names(pane).isEmpty());

  // Recents and an emptied pane drop a pending figure too.
  pane.navigateTo(cloudFolder(CloudProvider::dropbox, "pending"), false);
  pane.loadRecents();
  EXPECT_FALSE(overlay->isShowPending());
  pane.navigateTo(cloudFolder(CloudProvider::dropbox, "pending"), false);
  pane.navigateTo(nullptr, false);
  EXPECT_FALSE(overlay->isShowPending());
  EXPECT_EQ(highestOverlayAlpha(*overlay, 400), 0.0);
}

// While another place is listed, the rows of the place before (kept for a folder of the disk,
// which lists in moments; gone at once for a drive) are never acted on: Delete asks about nothing,
// Return and a double-click open nothing, nothing is dragged from them, and a drop on one of their
// folders goes into the place the window names. Once listed, the new place's rows are there.
TEST_F(PaneListing, WhileAnotherPlaceIsListedTheRowsOfThePlaceBeforeAreNotActedOn) {
  HeldListingCloud cloud;
  writeFile(root + "/here/hello.txt", "hi");
  QDir().mkpath(root + "/here/sub");
  writeFile(root + "/there/other.txt");
  writeFile(privateHome() + "/dropped.txt");
  DetailViewController pane;
  pane.resize(600, 400);
  pane.show();
  Alert::setTestResponder([](Alert&) { return std::optional<int>(0); });
  const Url drive = cloudFolder(CloudProvider::googleDrive)->url;
  const Url there = Url::fromLocalFile(root + "/there");
  struct Case {
    const char* what;
    std::function<void()> go;
    QStringList rowsMeanwhile;
    std::function<void()> answer;
    QStringList rowsAfter;
  };
  const std::vector<Case> cases = {
      {"a drive's folder",
       [&] { pane.navigateTo(cloudFolder(CloudProvider::googleDrive), false); },
       {},
       [&] { cloud.drive.answerLast(cloudEntries(CloudProvider::googleDrive, {"c.txt"})); },
       {"c.txt"}},
      {"a folder of the disk",
       [&] { pane.navigateTo(FileItem::fromLocalURL(there), false); },
       {"sub", "hello.txt"},
       [] {},
       {"other.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    show(pane, root + "/here");
    selectNames(pane, {"hello.txt"});
    ASSERT_EQ(pane.selectedItems().size(), 1u);
    const FileItemPtr hello = pane.selectedItem();
    const FileItemPtr sub = pane.items().front();
    QAbstractItemView* list = pane.view()->outlineView();
    const QRect helloRow = list->visualRect(pane.view()->model()->index(1, 0));
    QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
    Alert::clearShownForTesting();
    Workspace::clearRecordedUrlsForTesting();

    c.go();
    EXPECT_EQ(names(pane), c.rowsMeanwhile);
    EXPECT_TRUE(pane.selectedItems().empty());
    QTest::keyClick(list, Qt::Key_Delete);
    QTest::keyClick(list, Qt::Key_Return);
    if (!c.rowsMeanwhile.isEmpty()) {
      QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, helloRow.center());
      const std::unique_ptr<QMimeData> dragged(pane.dragAndDrop()->dragData({hello}));
      EXPECT_FALSE(dragged);
      DropRequest onSub;
      onSub.placement = DropRequest::Placement::onItem;
      onSub.item = sub;
      onSub.urls = {Url::fromLocalFile(privateHome() + "/dropped.txt")};
      const DropDecision drop = pane.dragAndDrop()->decideDrop(onSub);
      EXPECT_EQ(drop.road, DropDecision::Road::copyOrMove);
      EXPECT_EQ(drop.destination, pane.url());
    }
    EXPECT_FALSE(Alert::lastShownForTesting().has_value()) << Alert::lastShownForTesting()->messageText.toStdString();
    EXPECT_TRUE(Workspace::recordedUrlsForTesting().isEmpty());

    c.answer();
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
    EXPECT_EQ(names(pane), c.rowsAfter);
    EXPECT_EQ(pane.url(), c.rowsAfter == QStringList{"c.txt"} ? drive : there);
    EXPECT_TRUE(QFile::exists(root + "/here/hello.txt"));
  }
}

// While another place is listed, the rows of the place before that stay on screen show no
// selection: none is drawn selected or counted in the status bar, a click or Select All chooses
// none of them, and the window's commands are those of an empty selection. Once the place is
// listed, its rows are chosen as ever.
TEST_F(PaneListing, WhileAnotherPlaceIsListedTheRowsOfThePlaceBeforeShowNoSelection) {
  writeFile(root + "/here/hello.txt", "hi");
  writeFile(root + "/there/other.txt");
  DetailViewController pane;
  pane.resize(600, 400);
  pane.show();
  WindowCommands commands(pane);
  const auto enabled = [&] {
    QStringList on;
    for (const CommandId& command : {Commands::cut, Commands::copy, Commands::deleteSelectedItems})
      if (commands.action(command)->isEnabled()) on << command.name();
    return on;
  };
  const QStringList all{"cut:", "copy:", "deleteSelectedItems:"};
  QAbstractItemView* list = pane.view()->outlineView();
  const auto selectedRows = [&] { return list->selectionModel()->selectedRows().size(); };
  struct Case {
    const char* what;
    std::function<void()> go;
    QStringList rowsAfter;
  };
  const std::vector<Case> cases = {
      {"a folder of the disk",
       [&] { pane.navigateTo(FileItem::fromLocalURL(Url::fromLocalFile(root + "/there")), false); },
       {"other.txt"}},
      {"Recents", [&] { pane.loadRecents(); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    show(pane, root + "/here");
    selectNames(pane, {"hello.txt"});
    const QRect row = list->visualRect(pane.view()->model()->index(0, DetailItemModel::SizeColumn));
    // A selected row is drawn in another colour than the empty list below the rows, across most
    // of the list's width.
    const auto rowIsDrawnSelected = [&] {
      const QImage drawn = list->viewport()->grab().toImage();
      const QColor empty = drawn.pixelColor(row.left() + 2, row.center().y() + 4 * row.height());
      int coloured = 0;
      for (int x = 0; x < drawn.width(); ++x) coloured += drawn.pixelColor(x, row.center().y()) != empty;
      return coloured > drawn.width() / 2;
    };
    ASSERT_EQ(enabled(), all);
    ASSERT_TRUE(rowIsDrawnSelected());
    ASSERT_TRUE(pane.statusBar()->text().startsWith("1 selected")) << pane.statusBar()->text().toStdString();
    QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);

    c.go();
    ASSERT_EQ(names(pane), QStringList{"hello.txt"});
    EXPECT_EQ(selectedRows(), 0);
    EXPECT_FALSE(rowIsDrawnSelected());
    EXPECT_FALSE(pane.statusBar()->text().contains("selected")) << pane.statusBar()->text().toStdString();
    EXPECT_EQ(enabled(), QStringList{});
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    commands.action(Commands::selectAll)->trigger();
    EXPECT_EQ(selectedRows(), 0);
    EXPECT_EQ(enabled(), QStringList{});

    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
    EXPECT_EQ(names(pane), c.rowsAfter);
    if (c.rowsAfter.isEmpty()) continue;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(selectedRows(), 1);
    EXPECT_TRUE(rowIsDrawnSelected());
    EXPECT_EQ(enabled(), all);
  }
}

namespace {

// A folder big enough to show its first rows early: files whose natural order is not their bytes'
// (numbers, letter case), names equal but for case, folders and a link to a folder, which sort first.
// With an accent, also a name that is not UTF-8, which sorts among the first rows.
void makeBigFolder(const QString& path, const QString& accent = {}) {
  if (!accent.isEmpty()) {
    QDir().mkpath(path);
    const QByteArray raw = QFile::encodeName(path) + "/0 \xff name.txt";
    ::close(::open(raw.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  }
  QDir().mkpath(path + "/Alpha 10");
  QDir().mkpath(path + "/Alpha 9");
  QDir().mkpath(path + "/zeta");
  ASSERT_TRUE(QFile::link(path + "/zeta", path + "/linked"));
  for (int i = 0; i < int(FolderModel::kFirstRowsFrom) + 300; ++i) {
    const QString name = (i % 2 ? QStringLiteral("File %1.txt") : QStringLiteral("file %1.TXT")).arg(i);
    writeFile(path + "/" + accent + name);
  }
  writeFile(path + "/a");
  writeFile(path + "/A");
}

}  // namespace

TEST_F(PaneListing, ABigFolderShowsItsFirstRowsBeforeItsWholeListing) {
  QDir(root).mkdir("empty");
  makeBigFolder(root + "/big");
  makeBigFolder(root + "/accents", QStringLiteral("\u00C4"));
  struct Case {
    const char* order;
    QString folder;
    std::function<void(DetailViewController&)> sort;
    bool firstRowsEarly;
  };
  const auto clickName = [](DetailViewController& pane) {
    Q_EMIT static_cast<QTreeView*>(pane.view()->outlineView())->header()->sectionClicked(0);
  };
  const std::vector<Case> cases = {
      {"by name", root + "/big", [](DetailViewController&) {}, true},
      {"by name, names with accents", root + "/accents", [](DetailViewController&) {}, true},
      {"by name, Z to A", root + "/big", [&](DetailViewController& pane) { clickName(pane), clickName(pane); }, true},
      // Dates and sizes place an entry only once it is read: the listing comes whole.
      {"by date", root + "/big",
       [](DetailViewController& pane) { pane.commands()->setSortKey(DetailViewController::SortKey::dateModified); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    DetailViewController pane;
    pane.setUndoManager(&undo);
    show(pane, root + "/empty");
    c.sort(pane);
    std::vector<QStringList> shown;
    QStringList statuses;
    QObject::connect(pane.view()->model(), &QAbstractItemModel::modelReset, &pane, [&] {
      shown.push_back(names(pane));
      QMetaObject::invokeMethod(
          &pane, [&] { statuses << pane.statusBar()->text(); }, Qt::QueuedConnection);
    });
    show(pane, c.folder);
    const QStringList whole = names(pane);
    ASSERT_EQ(whole.size(), qsizetype(FolderModel::kFirstRowsFrom) + 300 + 6 + (c.folder.endsWith("accents") ? 1 : 0));
    const QString count = QStringLiteral("%1 items in current view").arg(whole.size());
    ASSERT_FALSE(shown.empty());
    if (c.firstRowsEarly) {
      ASSERT_EQ(shown.size(), 2u);
      EXPECT_EQ(shown[0], whole.mid(0, qsizetype(FolderModel::kFirstRows)));
      ASSERT_FALSE(statuses.empty());
      EXPECT_EQ(statuses[0].toStdString(), count.toStdString()) << "the count is the folder's, not its first rows'";
    } else {
      EXPECT_EQ(shown.size(), 1u);
    }
    EXPECT_EQ(shown.back(), whole);
    EXPECT_EQ(pane.statusBar()->text(), count);

    // The folder listed again (a reload, a change on disk) replaces its rows whole.
    shown.clear();
    QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
    pane.reloadFolder();
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], whole);
  }
}

// The memory the layout of a big folder's whole listing writes is made ready while the folder is
// listed behind its first rows, and given back once the whole listing is laid out, unless the view
// laid as many rows out before; a folder that comes whole (ordered by date) lays out as before.
TEST_F(PaneListing, ABigFolderHoldsItsLayoutsMemoryReadyUntilItsWholeListingIsLaidOut) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer replaces glibc's allocator, whose heap the pane prepares";
#endif
  QDir(root).mkdir("empty");
  makeBigFolder(root + "/big");
  for (const bool byDate : {false, true}) {
    SCOPED_TRACE(byDate ? "by date" : "by name");
    DetailViewController pane;
    pane.setUndoManager(&undo);
    pane.resize(600, 400);
    pane.show();
    show(pane, root + "/empty");
    if (byDate) pane.commands()->setSortKey(DetailViewController::SortKey::dateModified);
    std::vector<bool> reserved;
    QObject::connect(pane.view()->model(), &QAbstractItemModel::modelReset, &pane,
                     [&] { reserved.push_back(HeapPolicy::hasReserve()); });
    show(pane, root + "/big");
    const std::vector<bool> expected = byDate ? std::vector<bool>{false} : std::vector<bool>{true, true};
    EXPECT_EQ(reserved, expected);
    EXPECT_TRUE(waitUntil([] { return !HeapPolicy::hasReserve(); }));
    EXPECT_EQ(pane.view()->listView()->indexAt(QPoint(5, 5)).row(), 0);
    EXPECT_EQ(pane.view()->listView()->model()->rowCount(), qsizetype(FolderModel::kFirstRowsFrom) + 306);

    // The view keeps the list of its biggest layout: the folder shown again needs no memory more.
    show(pane, root + "/empty");
    reserved.clear();
    show(pane, root + "/big");
    const std::vector<bool> again = byDate ? std::vector<bool>{false} : std::vector<bool>{false, false};
    EXPECT_EQ(reserved, again);
  }
}

// A header clicked while only the first rows are in sorts them, and they stay the first rows: the
// count in the status line stays the folder's and the marks of entries not among them stay.
TEST_F(PaneListing, AFolderModelKeepsItsFirstRowsThroughANewOrder) {
  makeBigFolder(root + "/big");
  FolderModel model;
  std::optional<std::optional<size_t>> firstRowsAfterSort;
  qsizetype rowsAfterSort = 0;
  bool sorting = false;
  QObject::connect(&model, &FolderModel::itemsChanged, &model, [&] {
    if (sorting || firstRowsAfterSort || !model.firstRowsOf()) return;
    sorting = true;
    model.setSortDescriptor(SortDescriptor{ItemSorter::nameKey, false});
    firstRowsAfterSort = model.firstRowsOf();
    rowsAfterSort = qsizetype(model.items().size());
  });
  QSignalSpy loaded(&model, &FolderModel::loaded);
  model.load(Url::fromLocalFile(root + "/big"));
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  ASSERT_TRUE(firstRowsAfterSort.has_value()) << "no first rows were shown";
  EXPECT_EQ(*firstRowsAfterSort, std::optional<size_t>(model.items().size()));
  EXPECT_EQ(rowsAfterSort, qsizetype(FolderModel::kFirstRows));
  EXPECT_FALSE(model.firstRowsOf().has_value());
  EXPECT_EQ(model.items().front()->name, QStringLiteral("zeta")) << "the whole listing follows the new order";
}

// A pane showing a big folder, and an empty folder to go to.
class BigFolderPane : public PaneListing {
 protected:
  void SetUp() override {
    PaneListing::SetUp();
    QDir(root).mkdir("empty");
    makeBigFolder(root + "/big");
    pane.setUndoManager(&undo);
    show(pane, root + "/big");
  }
  DetailViewController pane;
};

TEST_F(BigFolderPane, TheFirstRowsKeepTheMarksOfEntriesNotYetListed) {
  const QString last = pane.items().back()->name;
  selectNames(pane, {last});
  pane.commands()->cut();
  ASSERT_EQ(pane.commands()->itemsPendingCut(), QSet<QString>{root + "/big/" + last});

  // Away and back: the first rows lack the entry, the whole listing has it again.
  show(pane, root + "/empty");
  show(pane, root + "/big");
  EXPECT_EQ(pane.commands()->itemsPendingCut(), QSet<QString>{root + "/big/" + last});
  EXPECT_TRUE(
      pane.view()->model()->index(int(pane.items().size()) - 1, 0).data(DetailItemModel::PendingCutRole).toBool());
}

TEST_F(BigFolderPane, AFolderLeftBehindIsFreedWholeAfterTheNextIsShown) {
  std::vector<std::weak_ptr<FileItem>> left;
  for (const FileItemPtr& item : pane.items()) left.push_back(item);
  show(pane, root + "/empty");
  EXPECT_TRUE(pane.items().empty());
  // Freed a slice at a time between other events, but all of it.
  EXPECT_TRUE(waitUntil([&] {
    return std::all_of(left.begin(), left.end(), [](const std::weak_ptr<FileItem>& item) { return item.expired(); });
  }));
}
