// The pane's tree of rows on real folders: lazy children, what each column shows.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <functional>

#include "browser/DetailItemModel.h"
#include "browser/FolderModel.h"
#include "files/model/FolderListing.h"
#include "support/TestSupport.h"

namespace korvale {
namespace {

using test::privateHome;
using test::waitUntil;
using test::writeFile;

class DetailItemModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = privateHome() + "/tree";
    for (const char* path :
         {"docs/sub/deep.txt", "docs/b.txt", "docs/a10.txt", "docs/a9.txt", "docs/.secret", ".git/HEAD", "top.txt"})
      writeFile(root + "/" + path, "x");
  }

  // The folder's entries as the pane gets them.
  static FileItemList list(const QString& path) {
    std::optional<FileItemList> listed;
    FolderListing::loadChildren(Url::fromLocalFile(path), false, {},
                                [&](FileItemList items) { listed = std::move(items); });
    EXPECT_TRUE(waitUntil([&] { return listed.has_value(); }));
    return listed.value_or(FileItemList{});
  }
  static QModelIndex rowNamed(const DetailItemModel& model, const QString& name, const QModelIndex& parent = {}) {
    for (int row = 0; row < model.rowCount(parent); ++row)
      if (model.index(row, 0, parent).data().toString() == name) return model.index(row, 0, parent);
    return {};
  }
  static QStringList rowNames(const DetailItemModel& model, const QModelIndex& parent) {
    QStringList names;
    for (int row = 0; row < model.rowCount(parent); ++row) names << model.index(row, 0, parent).data().toString();
    return names;
  }

  QString root;
};

TEST_F(DetailItemModelTest, AFolderIsListedOnceOnOpeningAndItsRowsFollowTheOrder) {
  DetailItemModel model;
  model.folderModel()->setSortDescriptor(SortDescriptor{"name", false});
  model.setItems(list(root));
  QSignalSpy loaded(&model, &DetailItemModel::childrenLoaded);
  const QModelIndex docs = rowNamed(model, "docs");
  ASSERT_TRUE(docs.isValid());
  // Not listed yet: it offers to open, but counting its rows reads nothing.
  EXPECT_TRUE(model.hasChildren(docs));
  EXPECT_EQ(model.rowCount(docs), 0);
  ASSERT_TRUE(model.canFetchMore(docs));

  model.fetchMore(docs);
  EXPECT_TRUE(model.isLoadingChildren(*model.itemAt(docs)));
  EXPECT_FALSE(model.canFetchMore(docs));
  model.fetchMore(docs);  // a second opening while the first lists
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  QTest::qWait(50);
  EXPECT_EQ(loaded.count(), 1);
  EXPECT_FALSE(model.isLoadingChildren(*model.itemAt(docs)));

  // Folders first, then names Z to A as asked; hidden entries stay hidden.
  EXPECT_EQ(rowNames(model, docs), (QStringList{"sub", "b.txt", "a10.txt", "a9.txt"}));
  const QModelIndex sub = rowNamed(model, "sub", docs);
  EXPECT_EQ(model.parent(sub), docs);
  EXPECT_EQ(model.parent(model.index(sub.row(), DetailItemModel::SizeColumn, docs)), docs);
  EXPECT_EQ(model.itemAt(sub)->url.path(), root + "/docs/sub");
  EXPECT_EQ(model.indexOf(*model.itemAt(sub)), sub);
  EXPECT_FALSE(model.canFetchMore(docs));  // listed once per record

  // A grandchild folder opens the same way, and its parent chain leads back to the top.
  model.fetchMore(sub);
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 1; }));
  const QModelIndex deep = rowNamed(model, "deep.txt", sub);
  ASSERT_TRUE(deep.isValid());
  EXPECT_EQ(model.parent(deep), sub);
  EXPECT_EQ(model.parent(model.parent(deep)), docs);
}

TEST_F(DetailItemModelTest, OnlyVisibleFoldersOfAFolderListingOpen) {
  DetailItemModel model;
  FileItemList items = list(root);
  items.push_back(FileItem::fromLocalURL(Url::fromLocalFile(root + "/.git"), true));
  model.setItems(items);
  const QModelIndex git = rowNamed(model, ".git");
  const QModelIndex file = rowNamed(model, "top.txt");
  const QModelIndex docs = rowNamed(model, "docs");
  ASSERT_TRUE(git.isValid() && file.isValid() && docs.isValid());
  EXPECT_FALSE(model.hasChildren(git));
  EXPECT_FALSE(model.canFetchMore(git));
  EXPECT_TRUE(model.flags(git) & Qt::ItemNeverHasChildren);
  EXPECT_FALSE(model.hasChildren(file));
  EXPECT_TRUE(model.hasChildren(docs));

  // Recents and search results are flat.
  model.setTree(false);
  EXPECT_FALSE(model.hasChildren(rowNamed(model, "docs")));
  EXPECT_FALSE(model.canFetchMore(rowNamed(model, "docs")));
}

// A listing big enough to be sorted off the GUI thread: which rows open is answered from what the
// sort found out there, and agrees with the records (folders, but not those named with a dot).
TEST_F(DetailItemModelTest, ABigListingsFoldersOpenAndItsFilesDoNot) {
  const QString big = privateHome() + "/big";
  const size_t count = FolderModel::kBackgroundSortThreshold + 100;
  for (size_t i = 0; i < count; ++i) writeFile(big + QStringLiteral("/file %1.txt").arg(i), "x");
  for (const char* folder : {"zeta", ".config", "alpha"}) QDir(big).mkpath(folder);
  DetailItemModel model;
  FolderModel* folder = model.folderModel();
  folder->setShowHiddenFiles(true);
  QSignalSpy loaded(folder, &FolderModel::loaded);
  folder->load(Url::fromLocalFile(big));
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  ASSERT_EQ(model.rowCount(), int(count) + 3);
  int opening = 0;
  for (int row = 0; row < model.rowCount(); ++row) {
    const QModelIndex index = model.index(row, DetailItemModel::NameColumn);
    const FileItemPtr item = model.itemAt(index);
    const bool opens = item->isDirectory && !item->name.startsWith('.');
    SCOPED_TRACE(item->name.toStdString());
    EXPECT_EQ(model.hasChildren(index), opens);
    EXPECT_EQ(model.canFetchMore(index), opens);
    EXPECT_EQ(bool(model.flags(index) & Qt::ItemNeverHasChildren), !opens);
    opening += opens;
  }
  EXPECT_EQ(opening, 2);
}

TEST_F(DetailItemModelTest, AListingThatEndsAfterItsRowWasReplacedChangesNothing) {
  DetailItemModel model;
  model.setItems(list(root));
  const FileItemList fresh = list(root);
  QSignalSpy loaded(&model, &DetailItemModel::childrenLoaded);
  const FileItemPtr docs = model.itemAt(rowNamed(model, "docs"));
  model.fetchMore(rowNamed(model, "docs"));
  model.setItems(fresh);  // a new listing of the shown folder arrives first: new records
  ASSERT_TRUE(waitUntil([&] { return loaded.count() > 0; }));
  EXPECT_FALSE(docs->children.has_value());
  const QModelIndex shown = rowNamed(model, "docs");
  EXPECT_EQ(model.rowCount(shown), 0);
  EXPECT_TRUE(model.canFetchMore(shown));
}

TEST_F(DetailItemModelTest, ColumnsShowADashForWhatIsMissing) {
  DetailItemModel model;
  const QDateTime when(QDate(2026, 1, 5), QTime(14, 30), Qt::UTC);
  model.setItems({
      FileItem::make(Url::fromLocalFile("/data/Folder"), "Folder", true, when, "Folder", 4096, {}, {}),
      FileItem::make(Url::fromLocalFile("/data/undated.bin"), "undated.bin", false, {}, "Binary", {}, {}, {}),
      FileItem::make(Url::fromLocalFile("/data/big.iso"), "big.iso", false, when, "Disk Image", 1500000, {}, {}),
  });
  const auto text = [&](int row, int column) { return model.index(row, column).data().toString(); };
  EXPECT_EQ(text(0, DetailItemModel::SizeColumn), QStringLiteral("\u2013"));  // a folder has no size to show
  EXPECT_EQ(text(1, DetailItemModel::DateColumn), QStringLiteral("\u2013"));
  EXPECT_EQ(text(1, DetailItemModel::SizeColumn), QStringLiteral("\u2013"));
  EXPECT_EQ(text(2, DetailItemModel::SizeColumn), QStringLiteral("1.5 MB"));
  EXPECT_FALSE(text(2, DetailItemModel::DateColumn).isEmpty());
  EXPECT_EQ(text(2, DetailItemModel::KindColumn), QStringLiteral("Disk Image"));
}

// The date column shows the locale's short date and the time to the minute, never seconds.
TEST(DetailItemModelDates, ShowTheShortDateAndTheTimeWithoutSeconds) {
  const QLocale before;
  const QDateTime when(QDate(2026, 1, 5), QTime(14, 30, 45), Qt::LocalTime);
  struct Case {
    QLocale locale;
    const char* expected;
  };
  const Case cases[] = {
      {QLocale::c(), "5 Jan 2026 14:30"},
      {QLocale(QLocale::German, QLocale::Germany), "05.01.26 14:30"},
      {QLocale(QLocale::English, QLocale::UnitedKingdom), "05/01/2026 14:30"},
  };
  for (const Case& c : cases) {
    QLocale::setDefault(c.locale);
    DetailItemModel model;
    model.setItems(
        {FileItem::make(Url::fromLocalFile("/data/a.txt"), "a.txt", false, when.toUTC(), "Plain Text", 1, {}, {})});
    EXPECT_EQ(model.index(0, DetailItemModel::DateColumn).data().toString().toStdString(), c.expected)
        << c.locale.name().toStdString();
  }
  QLocale::setDefault(before);
}

// The dates' texts are kept between paints: the same rows show another time when the time zone
// changes and another form when the locale changes, from the next pass of the event loop on.
TEST(DetailItemModelDates, FollowTheTimeZoneAndTheLocale) {
  const QLocale localeBefore;
  const QByteArray zoneBefore = qgetenv("TZ");
  const bool hadZone = qEnvironmentVariableIsSet("TZ");
  const QString zoneFile = test::privateHome() + "/localtime";
  QFile::remove(zoneFile);
  ASSERT_TRUE(QFile::copy("/usr/share/zoneinfo/America/New_York", zoneFile));
  QLocale::setDefault(QLocale::c());
  qputenv("TZ", "UTC");
  const QDateTime when(QDate(2026, 1, 5), QTime(14, 30, 45), Qt::UTC);
  DetailItemModel model;
  auto dayOnly = FileItem::make(Url::fromLocalFile("/data/b.txt"), "b.txt", false, when, "Plain Text", 1, {}, {});
  dayOnly->dateIsDayOnly = true;
  model.setItems(
      {FileItem::make(Url::fromLocalFile("/data/a.txt"), "a.txt", false, when, "Plain Text", 1, {}, {}), dayOnly});
  const auto shown = [&](int row) { return model.index(row, DetailItemModel::DateColumn).data().toString(); };
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* expected;
    const char* expectedDay;
  };
  const Step steps[] = {
      {"UTC", [] {}, "5 Jan 2026 14:30", "5 Jan 2026"},
      {"TZ named", [] { qputenv("TZ", "Asia/Tokyo"); }, "5 Jan 2026 23:30", "5 Jan 2026"},
      {"TZ a day later", [] { qputenv("TZ", "Pacific/Kiritimati"); }, "6 Jan 2026 04:30", "6 Jan 2026"},
      {"zone file", [&] { qputenv("TZ", ":" + QFile::encodeName(zoneFile)); }, "5 Jan 2026 09:30", "5 Jan 2026"},
      {"locale", [] { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }, "05.01.26 09:30", "05.01.26"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_TRUE(waitUntil([&] { return shown(0) == step.expected; })) << shown(0).toStdString();
    EXPECT_EQ(shown(1).toStdString(), step.expectedDay);
    // Asked again in the same pass: the kept text.
    EXPECT_EQ(shown(0).toStdString(), step.expected);
  }
  QLocale::setDefault(localeBefore);
  if (hadZone)
    qputenv("TZ", zoneBefore);
  else
    qunsetenv("TZ");
}

TEST(DetailItemModelLocation, TheHomeFolderShowsAsATildeOnlyAsAWholeFolder) {
  struct Case {
    const char* file;
    const char* expected;
  };
  const Case cases[] = {
      {"/home/al/docs/a.txt", "~/docs"},
      {"/home/al/a.txt", "~"},
      {"/home/alice/a.txt", "/home/alice"},         // another user whose name starts alike
      {"/srv/home/al/a.txt", "/srv/home/al"},       // the home path further in is no home folder
      {"/home/al/x/home/al/a.txt", "~/x/home/al"},  // only the leading home folder shortens
      {"/a.txt", "/"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DetailItemModel::locationText(Url::fromLocalFile(c.file), "/home/al"), QString::fromUtf8(c.expected))
        << c.file;
}

}  // namespace
}  // namespace korvale
