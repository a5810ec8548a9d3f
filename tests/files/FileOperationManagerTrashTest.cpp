// Moving items to the real freedesktop Trash under the test's own XDG_DATA_HOME, and back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>

#include "FileOperationTestSupport.h"
#include "platform/Trash.h"

using namespace korvale;
using namespace korvale::test;
using namespace korvale::test::fileops;

namespace {

class FileOperationManagerTrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileOperationManager::resetSharedForTesting();
    folder = makeFolder("work");
    trash = QFile::decodeName(Trash::homeTrashPath());
  }
  QString folder;
  QString trash;
};

QMap<QString, QString> infoFields(const QString& path) {
  QMap<QString, QString> fields;
  const QList<QByteArray> lines = readFile(path).split('\n');
  for (const QByteArray& line : lines) {
    const int eq = line.indexOf('=');
    if (eq > 0) fields.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
  }
  EXPECT_EQ(lines.value(0), "[Trash Info]");
  return fields;
}

TEST_F(FileOperationManagerTrashTest, TrashesItemsWithTheirInfoAndOneUndoPutsThemAllBack) {
  EXPECT_EQ(trash, qEnvironmentVariable("XDG_DATA_HOME") + "/Trash");
  writeFile(folder + "/note.txt", "note");
  writeFile(folder + "/Folder/inside.txt", "inside");
  writeFile(folder + "/100% sure\nand more.txt", "odd");
  ::symlink("note.txt", QFile::encodeName(folder + "/link").constData());
  const QStringList names = {"note.txt", "Folder", "100% sure\nand more.txt", "link"};

  UndoManager undo;
  const RunRecord r = runTrash(fileUrls(folder, names), &undo);
  EXPECT_TRUE(r.errors.empty()) << r.errorMessages().join("\n").toStdString();
  EXPECT_EQ(treeOf(folder), QStringList());
  ASSERT_EQ(r.processed.size(), names.size());
  for (int i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i].toStdString());
    EXPECT_EQ(r.processed[static_cast<size_t>(i)], fileUrl(trash + "/files/" + names[i]));
    const auto fields = infoFields(trash + "/info/" + names[i] + ".trashinfo");
    EXPECT_EQ(fields.value("Path"),
              QString::fromLatin1(QFile::encodeName(folder + "/" + names[i]).toPercentEncoding("/")));
    const QDateTime deleted = QDateTime::fromString(fields.value("DeletionDate"), "yyyy-MM-ddTHH:mm:ss");
    EXPECT_TRUE(deleted.isValid());
    EXPECT_LE(qAbs(deleted.secsTo(QDateTime::currentDateTime())), 300);
    // The progress names every item.
    EXPECT_EQ(r.progress[static_cast<size_t>(i)].first, "Trashing: " + names[i]);
    EXPECT_DOUBLE_EQ(r.progress[static_cast<size_t>(i)].second, (i + 1) / 4.0);
  }
  EXPECT_EQ(infoFields(trash + "/info/100% sure\nand more.txt.trashinfo").value("Path"),
            QString::fromLatin1(QFile::encodeName(folder).toPercentEncoding("/")) + "/100%25%20sure%0Aand%20more.txt");
  EXPECT_EQ(readFile(trash + "/files/Folder/inside.txt"), "inside");
  EXPECT_EQ(r.handle->completedUnitCount(), 4);

  settle();
  EXPECT_EQ(undo.undoActionName(), "Delete 4 Items");
  undo.undo();
  EXPECT_EQ(treeOf(folder),
            QStringList({"100% sure\nand more.txt", "Folder", "Folder/inside.txt", "link", "note.txt"}));
  EXPECT_EQ(QFile::symLinkTarget(folder + "/link"), folder + "/note.txt");
  EXPECT_EQ(treeOf(trash + "/files"), QStringList());
  EXPECT_EQ(treeOf(trash + "/info"), QStringList());
  EXPECT_EQ(undo.redoActionName(), "Delete 4 Items");  // RedoTrashesAgainWhatTheUndoPutBack
  EXPECT_FALSE(undo.canUndo());
}

// Redo of an undone Trash run moves what came back to the Trash again, in one step that can be
// undone again; each undo tells what it put back. An item that another one replaced since its undo
// stays where it is, and the user hears why.
TEST_F(FileOperationManagerTrashTest, RedoTrashesAgainWhatTheUndoPutBack) {
  writeFile(folder + "/one.txt", "1");
  writeFile(folder + "/Two/two.txt", "2");
  UndoManager undo;
  std::vector<std::vector<Url>> told;
  QStringList refused;
  QObject listener;
  QObject::connect(&FileOperationManager::shared(), &FileOperationManager::itemsRestoredFromTrash, &listener,
                   [&told](const std::vector<Url>& urls) { told.push_back(urls); });
  QObject::connect(&FileOperationManager::shared(), &FileOperationManager::undoStepRefused, &listener,
                   [&refused](const QString& why) { refused << why; });
  ASSERT_TRUE(runTrash(fileUrls(folder, {"one.txt", "Two"}), &undo).errors.empty());
  settle();
  const std::vector<Url> both = fileUrls(folder, {"Two", "one.txt"});  // put back newest first

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    undo.undo();
    EXPECT_EQ(treeOf(folder), QStringList({"Two", "Two/two.txt", "one.txt"}));
    ASSERT_EQ(told.size(), size_t(round + 1));
    EXPECT_EQ(told.back(), both);
    ASSERT_TRUE(undo.canRedo());
    EXPECT_EQ(undo.redoActionName(), "Delete 2 Items");
    EXPECT_FALSE(undo.canUndo());

    undo.redo();
    EXPECT_EQ(treeOf(folder), QStringList());
    EXPECT_EQ(treeOf(trash + "/files"), QStringList({"Two", "Two/two.txt", "one.txt"}));
    EXPECT_EQ(treeOf(trash + "/info"), QStringList({"Two.trashinfo", "one.txt.trashinfo"}));
    ASSERT_TRUE(undo.canUndo());
    EXPECT_EQ(undo.undoActionName(), "Delete 2 Items");
    EXPECT_FALSE(undo.canRedo());
  }

  undo.undo();
  ASSERT_EQ(told.size(), 3u);
  // The file edited since; the folder's place taken by another one (the old one kept aside, so
  // that the new one is surely another).
  writeFile(folder + "/one.txt", "edited");
  ASSERT_TRUE(QDir().rename(folder + "/Two", folder + "/Two before"));
  writeFile(folder + "/Two/new.txt", "new");
  undo.redo();
  EXPECT_EQ(refused,
            QStringList({"\u201Cone.txt\u201D was not moved to the Trash again: it was changed after it was put back.",
                         "\u201CTwo\u201D was not moved to the Trash again: another item of that name is there now."}));
  EXPECT_EQ(treeOf(folder), QStringList({"Two", "Two before", "Two before/two.txt", "Two/new.txt", "one.txt"}));
  EXPECT_EQ(treeOf(trash + "/files"), QStringList());
  EXPECT_FALSE(undo.canUndo());
}

// A name that is not UTF-8 reaches the Trash with its own bytes, percent-encoded in the .trashinfo
// Path as other file managers write it, and comes back the same; two such names that read alike
// are refused rather than guessed at.
TEST_F(FileOperationManagerTrashTest, NamesThatAreNotUtf8GoToTheTrashAndBack) {
  const QByteArray native = QFile::encodeName(folder);
  auto create = [&native](const QByteArray& name) {
    const int fd = ::open((native + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    EXPECT_GE(fd, 0);
    ::close(fd);
  };
  create("bad\xff.txt");
  // As a listing names it: the bytes that are not UTF-8 became replacement characters.
  const Url shown = fileUrl(folder + "/" + QFile::decodeName("bad\xff.txt"));
  ASSERT_TRUE(shown.path().contains(QChar(QChar::ReplacementCharacter)));

  UndoManager undo;
  const RunRecord r = runTrash({shown}, &undo);
  EXPECT_EQ(r.errorMessages(), QStringList());
  EXPECT_EQ(treeOf(folder), QStringList());
  struct stat st {};
  EXPECT_EQ(::lstat((QFile::encodeName(trash) + "/files/bad\xff.txt").constData(), &st), 0);
  QByteArray info(4096, '\0');
  const int infoFd = ::open((QFile::encodeName(trash) + "/info/bad\xff.txt.trashinfo").constData(), O_RDONLY);
  ASSERT_GE(infoFd, 0);
  info.truncate(int(std::max<ssize_t>(::read(infoFd, info.data(), size_t(info.size())), 0)));
  ::close(infoFd);
  EXPECT_TRUE(info.contains("\nPath=" + native.toPercentEncoding("/") + "/bad%FF.txt\n")) << info.toStdString();

  settle();
  undo.undo();
  EXPECT_EQ(::lstat((native + "/bad\xff.txt").constData(), &st), 0);
  EXPECT_EQ(treeOf(trash + "/files"), QStringList());

  // Two names that read alike: which one was meant cannot be told.
  create("twin\xfe");
  create("twin\xff");
  const RunRecord twins = runTrash({fileUrl(folder + "/" + QFile::decodeName("twin\xfe"))});
  ASSERT_EQ(twins.errors.size(), 1u);
  EXPECT_TRUE(twins.errorMessages().front().contains("aren't valid text"))
      << twins.errorMessages().front().toStdString();
  EXPECT_EQ(::lstat((native + "/twin\xfe").constData(), &st), 0);
  EXPECT_EQ(::lstat((native + "/twin\xff").constData(), &st), 0);
  ::unlink((native + "/bad\xff.txt").constData());
  ::unlink((native + "/twin\xfe").constData());
  ::unlink((native + "/twin\xff").constData());
}

TEST_F(FileOperationManagerTrashTest, NamesTakenInTheTrashGetNumbersAndUndoRestoresTheRightOne) {
  writeFile(folder + "/one/a.txt", "first");
  writeFile(folder + "/two/a.txt", "second");
  writeFile(folder + "/three/a.txt", "third");
  UndoManager undo;
  const RunRecord first = runTrash({fileUrl(folder + "/one/a.txt")}, &undo);
  const RunRecord second = runTrash({fileUrl(folder + "/two/a.txt"), fileUrl(folder + "/three/a.txt")}, &undo);
  EXPECT_EQ(first.processed, std::vector<Url>({fileUrl(trash + "/files/a.txt")}));
  EXPECT_EQ(second.processed, std::vector<Url>({fileUrl(trash + "/files/a 2.txt"), fileUrl(trash + "/files/a 3.txt")}));
  EXPECT_EQ(readFile(trash + "/files/a 3.txt"), "third");
  EXPECT_EQ(infoFields(trash + "/info/a 2.txt.trashinfo").value("Path"), folder + "/two/a.txt");

  settle();
  undo.undo();
  EXPECT_EQ(readFile(folder + "/two/a.txt"), "second");
  EXPECT_EQ(readFile(folder + "/three/a.txt"), "third");
  EXPECT_FALSE(QFile::exists(folder + "/one/a.txt"));
  EXPECT_EQ(treeOf(trash + "/info"), QStringList({"a.txt.trashinfo"}));
}

TEST_F(FileOperationManagerTrashTest, AnItemThatCannotBeTrashedFailsAloneAndUndoNeverReplaces) {
  writeFile(folder + "/kept.txt", "kept");
  const QByteArray raw = QFile::encodeName(folder) + "/caf\xe9.txt";
  ::close(::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644));
  const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  QDir().mkpath(dataHome + "/Korvale");
  // Trashed before, by Korvale or another program: trashing it again would leave its record of
  // where it came from behind and give it one that points into the Trash.
  writeFile(trash + "/files/old.txt", "old");
  writeFile(trash + "/info/old.txt.trashinfo", "[Trash Info]\nPath=/somewhere/old.txt\n");

  UndoManager undo;
  const RunRecord r = runTrash(
      {fileUrl(folder + "/missing.txt"), fileUrl(QFile::decodeName(raw)), Url::parse("gdrive://Acc/x/id|cloud.txt"),
       fileUrl(dataHome), fileUrl(trash + "/files/old.txt"), fileUrl(folder + "/kept.txt")},
      &undo);
  // A name that is not UTF-8 goes like any other (NamesThatAreNotUtf8GoToTheTrashAndBack).
  EXPECT_EQ(r.errorMessages(),
            QStringList({"\u201Cmissing.txt\u201D couldn't be moved to the Trash because it no longer exists.",
                         "\u201Cid|cloud.txt\u201D couldn't be moved to the Trash because it isn't an item on this "
                         "computer.",
                         "\u201Cshare\u201D couldn't be moved to the Trash because it holds the Trash itself.",
                         "\u201Cold.txt\u201D couldn't be moved to the Trash because it's already in the Trash."}));
  EXPECT_EQ(r.processed, std::vector<Url>({fileUrl(trash + "/files/" + QFile::decodeName("caf\xe9.txt")),
                                           fileUrl(trash + "/files/kept.txt")}));
  // Qt's listing passes over the name that is not UTF-8; it is there all the same.
  EXPECT_EQ(treeOf(trash + "/info"), QStringList({"kept.txt.trashinfo", "old.txt.trashinfo"}));
  struct stat st {};
  EXPECT_EQ(::lstat((QFile::encodeName(trash) + "/info/caf\xe9.txt.trashinfo").constData(), &st), 0);
  // Something the user made beside the Trash's own folders (and its undo) is an item like any other.
  writeFile(trash + "/stray.txt", "stray");
  const RunRecord stray = runTrash({fileUrl(trash + "/stray.txt")}, nullptr);
  EXPECT_TRUE(stray.errors.empty());
  EXPECT_EQ(readFile(trash + "/files/stray.txt"), "stray");
  ASSERT_EQ(r.progress.size(), 6u);
  EXPECT_EQ(r.progress[0].first, "Trashing: missing.txt");

  // Something new took the old place: undo leaves both alone rather than replace it.
  writeFile(folder + "/kept.txt", "newer");
  settle();
  undo.undo();
  EXPECT_EQ(readFile(folder + "/kept.txt"), "newer");
  EXPECT_EQ(readFile(trash + "/files/kept.txt"), "kept");
}

TEST_F(FileOperationManagerTrashTest, NamesTooLongForTheirInfoFileAreShortenedInTheTrashOnly) {
  // 255 bytes is the longest name; the Trash needs room for ".trashinfo" beside it.
  const QString ascii = QString(251, QChar('n')) + ".txt";
  const QString wide = QString(127, QChar(0x00E9)) + "x";  // two bytes a character: 255 bytes
  ASSERT_EQ(QFile::encodeName(ascii).size(), 255);
  ASSERT_EQ(QFile::encodeName(wide).size(), 255);
  writeFile(folder + "/one/" + ascii, "first");
  writeFile(folder + "/two/" + ascii, "second");
  writeFile(folder + "/one/" + wide, "wide");

  UndoManager undo;
  const RunRecord r = runTrash(
      {fileUrl(folder + "/one/" + ascii), fileUrl(folder + "/two/" + ascii), fileUrl(folder + "/one/" + wide)}, &undo);
  EXPECT_TRUE(r.errors.empty()) << r.errorMessages().join("\n").toStdString();
  ASSERT_EQ(r.processed.size(), 3u);
  const QString inTrash[] = {QString(241, QChar('n')) + ".txt", QString(239, QChar('n')) + " 2.txt",
                             QString(122, QChar(0x00E9))};
  const QString originals[] = {folder + "/one/" + ascii, folder + "/two/" + ascii, folder + "/one/" + wide};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.processed[static_cast<size_t>(i)], fileUrl(trash + "/files/" + inTrash[i]));
    EXPECT_EQ(infoFields(trash + "/info/" + inTrash[i] + ".trashinfo").value("Path"),
              QString::fromLatin1(QFile::encodeName(originals[i]).toPercentEncoding("/")));
  }
  EXPECT_EQ(readFile(trash + "/files/" + inTrash[1]), "second");

  settle();
  undo.undo();
  EXPECT_EQ(readFile(originals[0]), "first");
  EXPECT_EQ(readFile(originals[1]), "second");
  EXPECT_EQ(readFile(originals[2]), "wide");
  EXPECT_EQ(treeOf(trash + "/files") + treeOf(trash + "/info"), QStringList());
}

TEST_F(FileOperationManagerTrashTest, AnItemOnAnotherVolumeGoesToThatVolumesTrash) {
  TmpfsMount other("volume", "4m");
  KORVALE_REQUIRE_TMPFS(other);
  writeFile(other.path() + "/away.txt", "away");
  UndoManager undo;
  const RunRecord r = runTrash({fileUrl(other.path() + "/away.txt")}, &undo);
  EXPECT_TRUE(r.errors.empty()) << r.errorMessages().join("\n").toStdString();
  const QString volumeTrash = other.path() + QString("/.Trash-%1").arg(::getuid());
  EXPECT_EQ(r.processed, std::vector<Url>({fileUrl(volumeTrash + "/files/away.txt")}));
  EXPECT_EQ(modeOf(volumeTrash), 0700);
  EXPECT_EQ(infoFields(volumeTrash + "/info/away.txt.trashinfo").value("Path"), other.path() + "/away.txt");
  settle();
  undo.undo();
  EXPECT_EQ(readFile(other.path() + "/away.txt"), "away");
  EXPECT_EQ(treeOf(volumeTrash), QStringList({"files", "info"}));
}

}  // namespace
