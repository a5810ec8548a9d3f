// The pane's list as a user meets it: header clicks, folders opened in place, a folder that changes
// while it is shown.
#include <QFileInfo>
#include <QHeaderView>
#include <QListView>
#include <QProcess>
#include <QScrollBar>
#include <QTreeView>
#include <map>

#include "../cloud/FakeCloudServer.h"
#include "DetailViewControllerTestSupport.h"
#include "browser/DetailItemModel.h"
#include "browser/ItemSorter.h"
#include "cloud/CloudRetry.h"
#include "cloud/StorageRouter.h"
#include "files/model/FinderTags.h"
#include "files/model/FolderListing.h"
#include "files/seams/CloudServices.h"
#include "platform/Dispatch.h"
#include "platform/Settings.h"
#include "platform/UserDefaults.h"

using namespace korvale;
using namespace korvale::test;

namespace {

class PaneTree : public PaneTest {
 protected:
  // Clicks a column header where the user would.
  static void clickHeader(DetailViewController& pane, int column) {
    QHeaderView* header = pane.view()->listView()->header();
    const QPoint centre(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
  }
  static QStringList rowNames(QTreeView* view, const QModelIndex& parent = {}) {
    QStringList list;
    for (int row = 0; row < view->model()->rowCount(parent); ++row)
      list << view->model()->index(row, 0, parent).data().toString();
    return list;
  }
  static QModelIndex rowNamed(QTreeView* view, const QString& name, const QModelIndex& parent = {}) {
    for (int row = 0; row < view->model()->rowCount(parent); ++row)
      if (view->model()->index(row, 0, parent).data().toString() == name) return view->model()->index(row, 0, parent);
    return {};
  }
};

TEST_F(PaneTree, HeaderClicksSortEachColumnAndFlipOnTheSecondClick) {
  writeFile(root + "/small.txt", "x");
  writeFile(root + "/big.png", QByteArray(5000, 'x'));
  writeFile(root + "/mid.md", QByteArray(300, 'x'));
  QDir(root).mkdir("beta");
  QDir(root).mkdir("Alpha");
  const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-3);
  for (const auto& [name, days] : {std::pair{"small.txt", 2}, {"big.png", 0}, {"mid.md", 1}}) {
    QFile f(root + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(base.addDays(days), QFileDevice::FileModificationTime);
  }
  DetailViewController pane;
  pane.resize(900, 400);
  pane.show();
  show(pane, root);
  QHeaderView* header = pane.view()->listView()->header();
  EXPECT_FALSE(header->isSortIndicatorShown());

  struct Click {
    int column;
    QStringList expected;
    Qt::SortOrder indicator;
  };
  const Click clicks[] = {
      {DetailItemModel::SizeColumn, {"Alpha", "beta", "big.png", "mid.md", "small.txt"}, Qt::DescendingOrder},
      {DetailItemModel::SizeColumn, {"Alpha", "beta", "small.txt", "mid.md", "big.png"}, Qt::AscendingOrder},
      {DetailItemModel::NameColumn, {"Alpha", "beta", "big.png", "mid.md", "small.txt"}, Qt::AscendingOrder},
      {DetailItemModel::NameColumn, {"beta", "Alpha", "small.txt", "mid.md", "big.png"}, Qt::DescendingOrder},
      {DetailItemModel::DateColumn, {"Alpha", "beta", "small.txt", "mid.md", "big.png"}, Qt::DescendingOrder},
      // "Markdown document", "plain text document", "PNG image"
      {DetailItemModel::KindColumn, {"Alpha", "beta", "mid.md", "small.txt", "big.png"}, Qt::AscendingOrder},
  };
  for (const Click& c : clicks) {
    clickHeader(pane, c.column);
    ASSERT_TRUE(waitUntil([&] { return rowNames(pane.view()->listView()) == c.expected; })) << c.column;
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), c.column);
    EXPECT_EQ(header->sortIndicatorOrder(), c.indicator);
  }
  // The next listing keeps the order of the last click.
  writeFile(root + "/another.txt", "xx");
  pane.reloadFolder();
  ASSERT_TRUE(waitUntil([&] { return pane.items().size() == 6; }));
  EXPECT_EQ(names(pane), (QStringList{"Alpha", "beta", "mid.md", "another.txt", "small.txt", "big.png"}));
}

TEST_F(PaneTree, ABigFolderIsSortedOffTheGuiThreadAndShownWhole) {
  const int count = int(FolderModel::kBackgroundSortThreshold) + 200;
  for (int i = 0; i < count; ++i) QFile(root + QStringLiteral("/f%1.txt").arg(i)).open(QIODevice::WriteOnly);
  DetailViewController pane;
  show(pane, root);
  ASSERT_EQ(pane.items().size(), size_t(count));
  EXPECT_EQ(pane.items()[9]->name, QStringLiteral("f9.txt"));
  EXPECT_EQ(pane.items()[10]->name, QStringLiteral("f10.txt"));
  // Newest first: the order is new, the entries the same.
  pane.commands()->setSortKey(DetailViewController::SortKey::dateModified);
  pane.commands()->setSortKey(DetailViewController::SortKey::name);
  ASSERT_TRUE(waitUntil([&] { return pane.items()[10]->name == QStringLiteral("f10.txt"); }));
  EXPECT_EQ(pane.items().size(), size_t(count));
  EXPECT_EQ(pane.view()->model()->rowCount(), count);
}

TEST_F(PaneTree, OpenedFoldersStayOpenAcrossListingsAndSelectionSurvivesInside) {
  writeFile(root + "/docs/inner/x.txt", "x");
  writeFile(root + "/docs/b.txt", "x");
  writeFile(root + "/docs/a.txt", "x");
  writeFile(root + "/z.txt", "x");
  DetailViewController pane;
  pane.show();
  show(pane, root);
  QTreeView* view = pane.view()->listView();
  view->expand(rowNamed(view, "docs"));
  ASSERT_TRUE(waitUntil([&] { return view->model()->rowCount(rowNamed(view, "docs")) == 3; }));
  EXPECT_EQ(rowNames(view, rowNamed(view, "docs")), (QStringList{"inner", "a.txt", "b.txt"}));
  view->selectionModel()->select(rowNamed(view, "b.txt", rowNamed(view, "docs")),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ASSERT_EQ(pane.selectedItem()->url.path(), root + "/docs/b.txt");

  // A header click re-sorts the opened rows too, and keeps them open and selected.
  clickHeader(pane, DetailItemModel::NameColumn);
  clickHeader(pane, DetailItemModel::NameColumn);
  ASSERT_TRUE(waitUntil([&] {
    return rowNames(view, rowNamed(view, "docs")) == QStringList{"inner", "b.txt", "a.txt"};
  }));
  EXPECT_TRUE(view->isExpanded(rowNamed(view, "docs")));
  ASSERT_TRUE(pane.selectedItem());
  EXPECT_EQ(pane.selectedItem()->url.path(), root + "/docs/b.txt");

  // A new listing makes new records: the folder lists again, opens, and the selection returns.
  pane.reloadFolder();
  ASSERT_TRUE(waitUntil([&] {
    const QModelIndex docs = rowNamed(view, "docs");
    return view->isExpanded(docs) && view->model()->rowCount(docs) == 3 && pane.selectedItem();
  }));
  EXPECT_EQ(pane.selectedItem()->url.path(), root + "/docs/b.txt");

  // Two selected rows: no single item for single-item commands, both for the others, in the order shown.
  view->selectionModel()->select(rowNamed(view, "z.txt"), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(pane.selectedItem(), nullptr);
  ASSERT_EQ(pane.selectedItems().size(), 2u);
  EXPECT_EQ(pane.selectedItems()[0]->name, QStringLiteral("b.txt"));
  EXPECT_EQ(pane.selectedItems()[1]->name, QStringLiteral("z.txt"));
}

TEST_F(PaneTree, IconsGiveASingleItemOnlyForExactlyOneSelected) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeFile(root + "/" + name, "x");
  DetailViewController pane;
  pane.show();
  show(pane, root);
  pane.commands()->setViewMode(DetailView::ViewMode::icons);
  QItemSelectionModel* selection = pane.view()->iconView()->selectionModel();
  selection->select(pane.view()->model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ASSERT_TRUE(pane.selectedItem());
  EXPECT_EQ(pane.selectedItem()->name, QStringLiteral("a.txt"));
  selection->select(pane.view()->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(pane.selectedItem(), nullptr);
  EXPECT_EQ(pane.selectedItems().size(), 2u);
}

TEST_F(PaneTree, AChangeFromOutsideShowsWithinASecondKeepingSelectionAndScroll) {
  for (int i = 0; i < 300; ++i) writeFile(root + QStringLiteral("/file%1.txt").arg(i, 3, 10, QLatin1Char('0')), "x");
  DetailViewController pane;
  pane.resize(600, 300);
  pane.show();
  show(pane, root);
  QTreeView* view = pane.view()->listView();
  view->selectionModel()->select(rowNamed(view, "file150.txt"),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->scrollTo(rowNamed(view, "file150.txt"), QAbstractItemView::PositionAtTop);
  const int scroll = view->verticalScrollBar()->value();
  ASSERT_GT(scroll, 0);

  struct Change {
    const char* what;
    QStringList args;
    std::function<bool()> shown;
  };
  const auto has = [&](const QString& name) { return rowNamed(view, name).isValid(); };
  const Change changes[] = {
      {"create", {"-c", "touch \"$0/file000-new.txt\"", root}, [&] { return has("file000-new.txt"); }},
      {"rename",
       {"-c", "mv \"$0/file299.txt\" \"$0/file299-renamed.txt\"", root},
       [&] { return has("file299-renamed.txt") && !has("file299.txt"); }},
      {"delete", {"-c", "rm \"$0/file001.txt\"", root}, [&] { return !has("file001.txt"); }},
  };
  for (const Change& change : changes) {
    ASSERT_EQ(QProcess::execute("/bin/sh", change.args), 0) << change.what;
    // Timed from the change on the disk, not from starting the shell that makes it.
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(waitUntil(change.shown, 3000)) << change.what;
    EXPECT_LT(timer.elapsed(), 1000) << change.what;
    ASSERT_TRUE(pane.selectedItem()) << change.what;
    EXPECT_EQ(pane.selectedItem()->name, QStringLiteral("file150.txt")) << change.what;
    EXPECT_EQ(view->verticalScrollBar()->value(), scroll) << change.what;
  }
}

// A change on disk of a few entries updates their rows in place: nothing is put back, because
// nothing was taken away. The opened folder stays open with its rows, the selection and the marks
// of a Cut stay on their entries, and Quick Look hears of the selected file when it changes.
TEST_F(PaneTree, AChangeOnDiskUpdatesItsRowsInPlaceKeepingOpenedFoldersSelectionAndCutMarks) {
  writeFile(root + "/docs/inner.txt", "i");
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) writeFile(root + "/" + name, "x");
  DetailViewController pane;
  pane.resize(600, 300);
  pane.show();
  show(pane, root);
  QTreeView* view = pane.view()->listView();
  view->expand(rowNamed(view, "docs"));
  ASSERT_TRUE(waitUntil([&] { return view->model()->rowCount(rowNamed(view, "docs")) == 1; }));
  selectNames(pane, {"b.txt", "c.txt"});
  pane.commands()->cut();
  selectNames(pane, {"c.txt"});
  QSignalSpy resets(pane.view()->model(), &QAbstractItemModel::modelReset);
  QList<FileItemPtr> toldOf;
  QObject::connect(&pane, &DetailViewController::paneSelectionDidChange,
                   [&](const FileItemPtr& item) { toldOf << item; });
  QSignalSpy activated(&pane, &DetailViewController::paneActivated);

  struct Change {
    const char* what;
    QString shell;
    QStringList expected;
    bool selectedChanged;
  };
  const Change changes[] = {
      {"made", "touch \"$0/0 first.txt\"", {"docs", "0 first.txt", "a.txt", "b.txt", "c.txt", "d.txt"}, false},
      {"removed", "rm \"$0/a.txt\"", {"docs", "0 first.txt", "b.txt", "c.txt", "d.txt"}, false},
      {"the selected file written",
       "echo more >> \"$0/c.txt\"",
       {"docs", "0 first.txt", "b.txt", "c.txt", "d.txt"},
       true},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    toldOf.clear();
    QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
    ASSERT_EQ(QProcess::execute("/bin/sh", {"-c", change.shell, root}), 0);
    ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0 && names(pane) == change.expected; }));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_TRUE(view->isExpanded(rowNamed(view, "docs")));
    EXPECT_EQ(view->model()->rowCount(rowNamed(view, "docs")), 1);
    ASSERT_TRUE(pane.selectedItem());
    EXPECT_EQ(pane.selectedItem()->name, QStringLiteral("c.txt"));
    EXPECT_EQ(pane.commands()->itemsPendingCut(), (QSet<QString>{root + "/b.txt", root + "/c.txt"}));
    EXPECT_TRUE(rowNamed(view, "b.txt").data(DetailItemModel::PendingCutRole).toBool());
    EXPECT_EQ(toldOf.size(), change.selectedChanged ? 1 : 0);
    if (change.selectedChanged && !toldOf.isEmpty()) {
      EXPECT_EQ(toldOf.front(), pane.selectedItem());
    }
    EXPECT_EQ(activated.count(), 0) << "a change on disk is not the user working in the pane";
  }

  // The selected file removed: nothing is selected, and whoever shows it hears of the folder.
  toldOf.clear();
  ASSERT_EQ(QProcess::execute("/bin/sh", {"-c", "rm \"$0/c.txt\"", root}), 0);
  ASSERT_TRUE(waitUntil([&] { return !names(pane).contains("c.txt"); }));
  EXPECT_EQ(pane.selectedItem(), nullptr);
  ASSERT_EQ(toldOf.size(), 1);
  EXPECT_EQ(toldOf.front(), pane.currentFolder());
  EXPECT_EQ(pane.commands()->itemsPendingCut(), QSet<QString>{root + "/b.txt"}) << "the mark goes with its entry";
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(activated.count(), 0);
}

TEST_F(PaneTree, AListingShowsItsOwnDatesNotThoseOfTheFolderBefore) {
  writeFile(root + "/one/same.txt", "x");
  writeFile(root + "/two/same.txt", "x");
  const QDateTime old(QDate(2020, 5, 1), QTime(12, 0), Qt::UTC);
  {
    QFile f(root + "/one/same.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(old, QFileDevice::FileModificationTime);
  }
  DetailViewController pane;
  show(pane, root + "/one");
  ASSERT_EQ(pane.items().size(), 1u);
  EXPECT_EQ(pane.items()[0]->dateModified->toSecsSinceEpoch(), old.toSecsSinceEpoch());
  show(pane, root + "/two");
  ASSERT_EQ(pane.items().size(), 1u);
  EXPECT_EQ(pane.items()[0]->dateModified->toSecsSinceEpoch(),
            QFileInfo(root + "/two/same.txt").lastModified().toSecsSinceEpoch());
}

TEST_F(PaneTree, TheColumnLayoutIsKeptForTheNextPane) {
  {
    DetailViewController pane;
    pane.resize(900, 300);
    pane.show();
    QHeaderView* header = pane.view()->listView()->header();
    // The columns' own widths, each grown by the same share of the pane's room.
    const int share = header->sectionSize(DetailItemModel::DateColumn) - 150;
    EXPECT_GE(share, 0);
    EXPECT_NEAR(header->sectionSize(DetailItemModel::KindColumn) - 100, share, 1);
    EXPECT_NEAR(header->sectionSize(DetailItemModel::SizeColumn) - 80, share, 1);
    header->resizeSection(DetailItemModel::KindColumn, 170);
    ASSERT_TRUE(waitUntil([] { return !Settings::value(Settings::detailOutlineViewSettings).isEmpty(); }));
  }
  DetailViewController next;
  next.resize(900, 300);
  next.show();
  QHeaderView* header = next.view()->listView()->header();
  EXPECT_EQ(header->sectionSize(DetailItemModel::KindColumn), 170);
  EXPECT_TRUE(header->isSectionHidden(DetailItemModel::LocationColumn));
  EXPECT_FALSE(header->isSortIndicatorShown());
  // The columns fit: no sideways scrolling in a wide pane.
  EXPECT_FALSE(next.view()->listView()->horizontalScrollBar()->isVisible());
}

// The widths the list sets itself as each listing arrives are not the user's layout: writing them
// wrote the settings file (synced to disk) 400 ms after nearly every folder shown, on the GUI thread.
// A column the user sizes is written as before.
TEST_F(PaneTree, OnlyTheUsersOwnColumnWidthsAreWrittenNotThoseEachListingBrings) {
  const QString folder = root + "/texts";
  QDir().mkpath(folder);
  for (int i = 0; i < 3; ++i) writeFile(folder + QStringLiteral("/a%1.txt").arg(i), "x");
  DetailViewController pane;
  pane.resize(560, 300);
  pane.show();
  show(pane, root);
  QHeaderView* header = pane.view()->listView()->header();
  ASSERT_TRUE(waitUntil([&] { return pane.view()->listView()->isVisible(); }));
  QSignalSpy written(&UserDefaults::standard(), &UserDefaults::changed);
  const auto layoutWrites = [&written] {
    return std::count_if(written.begin(), written.end(), [](const QList<QVariant>& args) {
      return args.at(0).toString() == Settings::detailOutlineViewSettings.name;
    });
  };
  const auto widths = [header] {
    QList<int> sizes;
    for (int column = 0; column < header->count(); ++column) sizes << header->sectionSize(column);
    return sizes;
  };

  // Listings that change the widths: the kinds of the rows in view ("plain text document") and an
  // empty folder.
  int widthsChanged = 0;
  for (const QString& place : {folder, root, folder}) {
    SCOPED_TRACE(place.toStdString());
    const QList<int> before = widths();
    show(pane, place);
    if (waitUntil([&] { return widths() != before; }, 1000)) ++widthsChanged;
    waitUntil([] { return false; }, 600);  // past the pause before a write
  }
  ASSERT_GT(widthsChanged, 0);
  EXPECT_EQ(layoutWrites(), 0);

  header->resizeSection(DetailItemModel::DateColumn, header->sectionSize(DetailItemModel::DateColumn) + 30);
  EXPECT_TRUE(waitUntil([&] { return layoutWrites() == 1; }));
}

}  // namespace

TEST_F(PaneTree, AFolderWhoseEntriesCannotBeListedSaysSoAndCanBeOpenedAgain) {
  FakeCloudServer& server = FakeCloudServer::shared();
  server.reset();
  SignedInAccount account{CloudProvider::googleDrive};
  StorageRouter::installAsCloudServices();
  struct Uninstall {
    ~Uninstall() { CloudServices::install(nullptr); }
  } uninstall;
  auto record = [](const QString& id, const QString& name, bool folder) {
    return QJsonObject{{"id", id},
                       {"name", name},
                       {"mimeType", folder ? "application/vnd.google-apps.folder" : "text/plain"},
                       {"modifiedTime", "2024-05-01T10:20:30.123Z"}};
  };
  QJsonObject rootListing =
      rule("GET", "/drive/v3/files", 200,
           QJsonObject{{"files", QJsonArray{record("sub", "Reports", true), record("f", "a.txt", false)}}});
  rootListing["query_contains"] = "'root' in parents";
  QJsonObject failing = rawRule("GET", "/drive/v3/files", 500, "<html>Internal</html>");
  failing["query_contains"] = "'sub' in parents";
  server.script(QJsonArray{rootListing, failing});

  DetailViewController pane;
  pane.resize(700, 400);
  pane.show();
  QSignalSpy loaded(&pane, &DetailViewController::folderLoaded);
  pane.navigateTo(
      FileItem::make(cloudItemURL(CloudProvider::googleDrive, account.id, "root|Google Drive"), "Google Drive", true,
                     std::nullopt, "Cloud Folder", std::nullopt, std::nullopt, std::nullopt),
      false);
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0 && !pane.items().empty(); }));
  QTreeView* list = pane.view()->listView();
  const QModelIndex reports = rowNamed(list, "Reports");
  ASSERT_TRUE(reports.isValid());

  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    list->expand(reports);
    // Each opening tries once more (as often as a server error of a read may be repeated); a
    // failure closes the row again.
    ASSERT_TRUE(waitUntil([&] {
      return server.requestsTo("/drive/v3/files").size() == 1 + attempt * CloudRetry::kMaxTries &&
             !list->isExpanded(reports);
    }));
    EXPECT_TRUE(pane.statusBar()->text().contains("\u201CReports\u201D could not be listed"))
        << pane.statusBar()->text().toStdString();
    EXPECT_TRUE(pane.statusBar()->text().contains("500")) << pane.statusBar()->text().toStdString();
    const FileItemPtr folder = pane.view()->model()->itemAt(reports);
    EXPECT_FALSE(pane.view()->model()->isLoadingChildren(*folder));
    EXPECT_FALSE(folder->children.has_value());
    EXPECT_EQ(pane.view()->model()->rowCount(reports), 0);
  }
}

// A listing too big to hand to the tag readers at once goes to them a slice at a time: the rows of
// the first slice, of one in the middle and of the last one all get their tags.
TEST_F(PaneTree, EverySliceOfABigListingGetsItsTags) {
  const size_t count = 2 * DetailItemModel::kTagRowsHandedAtOnce + 10;
  const std::vector<size_t> taggedRows = {0, DetailItemModel::kTagRowsHandedAtOnce + 3, count - 1};
  FileItemList listing;
  listing.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // Only the tagged rows exist on the disk; the others' tags are read and found missing.
    const QString path = root + QStringLiteral("/f%1.txt").arg(i, 6, 10, QLatin1Char('0'));
    const bool tagged = std::find(taggedRows.begin(), taggedRows.end(), i) != taggedRows.end();
    if (tagged) {
      writeFile(path, "x");
      if (!setFinderTagNames({"Red"}, Url::fromLocalFile(path))) GTEST_SKIP() << "no user attributes here";
    }
    listing.push_back(FileItem::make(Url::fromLocalFile(path), QFileInfo(path).fileName(), false, std::nullopt,
                                     "Document", 1, std::nullopt, std::nullopt));
  }
  DetailView view;
  view.model()->setItems(listing);
  DetailItemModel* model = view.model();
  ASSERT_EQ(size_t(model->rowCount()), count);
  for (const size_t row : taggedRows) {
    SCOPED_TRACE(row);
    EXPECT_TRUE(waitUntil(
        [&] {
          return model->index(int(row), 0).data(DetailItemModel::TagNamesRole).toStringList() == QStringList{"Red"};
        },
        10000));
  }
  EXPECT_TRUE(model->index(1, 0).data(DetailItemModel::TagNamesRole).toStringList().isEmpty());
}

// A listing small enough to have its tags read before it is first drawn has them all at once, also
// when the reads are shared among threads: the first, a middle and the last row of each share,
// with their own tags, the others none.
TEST_F(PaneTree, ASmallListingHasEveryRowsTagsBeforeItIsDrawn) {
  const size_t count = DetailItemModel::kTagsReadAtOnce;
  const QStringList tags[] = {{"Red"}, {"Blue", "Work"}, {"Green"}};
  std::map<size_t, QStringList> tagged;
  for (size_t part = 0; part < 4; ++part)
    for (const size_t row : {count * part / 4, count * part / 4 + 137, count * (part + 1) / 4 - 1})
      tagged[row] = tags[row % 3];
  FileItemList listing;
  listing.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const QString path = root + QStringLiteral("/f%1.txt").arg(i, 6, 10, QLatin1Char('0'));
    if (const auto found = tagged.find(i); found != tagged.end()) {
      writeFile(path, "x");
      if (!setFinderTagNames(found->second, Url::fromLocalFile(path))) GTEST_SKIP() << "no user attributes here";
    }
    listing.push_back(FileItem::make(Url::fromLocalFile(path), QFileInfo(path).fileName(), false, std::nullopt,
                                     "Document", 1, std::nullopt, std::nullopt));
  }
  DetailView view;
  view.model()->setItems(listing);
  // No event handled in between: what the first frame would draw.
  const DetailItemModel* model = view.model();
  for (size_t row = 0; row < count; ++row) {
    const auto found = tagged.find(row);
    EXPECT_EQ(model->index(int(row), 0).data(DetailItemModel::TagNamesRole).toStringList(),
              found == tagged.end() ? QStringList() : found->second)
        << row;
  }
}

// A listing too big to read every row's tags has them read for the rows drawn or read out: the
// first rows in sight and the last ones once scrolled to get their dots, a row read out by a screen
// reader gets them too, and a row that nobody drew or read out is never read (no change of its tags
// is announced).
TEST_F(PaneTree, AHugeListingReadsTheTagsOfTheRowsInSight) {
  const size_t count = DetailItemModel::kTagsReadInSightFrom + 10;
  const size_t middle = count / 2, readOut = count / 4;
  const std::vector<size_t> taggedRows = {0, readOut, middle, count - 1};
  FileItemList listing;
  listing.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // Only the tagged rows exist on the disk; the others' tags are read and found missing.
    const QString path = root + QStringLiteral("/f%1.txt").arg(i, 6, 10, QLatin1Char('0'));
    if (std::find(taggedRows.begin(), taggedRows.end(), i) != taggedRows.end()) {
      writeFile(path, "x");
      if (!setFinderTagNames({"Red"}, Url::fromLocalFile(path))) GTEST_SKIP() << "no user attributes here";
    }
    listing.push_back(FileItem::make(Url::fromLocalFile(path), QFileInfo(path).fileName(), false, std::nullopt,
                                     "Document", 1, std::nullopt, std::nullopt));
  }
  DetailView view;
  view.resize(700, 400);
  view.show();
  DetailItemModel* model = view.model();
  std::vector<std::pair<int, int>> tagRowsAnnounced;
  QObject::connect(model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                     if (roles.contains(DetailItemModel::TagNamesRole))
                       tagRowsAnnounced.emplace_back(topLeft.row(), bottomRight.row());
                   });
  view.model()->setItems(listing);
  ASSERT_EQ(size_t(model->rowCount()), count);
  const auto tagsOf = [&](size_t row) {
    return model->index(int(row), 0).data(DetailItemModel::TagNamesRole).toStringList();
  };
  EXPECT_TRUE(waitUntil([&] { return tagsOf(0) == QStringList{"Red"}; }, 10000));
  // The row at the end, scrolled to and drawn.
  QTreeView* list = view.listView();
  list->scrollToBottom();
  list->viewport()->grab();
  EXPECT_TRUE(waitUntil([&] { return tagsOf(count - 1) == QStringList{"Red"}; }, 10000));
  // A row read out, never drawn: the screen reader hears its tags once they are read.
  const QModelIndex heard = model->index(int(readOut), DetailItemModel::NameColumn);
  EXPECT_TRUE(waitUntil([&] { return heard.data(Qt::AccessibleDescriptionRole).toString().contains("Red"); }, 10000));
  // Whatever the readers still had on their way has arrived.
  ASSERT_TRUE(waitForBackgroundWork(30000));
  waitUntil([] { return false; }, 300);
  for (const auto& [first, last] : tagRowsAnnounced)
    EXPECT_FALSE(first <= int(middle) && int(middle) <= last) << first << "-" << last;
}

// A shown listing is drawn from memory: with its folder gone from the disk, scrolling to the end
// and resizing, in the list and in the icons, still show every row whole, its tags included. The
// tags of a big listing are read in the background once; the rows at the end were never drawn
// before the folder went, so nothing could have read them on the way.
TEST_F(PaneTree, ScrollingAndResizingAShownListingNeverReadTheDisk) {
  const int count = int(DetailItemModel::kTagsReadAtOnce) + 500;
  const QString folder = root + "/big";
  QDir().mkpath(folder);
  const auto nameOf = [](int i) { return QStringLiteral("f%1.txt").arg(i, 5, 10, QLatin1Char('0')); };
  for (int i = 0; i < count; ++i) writeFile(folder + "/" + nameOf(i), "x");
  const QString last = nameOf(count - 1);
  const bool tagged = setFinderTagNames({"Red"}, Url::fromLocalFile(folder + "/" + last));

  FileItemList listing;
  bool listed = false;
  FolderListing::loadChildren(Url::fromLocalFile(folder), false, {}, [&](FileItemList items) {
    listing = ItemSorter().sorted(std::move(items));
    listed = true;
  });
  ASSERT_TRUE(waitUntil([&] { return listed; }));
  ASSERT_EQ(listing.size(), size_t(count));

  DetailView view;
  view.resize(700, 400);
  view.show();
  QSignalSpy tagsRead(view.model(), &QAbstractItemModel::dataChanged);
  view.model()->setItems(listing);
  if (tagged) waitUntil([&] { return tagsRead.count() > 0; }, 3000);
  ASSERT_TRUE(QDir(folder).removeRecursively());

  DetailItemModel* model = view.model();
  const QModelIndex end = model->index(count - 1, 0);
  for (const auto mode : {DetailView::ViewMode::list, DetailView::ViewMode::icons}) {
    view.setViewMode(mode);
    QAbstractItemView* shown = view.currentView();
    for (const QSize size : {QSize(400, 250), QSize(1000, 600)}) {
      view.resize(size);
      shown->scrollToBottom();
      shown->viewport()->grab();  // draws the rows in sight
      SCOPED_TRACE(size.width());
      EXPECT_TRUE(shown->viewport()->rect().intersects(shown->visualRect(end)));
      EXPECT_EQ(end.data().toString(), last);
      EXPECT_FALSE(end.data(Qt::DecorationRole).value<QIcon>().isNull());
      for (const int column : {DetailItemModel::DateColumn, DetailItemModel::KindColumn, DetailItemModel::SizeColumn}) {
        const QString text = model->index(count - 1, column).data().toString();
        EXPECT_FALSE(text.isEmpty() || text == DetailItemModel::missingValue) << column;
      }
      if (tagged) {
        EXPECT_EQ(end.data(DetailItemModel::TagNamesRole).toStringList(), QStringList{"Red"});
      }
    }
  }
  EXPECT_EQ(model->rowCount(), count);
}
