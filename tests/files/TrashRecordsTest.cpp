// The Trash's records (.trashinfo) as the Trash view reads them, moves out of the Trash that take
// their record along, and deleting for good.
#include <unistd.h>

#include <QDateTime>

#include "FileOperationTestSupport.h"
#include "files/model/TrashedItem.h"
#include "files/operations/PermanentDelete.h"
#include "platform/Trash.h"

using namespace korvale;
using namespace korvale::test;
using namespace korvale::test::fileops;

namespace {

// Runs real trashing, moving and deleting on files in a scratch folder and checks that each item
// in the Trash and its .trashinfo record appear, move and vanish together. The fixture holds the
// scratch folder and the home Trash's path, and each test writes its files, then usually sends
// them through trashNames, whose returned Trash paths feed the record lookups, moves or deletes
// that follow. Those helpers only note failures and carry on, so tests check the returned list
// before using its entries. The tests share one home Trash, so its files and records are cleared
// together after each.
class TrashRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileOperationManager::resetSharedForTesting();
    folder = makeFolder("work");
    trash = QFile::decodeName(Trash::homeTrashPath());
  }
  void TearDown() override {
    QDir(folder).removeRecursively();
    QDir(trash + "/files").removeRecursively();
    QDir(trash + "/info").removeRecursively();
  }
  // Trashes the entries of `folder` by these names and answers their paths in the Trash.
  QStringList trashNames(const QStringList& names, UndoManager* undo = nullptr) {
    const RunRecord r = runTrash(fileUrls(folder, names), undo);
    EXPECT_TRUE(r.errors.empty()) << r.errorMessages().join("\n").toStdString();
    QStringList paths;
    for (const Url& url : r.processed) paths << url.path();
    return paths;
  }
  static RunRecord runDelete(const std::vector<Url>& urls) {
    auto record = std::make_shared<RunRecord>();
    follow(PermanentDelete::start(urls), record.get());
    EXPECT_TRUE(waitUntil([&] { return record->finished; }, 60000)) << "the delete did not end";
    return *record;
  }
  QString folder;
  QString trash;
};

TEST_F(TrashRecordsTest, ARecordTellsWhereATrashedItemCameFromAndWhen) {
  writeFile(folder + "/Sub/report 100%.txt", "r");
  // trashNames looks names up directly in `folder`, so it must point at Sub before the call; the
  // expected original paths below then include /Sub as well.
  folder += "/Sub";
  // value(0) gives an empty string if nothing was trashed, which the next check catches instead of
  // an index running out of range.
  const QString inTrash = trashNames({"report 100%.txt"}).value(0);
  ASSERT_FALSE(inTrash.isEmpty());

  const auto record = Trash::recordOf(QFile::encodeName(inTrash));
  ASSERT_TRUE(record);
  // The name has a space and a percent sign, both of which need escaping in a record, so an exact
  // match shows that the path survives encoding and decoding.
  EXPECT_EQ(QFile::decodeName(record->originalPath), folder + "/report 100%.txt");
  ASSERT_TRUE(record->deletionDate);
  // The absolute difference allows 300 seconds either way, since the clock moves on between
  // trashing and this check.
  EXPECT_LE(qAbs(record->deletionDate->secsTo(QDateTime::currentDateTime())), 300);

  // The record as the Trash lists the item: the item itself, with where from and when.
  const FileItemPtr listed = TrashedItem::fromListed(FileItem::fromLocalURL(Url::fromLocalFile(inTrash)));
  const TrashedItem* trashed = TrashedItem::of(*listed);
  ASSERT_NE(trashed, nullptr);
  EXPECT_EQ(listed->url.path(), inTrash);
  EXPECT_EQ(trashed->originalUrl.path(), folder + "/report 100%.txt");
  EXPECT_EQ(trashed->deletionDate, record->deletionDate);
  EXPECT_EQ(TrashedItem::of(*FileItem::fromLocalURL(Url::fromLocalFile(folder))), nullptr);
}

// Only the entries right inside a real Trash's files/ folder have records: not what lies inside a
// trashed folder, and not a user's folder that happens to be called "files".
TEST_F(TrashRecordsTest, OnlyATrashsOwnFilesFolderHoldsTrashedItems) {
  writeFile(folder + "/Box/inner.txt", "i");
  writeFile(folder + "/files/look-alike.txt", "l");
  // A well-formed decoy record: a lookup that merely swapped files/ for info/ would find it, so
  // only checking that the folder is a real Trash gives the expected "no record".
  writeFile(folder + "/info/look-alike.txt.trashinfo", "[Trash Info]\nPath=/etc/passwd\n");
  const QString box = trashNames({"Box"}).value(0);
  const QString uid = QString::number(::getuid());
  // Here `folder` plays a volume's top folder, whose Trash for one user is named .Trash- plus the
  // user id.
  writeFile(folder + "/.Trash-" + uid + "/files/moved.txt", "m");
  writeFile(folder + "/.Trash-" + uid + "/info/moved.txt.trashinfo",
            "[Trash Info]\nPath=Projects/moved%20here.txt\nDeletionDate=2026-03-04T05:06:07\n");

  // The two answers are kept apart because they can differ: inner.txt lies inside the Trash, yet
  // only Box, the entry above it, has a record.
  struct Case {
    QString path;
    bool hasRecord;
    bool inside;
  } cases[] = {
      {box, true, true},
      {box + "/inner.txt", false, true},
      {folder + "/files/look-alike.txt", false, false},
      {folder + "/.Trash-" + uid + "/files/moved.txt", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    EXPECT_EQ(Trash::recordOf(QFile::encodeName(c.path)).has_value(), c.hasRecord);
    EXPECT_EQ(Trash::isInsideTrash(QFile::encodeName(c.path)), c.inside);
  }
  EXPECT_TRUE(Trash::isTrashFilesFolder(QFile::encodeName(trash + "/files")));
  EXPECT_FALSE(Trash::isTrashFilesFolder(QFile::encodeName(folder + "/files")));
  EXPECT_FALSE(Trash::isTrashFilesFolder(QFile::encodeName(box)));
  // A volume's Trash keeps paths relative to the volume's top folder.
  const auto relative = Trash::recordOf(QFile::encodeName(folder + "/.Trash-" + uid + "/files/moved.txt"));
  ASSERT_TRUE(relative);
  // Path=Projects/moved%20here.txt is decoded to "Projects/moved here.txt" and joined to the
  // folder that holds .Trash-<uid>.
  EXPECT_EQ(QFile::decodeName(relative->originalPath), folder + "/Projects/moved here.txt");
  // The date carries no time zone and is read as local time, as this QDateTime constructor does.
  EXPECT_EQ(relative->deletionDate, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
}

TEST_F(TrashRecordsTest, AnItemMovedOutOfTheTrashTakesItsRecordAndUndoPutsBothBack) {
  writeFile(folder + "/keep.txt", "k");
  writeFile(folder + "/copied.txt", "c");
  const QStringList inTrash = trashNames({"keep.txt", "copied.txt"});
  ASSERT_EQ(inTrash.size(), 2);
  const QString infoOfKept = trash + "/info/keep.txt.trashinfo";
  const QByteArray record = readFile(infoOfKept);
  const QString out = makeFolder("out");

  // A copy leaves the item in the Trash: its record stays.
  EXPECT_TRUE(runOperation({fileUrl(inTrash[1])}, out, OperationType::copy).errors.empty());
  EXPECT_TRUE(QFile::exists(trash + "/info/copied.txt.trashinfo"));

  // The trashing above was not given this manager, so the move is what undo() reverses.
  UndoManager undo;
  const RunRecord moved = runOperation({fileUrl(inTrash[0])}, out, OperationType::move, &undo);
  EXPECT_TRUE(moved.errors.empty()) << moved.errorMessages().join("\n").toStdString();
  EXPECT_EQ(readFile(out + "/keep.txt"), "k");
  EXPECT_EQ(treeOf(trash + "/info"), QStringList({"copied.txt.trashinfo"}));

  settle();
  undo.undo();
  EXPECT_EQ(readFile(inTrash[0]), "k");
  // Compared with the bytes read before the move, so the original path and deletion date must both
  // come back unchanged.
  EXPECT_EQ(readFile(infoOfKept), record);
  // TearDown clears only `folder` and the Trash, so this second folder is removed here.
  QDir(out).removeRecursively();
}

TEST_F(TrashRecordsTest, DeletingForGoodRemovesItemsWithTheirRecordsAndNeverFollowsALink) {
  writeFile(folder + "/Folder/deep/file.txt", "f");
  writeFile(folder + "/target.txt", "target");
  ::symlink(QFile::encodeName(folder + "/target.txt").constData(), QFile::encodeName(folder + "/link").constData());
  writeFile(folder + "/outside.txt", "o");
  const QStringList inTrash = trashNames({"Folder", "link"});
  ASSERT_EQ(inTrash.size(), 2);

  const RunRecord r = runDelete(
      {fileUrl(inTrash[0]), fileUrl(inTrash[1]), fileUrl(folder + "/outside.txt"), fileUrl(folder + "/gone.txt")});
  // gone.txt was never created: it yields the one error and is missing from the processed names,
  // while the other three are still deleted.
  EXPECT_EQ(r.processedNames(), QStringList({"Folder", "link", "outside.txt"}));
  EXPECT_EQ(r.errorMessages(), QStringList({"\u201Cgone.txt\u201D couldn't be deleted because it no longer exists."}));
  EXPECT_EQ(treeOf(trash + "/files") + treeOf(trash + "/info"), QStringList());
  // The link's target surviving shows that the link itself was deleted.
  EXPECT_EQ(treeOf(folder), QStringList({"target.txt"}));
  EXPECT_EQ(readFile(folder + "/target.txt"), "target");
  ASSERT_FALSE(r.progress.empty());
  EXPECT_EQ(r.progress.front().first, "Deleting: Folder");
}

}  // namespace
