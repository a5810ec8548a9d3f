// The native calls under the file operations: renames that never replace, atomic swaps, removal
// of trees, the path checks behind the "into itself" refusals, and files replaced whole.
#include <sys/stat.h>
#include <unistd.h>

#include "FileOperationTestSupport.h"
#include "support/DelayedWrites.h"

using namespace korvale;
using namespace korvale::test;
using namespace korvale::test::fileops;

namespace {

namespace nfs = NativeFileSystem;

QByteArray native(const QString& path) {
  return QFile::encodeName(path);
}

TEST(NativeFileSystemTest, RenamesNeverReplaceAndSwapsExchangeBothItems) {
  const QString root = makeFolder("nfs");
  writeFile(root + "/a.txt", "a");
  writeFile(root + "/b.txt", "b");
  writeFile(root + "/Folder/inside.txt", "inside");
  EXPECT_EQ(nfs::renameNoReplace(native(root + "/a.txt"), native(root + "/b.txt")), EEXIST);
  EXPECT_EQ(nfs::renameNoReplace(native(root + "/a.txt"), native(root + "/Folder")), EEXIST);
  EXPECT_EQ(readFile(root + "/a.txt"), "a");
  EXPECT_EQ(readFile(root + "/b.txt"), "b");
  EXPECT_EQ(nfs::exchange(native(root + "/a.txt"), native(root + "/Folder")), 0);
  EXPECT_EQ(readFile(root + "/Folder"), "a");
  EXPECT_EQ(readFile(root + "/a.txt/inside.txt"), "inside");
  EXPECT_EQ(nfs::renameNoReplace(native(root + "/b.txt"), native(root + "/c.txt")), 0);
  EXPECT_EQ(treeOf(root), QStringList({"Folder", "a.txt", "a.txt/inside.txt", "c.txt"}));
}

TEST(NativeFileSystemTest, RemovingATreeOpensUpOnlyOurOwnReadOnlyFolders) {
  const QString root = makeFolder("tree");
  for (bool own : {false, true}) {
    const QString tree = root + (own ? "/own" : "/theirs");
    writeFile(tree + "/locked/file.txt", "x");
    ::symlink(QFile::encodeName(root + "/outside.txt").constData(), native(tree + "/link").constData());
    writeFile(root + "/outside.txt", "outside");
    ::chmod(native(tree + "/locked").constData(), 0500);
    const int result = nfs::removeTree(native(tree), own);
    if (own || ::geteuid() == 0) {
      EXPECT_EQ(result, 0);
      EXPECT_FALSE(QFileInfo::exists(tree));
    }
    EXPECT_EQ(readFile(root + "/outside.txt"), "outside");  // links are removed, never followed
  }
}

TEST(NativeFileSystemTest, CanonicalPathsKeepTheLastNameAndContainmentMeansBelow) {
  const QString root = makeFolder("canon");
  QDir().mkpath(root + "/real/sub");
  ::symlink(native(root + "/real").constData(), native(root + "/alias").constData());
  const QByteArray real = nfs::canonicalEntryPath(native(root + "/real"));
  EXPECT_EQ(nfs::canonicalEntryPath(native(root + "/alias/sub")), real + "/sub");
  EXPECT_EQ(nfs::canonicalEntryPath(native(root + "/alias")), nfs::canonicalEntryPath(native(root)) + "/alias");
  EXPECT_EQ(nfs::canonicalEntryPath(native(root + "//real/../real/sub/")), real + "/sub");

  struct Case {
    QByteArray inner, outer;
    bool inside;
  } cases[] = {
      {"/a/b", "/a", true},  {"/a", "/a", true},       {"/ab", "/a", false},
      {"/a", "/a/b", false}, {"/anything", "/", true}, {"", "/a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(nfs::isSameOrInside(c.inner, c.outer), c.inside) << c.inner.constData();
}

// A file replaced whole, synced or not: a new one gets the mode asked for, one there keeps its own,
// a link keeps leading to the file it names (also one that leads nowhere yet), and nothing is left
// beside it.
TEST(NativeFileSystemTest, AFileReplacedWholeKeepsItsModeAndTheLinksToIt) {
  for (const bool synced : {true, false}) {
    SCOPED_TRACE(synced ? "synced" : "unsynced");
    const QString root = makeFolder(synced ? "whole-synced" : "whole");
    struct Case {
      const char* name;
      std::function<void(const QString& path)> before;
      QString file;  // where the contents land, from root
      mode_t mode;
    };
    const Case cases[] = {
        {"new", [](const QString&) {}, "/new", 0640},
        {"there",
         [](const QString& path) {
           writeFile(path, "old contents, longer than the new");
           ::chmod(native(path).constData(), 0604);
         },
         "/there", 0604},
        {"link",
         [&](const QString& path) {
           writeFile(root + "/linked", "old");
           ::chmod(native(root + "/linked").constData(), 0600);
           ::symlink("linked", native(path).constData());
         },
         "/linked", 0600},
        {"dangling link",
         [&](const QString& path) { ::symlink(native(root + "/made").constData(), native(path).constData()); }, "/made",
         0640},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const QString path = root + "/" + c.name;
      c.before(path);
      ASSERT_EQ(nfs::replaceWhole(native(path), "new", {.synced = synced, .newFileMode = 0640}), 0);
      EXPECT_EQ(readFile(root + c.file), "new");
      struct stat st {};
      ASSERT_EQ(::stat(native(root + c.file).constData(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.mode);
      if (c.file != "/" + QString::fromUtf8(c.name)) {
        EXPECT_TRUE(QFileInfo(path).isSymLink());
      }
    }
    EXPECT_EQ(treeOf(root), QStringList({"dangling link", "link", "linked", "made", "new", "there"}));
    // A folder that is not there: nothing is made; one at the path stays as it is.
    EXPECT_EQ(nfs::replaceWhole(native(root + "/missing/file"), "new", {.synced = synced}), ENOENT);
    EXPECT_FALSE(QFileInfo::exists(root + "/missing"));
    writeFile(root + "/folder/inside.txt", "inside");
    EXPECT_NE(nfs::replaceWhole(native(root + "/folder"), "new", {.synced = synced}), 0);
    EXPECT_EQ(readFile(root + "/folder/inside.txt"), "inside");
    EXPECT_EQ(treeOf(root),
              QStringList({"dangling link", "folder", "folder/inside.txt", "link", "linked", "made", "new", "there"}));
  }
}

// Replacing a file unsynced asks nothing of the disk: the new bytes wait in memory for the system's
// writeback like any other write (a rename onto the old file would write them out at once, behind
// whatever else the disk is writing: hundreds of ms after a large transfer).
TEST(NativeFileSystemTest, AFileReplacedUnsyncedIsLeftToTheSystemsWriteback) {
  const QString root = makeFolder("unsynced");
  if (!DelayedWrites::supported(root)) GTEST_SKIP() << "this file system writes new bytes out at once";
  const QString path = root + "/ledger";
  for (const char* contents : {"first", "second, replacing the first", "third"}) {
    SCOPED_TRACE(contents);
    ASSERT_EQ(nfs::replaceWhole(native(path), contents, {.synced = false}), 0);
    EXPECT_EQ(readFile(path), contents);
    EXPECT_TRUE(DelayedWrites::allPending(path));
  }
  EXPECT_EQ(treeOf(root), QStringList({"ledger"}));
}

}  // namespace
