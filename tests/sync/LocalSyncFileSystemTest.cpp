#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "SyncTestSupport.h"
#include "files/operations/FileCopier.h"
#include "platform/NativeFileSystem.h"
#include "support/ChildScenario.h"
#include "sync/LocalSyncFileSystem.h"
#include "sync/LocalSyncScanner.h"
#include "sync/SyncError.h"

using namespace korvale;
using namespace Qt::StringLiterals;

namespace {

class LocalSyncFileSystemTest : public ::testing::Test {
 protected:
  QString path(const QString& relative) const { return dir.path() + u"/"_s + relative; }
  SyncScan scanOrFail(LocalSyncFileSystem& fs, QStringList* reported = nullptr) {
    SyncFileSystem::ScanResult result = fs.scan(
        [reported](const QString& p) {
          if (reported) *reported << p;
        },
        {});
    if (const Error* error = std::get_if<Error>(&result)) {
      ADD_FAILURE() << error->message.toStdString();
      return {};
    }
    return std::move(std::get<SyncScan>(result));
  }
  // What a scan of the side sees at a path now, as a write that replaces or deletes it names it.
  SyncSeenItem seen(LocalSyncFileSystem& fs, const QString& relative) {
    const SyncScan scan = scanOrFail(fs);
    const SyncFSEntry* entry = scan.find(relative);
    if (!entry) {
      ADD_FAILURE() << "the scan did not see " << relative.toStdString();
      return {};
    }
    return SyncSeenItem{entry->nativeID, relative, entry->isDir, entry->size, entry->mtimeMs, entry->changeTimeNs};
  }
  QTemporaryDir dir;
};

}  // namespace

TEST_F(LocalSyncFileSystemTest, ScansTheTreeAsTheKernelHasIt) {
  test::writeFile(path(u"root/x"_s), "12345");
  test::writeFile(path(u"root/d/y"_s), "1");
  test::writeFile(path(u"root/.env"_s), "s");
  QFile::link(u"d"_s, path(u"root/link"_s));     // a link to a folder is not followed
  QFile::link(u".."_s, path(u"root/d/loop"_s));  // nor is a loop
  struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path(u"root/x"_s)).constData(), times, 0), 0);

  LocalSyncFileSystem fs(path(u"root/"_s));  // a trailing "/" names the same folder
  QStringList reported;
  const SyncScan scan = scanOrFail(fs, &reported);
  QStringList keys = scan.paths();
  keys.sort();
  EXPECT_EQ(keys, (QStringList{u".env"_s, u"d"_s, u"d/loop"_s, u"d/y"_s, u"link"_s, u"x"_s}));
  reported.sort();
  EXPECT_EQ(reported, keys);
  const auto item = [&scan](const QString& relative) {
    SyncFSEntry missing;
    missing.size = -1;
    const SyncFSEntry* found = scan.find(relative);
    return found ? *found : missing;
  };
  const SyncFSEntry x = item(u"x"_s);
  EXPECT_EQ(x.size, 5);
  EXPECT_EQ(x.mtimeMs, 1700000000123);
  EXPECT_EQ(x.nativeID, u"x"_s);  // found again below the root
  EXPECT_FALSE(x.isHidden || x.isDir || x.isSymlink);
  EXPECT_TRUE(item(u".env"_s).isHidden);
  EXPECT_TRUE(item(u"d"_s).isDir);
  EXPECT_EQ(item(u"d"_s).size, 0);  // not the 4096 of the folder's listing
  EXPECT_TRUE(item(u"link"_s).isSymlink);
  EXPECT_TRUE(item(u"d/loop"_s).isSymlink);
  EXPECT_FALSE(item(u"link"_s).isDir);
  EXPECT_TRUE(scan.rejected.empty());
}

TEST_F(LocalSyncFileSystemTest, ARootThatCannotBeReadFailsTheScanRatherThanLookingEmpty) {
  LocalSyncFileSystem missing(path(u"unmounted"_s));
  const auto result = missing.scan({}, {});
  ASSERT_TRUE(std::holds_alternative<Error>(result));
  EXPECT_TRUE(std::get<Error>(result).message.startsWith(u"Cannot read source: "_s));
  test::writeFile(path(u"plain"_s), "x");
  LocalSyncFileSystem notAFolder(path(u"plain"_s));
  EXPECT_TRUE(std::holds_alternative<Error>(notAFolder.scan({}, {})));
}

TEST_F(LocalSyncFileSystemTest, SeveralReadersListEveryItemOnceInCodePointOrder) {
  // Names whose order trips a walk in folder order or a sort by UTF-16 units.
  const QStringList names{u"a"_s,         u"a-b"_s,        u"a.txt"_s,      u"B.txt"_s,
                          u"Caf\u00e9"_s, u"\uFFFD.txt"_s, u"\U0001F600"_s, u"z"_s};
  QStringList expected;
  for (int folder = 0; folder < 12; ++folder) {
    const QString top = u"d%1"_s.arg(folder);
    expected << top;
    // One folder holds the same name composed and decomposed: their contents interleave.
    for (const QString& name : folder == 5 ? names + QStringList{u"Cafe\u0301"_s} : names) {
      test::writeFile(path(u"root/"_s + top + u"/"_s + name + u"/f"_s), "x");
      expected << top + u"/"_s + name << top + u"/"_s + name + u"/f"_s;
    }
  }
  // Composed paths in code-point order; two spellings of one path by their own texts.
  std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
    const auto key = [](const QString& p) { return p.normalized(QString::NormalizationForm_C).toUcs4(); };
    return std::pair(key(a), a.toUcs4()) < std::pair(key(b), b.toUcs4());
  });
  for (int readers : {1, 4}) {
    SCOPED_TRACE(readers);
    QStringList reported;
    auto result = LocalSyncScanner::scan(
        path(u"root"_s), [&reported](const QString& p) { reported << p; }, {}, readers);
    ASSERT_TRUE(std::holds_alternative<SyncScan>(result));
    const SyncScan& scan = std::get<SyncScan>(result);
    EXPECT_EQ(scan.paths(), expected);
    reported.sort();
    QStringList sorted = expected;
    sorted.sort();
    EXPECT_EQ(reported, sorted);  // each item once, whichever reader found it
  }
}

TEST_F(LocalSyncFileSystemTest, ARootRemovedOrReplacedWhileItIsReadFailsTheScan) {
  for (int i = 0; i < 5; ++i) test::writeFile(path(u"root/d%1/f"_s.arg(i)), "x");
  bool moved = false;
  // Once the top folder is read, the root moves away and an empty folder takes its place: the
  // rest is still read through the open folder, but it is no longer the folder the profile names.
  const auto result = LocalSyncScanner::scan(
      path(u"root"_s),
      [&](const QString&) {
        if (moved) return;
        moved = QDir().rename(path(u"root"_s), path(u"moved"_s)) && QDir().mkpath(path(u"root"_s));
      },
      {}, 1);
  ASSERT_TRUE(moved);
  ASSERT_TRUE(std::holds_alternative<Error>(result));
  EXPECT_TRUE(std::get<Error>(result).message.startsWith(u"Cannot read source: "_s));
  EXPECT_TRUE(std::get<Error>(result).message.contains(u"removed or replaced"_s));
}

TEST_F(LocalSyncFileSystemTest, AFolderBelowTheRootThatCannotBeReadFailsTheScan) {
  test::writeFile(path(u"root/locked/inside.txt"_s), "x");
  test::writeFile(path(u"root/open.txt"_s), "x");
  ASSERT_TRUE(QFile::setPermissions(path(u"root/locked"_s), QFile::WriteOwner | QFile::ExeOwner));
  const auto everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                        QFile::ReadOther | QFile::ExeOther;
  if (::geteuid() != 0) {
    LocalSyncFileSystem fs(path(u"root"_s));
    const auto result = fs.scan({}, {});
    ASSERT_TRUE(std::holds_alternative<Error>(result));
    EXPECT_TRUE(std::get<Error>(result).message.contains(u"locked"_s));
    return;
  }
  // Root reads every folder: the scan runs as nobody, in a copy of this program they can run.
  ASSERT_TRUE(QFile::setPermissions(dir.path(), everyone) && QFile::setPermissions(path(u"root"_s), everyone));
  QTemporaryDir programDir;
  const QString program = programDir.path() + u"/sync-child"_s;
  ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), program));
  ASSERT_TRUE(QFile::setPermissions(programDir.path(), everyone) && QFile::setPermissions(program, everyone));
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(u"KORVALE_SYNC_SCAN_FOLDER"_s, path(u"root"_s));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(u"setpriv"_s, {u"--reuid=nobody"_s, u"--regid=nogroup"_s, u"--clear-groups"_s, program,
                             u"--gtest_also_run_disabled_tests"_s,
                             u"--gtest_filter=LocalSyncScanChild.DISABLED_PrintsTheScanOfTheFolderInTheEnvironment"_s});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QString output = QString::fromUtf8(child.readAll());
  QFile::setPermissions(path(u"root/locked"_s), everyone);
  EXPECT_TRUE(output.contains(u"SCAN failed Cannot read source: "_s) && output.contains(u"locked"_s))
      << output.toStdString();
}

// Run by the test above as an unprivileged user.
TEST(LocalSyncScanChild, DISABLED_PrintsTheScanOfTheFolderInTheEnvironment) {
  LocalSyncFileSystem fs(qEnvironmentVariable("KORVALE_SYNC_SCAN_FOLDER"));
  const auto result = fs.scan({}, {});
  if (const Error* error = std::get_if<Error>(&result))
    printf("SCAN failed %s\n", error->message.toUtf8().constData());
  else
    printf("SCAN items %d\n", static_cast<int>(std::get<SyncScan>(result).size()));
}

TEST_F(LocalSyncFileSystemTest, ANameThatIsNotUtf8IsReportedAndNotListedFurther) {
  QDir().mkpath(path(u"root"_s));
  const QByteArray bad = QFile::encodeName(path(u"root/"_s)) + "caf\xe9";
  ASSERT_EQ(::mkdir(bad.constData(), 0700), 0);
  const int inner = ::open((bad + "/inner").constData(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(inner, 0);
  ::close(inner);
  test::writeFile(path(u"root/fine.txt"_s), "x");
  LocalSyncFileSystem fs(path(u"root"_s));
  const SyncScan scan = scanOrFail(fs);
  EXPECT_EQ(scan.paths(), QStringList{u"fine.txt"_s});
  ASSERT_EQ(scan.rejected.size(), 1u);
  EXPECT_TRUE(scan.rejected[0].reason.contains(u"not valid UTF-8"_s));
  NativeFileSystem::removeTree(bad, false);
}

TEST_F(LocalSyncFileSystemTest, CopiesReplaceOnlyWhenCompleteAndNeverReplaceAFolder) {
  test::writeFile(path(u"source.txt"_s), "new bytes");
  test::writeFile(path(u"root/keep/existing.txt"_s), "old");
  QDir().mkpath(path(u"root/folder.txt"_s));
  LocalSyncFileSystem fs(path(u"root"_s));

  // A new file in new folders, and an existing file replaced.
  EXPECT_FALSE(fs.upload(path(u"source.txt"_s), u"new/sub/f.txt"_s, std::nullopt, {}));
  EXPECT_EQ(test::readFile(path(u"root/new/sub/f.txt"_s)), "new bytes");
  EXPECT_FALSE(fs.upload(path(u"source.txt"_s), u"keep/existing.txt"_s, seen(fs, u"keep/existing.txt"_s), {}));
  EXPECT_EQ(test::readFile(path(u"root/keep/existing.txt"_s)), "new bytes");

  // A folder in the way stays as it is, empty or not, whether the scan saw it there (replacing a file
  // that has become a folder) or not (a folder made since the scan), and no partial copy is left.
  test::writeFile(path(u"root/full/folder.txt/inside.txt"_s), "inside");
  for (const QString& target : {u"folder.txt"_s, u"full/folder.txt"_s}) {
    // As the scan saw a file there before it became a folder.
    const SyncSeenItem file{target, target, false, 3, 0, 0};
    for (const std::optional<SyncSeenItem>& replacing : {std::optional<SyncSeenItem>(), std::optional(file)}) {
      SCOPED_TRACE(target.toStdString() + (replacing ? " (scanned)" : " (appeared since)"));
      const std::optional<Error> refused = fs.upload(path(u"source.txt"_s), target, replacing, {});
      ASSERT_TRUE(refused);
      EXPECT_TRUE(refused->message.contains(u"folder.txt"_s)) << refused->message.toStdString();
      EXPECT_TRUE(QFileInfo(path(u"root/"_s + target)).isDir());
    }
  }
  EXPECT_EQ(test::readFile(path(u"root/full/folder.txt/inside.txt"_s)), "inside");
  EXPECT_EQ(QDir(path(u"root"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{u"folder.txt"_s, u"full"_s, u"keep"_s, u"new"_s}));
  EXPECT_EQ(QDir(path(u"root/full"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{u"folder.txt"_s});

  // A copy that fails leaves the file it was replacing, and no leftovers.
  EXPECT_TRUE(fs.upload(path(u"no such file"_s), u"keep/existing.txt"_s, std::nullopt, {}));
  EXPECT_EQ(test::readFile(path(u"root/keep/existing.txt"_s)), "new bytes");
  EXPECT_EQ(QDir(path(u"root/keep"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{u"existing.txt"_s});

  // Nothing lands outside the root, whatever the path says.
  EXPECT_TRUE(fs.upload(path(u"source.txt"_s), u"../escaped.txt"_s, std::nullopt, {}));
  const SyncSeenItem outside{u"../escaped.txt"_s, u"../escaped.txt"_s, false, 0, 0, 0};
  EXPECT_TRUE(fs.upload(path(u"source.txt"_s), u"a/../../escaped.txt"_s, outside, {}));
  EXPECT_FALSE(QFile::exists(path(u"escaped.txt"_s)));
  EXPECT_TRUE(fs.deleteItem(SyncSeenItem{path(u"source.txt"_s), {}, false, 9, 0, 0}));
  EXPECT_TRUE(fs.deleteItem(SyncSeenItem{u"../source.txt"_s, {}, false, 9, 0, 0}));
  EXPECT_TRUE(fs.download(u"../source.txt"_s, path(u"out/stolen.txt"_s), {}));
  EXPECT_TRUE(QFile::exists(path(u"source.txt"_s)));
  EXPECT_FALSE(QFile::exists(path(u"out/stolen.txt"_s)));

  // Folders: made with their parents, an existing one is fine; one is deleted once what the scan
  // saw in it is gone, never with something in it.
  EXPECT_FALSE(fs.createDirectory(u"n1/n2"_s));
  EXPECT_FALSE(fs.createDirectory(u"n1/n2"_s));
  const SyncSeenItem keep = seen(fs, u"keep"_s);
  EXPECT_EQ(fs.deleteItem(keep).value_or(Error{}).message, SyncError::changedSinceScan().message);
  EXPECT_EQ(test::readFile(path(u"root/keep/existing.txt"_s)), "new bytes");
  EXPECT_FALSE(fs.deleteItem(seen(fs, u"keep/existing.txt"_s)));
  EXPECT_FALSE(fs.deleteItem(keep));
  EXPECT_FALSE(QFile::exists(path(u"root/keep"_s)));

  // Download: the other way, into a path that need not exist yet.
  EXPECT_FALSE(fs.download(u"new/sub/f.txt"_s, path(u"out/deep/f.txt"_s), {}));
  EXPECT_EQ(test::readFile(path(u"out/deep/f.txt"_s)), "new bytes");
}

// A root removed after the scan (a share unmounted, leaving no folder, or a folder deleted) is
// never made again by the run: neither a copy nor a new folder recreates it, and each says why.
TEST_F(LocalSyncFileSystemTest, ARootRemovedAfterTheScanIsNotMadeAgain) {
  test::writeFile(path(u"source.txt"_s), "bytes");
  const QString root = path(u"mount/share"_s);
  QDir().mkpath(root);
  LocalSyncFileSystem fs(root);
  ASSERT_FALSE(fs.createDirectory(u"kept"_s));
  ASSERT_TRUE(QDir(root).removeRecursively());

  const std::optional<Error> writes[] = {
      fs.upload(path(u"source.txt"_s), u"new.txt"_s, std::nullopt, {}),
      fs.upload(path(u"source.txt"_s), u"sub/deeper/new.txt"_s, std::nullopt, {}),
      fs.createDirectory(u"kept/inner"_s),
  };
  for (const std::optional<Error>& failure : writes) {
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->message.contains(u"is gone"_s)) << failure->message.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(root));
  EXPECT_EQ(QDir(path(u"mount"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

  // A file where the root was is no folder either.
  test::writeFile(root, "not a folder");
  EXPECT_TRUE(fs.createDirectory(u"kept"_s));
  EXPECT_EQ(test::readFile(root), "not a folder");
}

// Run by AKilledCopyLeavesNothingAfterTheNextStart: copies the file named in the environment into
// the folder named there, and stops for good after its first block, until it is killed.
TEST(SyncLeftoversChild, DISABLED_CopiesUntilKilled) {
  if (!test::isChildScenario()) GTEST_SKIP();
  FileCopier::setStepHookForTesting([] {
    test::tellParent(u"copying"_s);
    for (;;) QThread::sleep(60);
  });
  LocalSyncFileSystem destination(qEnvironmentVariable("KORVALE_SCENARIO_DESTINATION"));
  destination.upload(qEnvironmentVariable("KORVALE_SCENARIO_SOURCE"), u"sub/big.bin"_s, std::nullopt, {});
}

TEST(SyncLeftovers, AKilledCopyLeavesNothingAfterTheNextStart) {
  const QString home = test::privateHome();
  const QString source = test::writeFile(home + u"/from/big.bin"_s, QByteArray(40 * 1024 * 1024, 'x'));
  const QString destination = home + u"/to"_s;
  // The user's own items, named alike, stay.
  test::writeFile(destination + u"/sub/.korvale_syncnotes"_s, "the user's");
  test::writeFile(destination + u"/sub/notes.txt"_s, "the user's");
  {
    test::ChildScenario copy(
        u"SyncLeftoversChild.DISABLED_CopiesUntilKilled"_s,
        {{u"KORVALE_SCENARIO_SOURCE"_s, source}, {u"KORVALE_SCENARIO_DESTINATION"_s, destination}});
    ASSERT_TRUE(copy.waitForLine(u"copying"_s)) << copy.output().toStdString();
    copy.killHard();
  }
  const QStringList before = test::treeOf(destination + u"/sub"_s);
  ASSERT_EQ(before.filter(u".korvale_sync_"_s).size(), 1) << before.join(u' ').toStdString();
  ASSERT_TRUE(test::cleanUpAsTheNextStartWould());
  EXPECT_EQ(test::treeOf(destination + u"/sub"_s), (QStringList{u".korvale_syncnotes"_s, u"notes.txt"_s}));
}
