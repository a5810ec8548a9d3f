// The copy and move engine on real files: conflicts, unique names, progress, undo, cancelling,
// Replace that never loses the existing item, refusals, full disks, odd names, other volumes,
// the transfer queue, and an unprivileged user.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>

#include "FileOperationTestSupport.h"
#include "files/operations/FileCopier.h"
#include "files/seams/NotificationNames.h"
#include "files/seams/TransferQueueService.h"
#include "platform/Trash.h"
#include "support/CopyingThreads.h"
#include "transfers/TransferManager.h"

using namespace korvale;
using namespace korvale::test;
using namespace korvale::test::fileops;

namespace {

class FileOperationManagerCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileOperationManager::resetSharedForTesting();
    src = makeFolder("src");
    dst = makeFolder("dst");
  }
  void TearDown() override { FileCopier::setStepHookForTesting({}); }

  QString src;
  QString dst;
};

// Undoes the last step and answers what the manager said it refused to take back, and why.
QStringList undoAndHearRefusals(UndoManager& undo) {
  QStringList said;
  QObject listener;
  QObject::connect(&FileOperationManager::shared(), &FileOperationManager::undoStepRefused, &listener,
                   [&said](const QString& why) { said << why; });
  undo.undo();
  return said;
}

// Two trees hold the same entries with the same kinds, modes, times, contents and link targets.
void expectSameTree(const QString& a, const QString& b) {
  const QStringList names = treeOf(a);
  ASSERT_EQ(names, treeOf(b));
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const QByteArray pa = QFile::encodeName(a + "/" + name), pb = QFile::encodeName(b + "/" + name);
    struct stat sa {
    }, sb{};
    ASSERT_EQ(::lstat(pa.constData(), &sa), 0);
    ASSERT_EQ(::lstat(pb.constData(), &sb), 0);
    EXPECT_EQ(sa.st_mode, sb.st_mode);
    if (!S_ISLNK(sa.st_mode)) {
      EXPECT_EQ(sa.st_mtim.tv_sec, sb.st_mtim.tv_sec);
      EXPECT_EQ(sa.st_mtim.tv_nsec, sb.st_mtim.tv_nsec);
    }
    if (S_ISREG(sa.st_mode)) {
      EXPECT_EQ(readFile(a + "/" + name), readFile(b + "/" + name));
    }
    if (S_ISLNK(sa.st_mode)) {
      char ta[4096] = {}, tb[4096] = {};
      ASSERT_GT(::readlink(pa.constData(), ta, sizeof ta - 1), 0);
      ASSERT_GT(::readlink(pb.constData(), tb, sizeof tb - 1), 0);
      EXPECT_STREQ(ta, tb);
    }
  }
}

// A folder with the kinds of entries a copy must keep: modes, nanosecond times, a link, a
// dangling link, a FIFO, an empty read-only folder, a tag attribute.
QString makeRichFolder(const QString& parent, const QString& name) {
  const QString root = parent + "/" + name;
  writeFile(root + "/a.txt", "alpha");
  ::chmod(QFile::encodeName(root + "/a.txt").constData(), 0640);
  ::setxattr(QFile::encodeName(root + "/a.txt").constData(), "user.xdg.tags", "Red", 3, 0);
  setTimes(root + "/a.txt", 1000000000, 123456789);
  writeFile(root + "/sub/run.sh", "#!/bin/sh\necho hi\n");
  ::chmod(QFile::encodeName(root + "/sub/run.sh").constData(), 0755);
  QDir().mkpath(root + "/empty");
  ::symlink("a.txt", QFile::encodeName(root + "/link").constData());
  ::symlink("/nowhere/at/all", QFile::encodeName(root + "/dangling").constData());
  ::mkfifo(QFile::encodeName(root + "/pipe").constData(), 0600);
  setTimes(root + "/empty", 1100000000, 5);
  ::chmod(QFile::encodeName(root + "/empty").constData(), 0555);
  setTimes(root + "/sub", 1200000000, 0);
  setTimes(root, 1300000000, 42);
  return root;
}

const QRegularExpression kSpeed(QStringLiteral("( \u2014 [0-9]+\\.[0-9] (B|KB|MB|GB)/s)?$"));

// The progress message without a speed suffix, which only slow items get.
QString withoutSpeed(QString message) {
  return message.remove(kSpeed);
}

TEST_F(FileOperationManagerCopyTest, CopiesFoldersFilesAndLinksKeepingModesTimesAndAttributes) {
  makeRichFolder(src, "Folder");
  QByteArray big(3 * 1024 * 1024, '\0');
  for (int i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
  writeFile(src + "/top.bin", big);

  UndoManager undo;
  const RunRecord r = runOperation(fileUrls(src, {"Folder", "top.bin"}), dst, OperationType::copy, &undo);
  EXPECT_TRUE(r.errors.empty()) << r.errorMessages().join("\n").toStdString();
  EXPECT_EQ(r.processedNames(), QStringList({"Folder", "top.bin"}));
  expectSameTree(src, dst);
  char tags[16] = {};
  EXPECT_EQ(::getxattr(QFile::encodeName(dst + "/Folder/a.txt").constData(), "user.xdg.tags", tags, sizeof tags), 3);
  EXPECT_STREQ(tags, "Red");
  ASSERT_EQ(r.progress.size(), 2u);
  EXPECT_EQ(withoutSpeed(r.progress[0].first), "Processing 1 of 2: Folder");
  EXPECT_EQ(withoutSpeed(r.progress[1].first), "Processing 2 of 2: top.bin");
  EXPECT_DOUBLE_EQ(r.progress[0].second, 0.5);
  EXPECT_DOUBLE_EQ(r.progress[1].second, 1.0);
  EXPECT_EQ(leftoversIn(dst), QStringList());
  settle();
  EXPECT_EQ(undo.undoActionName(), "Paste");
}

// A test program that cannot make its private home (its temporary folder closed to it, as it may be
// to a child run as another user) stops, rather than working in the machine's own "/home" and "/run".
TEST(TestProgramHomeTest, WithoutAFolderOfItsOwnATestProgramStops) {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("TMPDIR", "/proc");  // where not even root may make a folder
  environment.remove(kParentHomeVariable);
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=FileOperationManagerSpeedTest.SpeedsAreWrittenInThousands"});
  ASSERT_TRUE(child.waitForFinished(30000));
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_NE(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("Cannot make the test's private home in /proc")) << output.toStdString();
  EXPECT_FALSE(output.contains("PASSED")) << output.toStdString();
}

TEST(FileOperationManagerSpeedTest, SpeedsAreWrittenInThousands) {
  const std::pair<double, const char*> cases[] = {
      {0, "0.0 B/s"},        {950, "950.0 B/s"},         {999.9, "999.9 B/s"},   {1000, "1.0 KB/s"},
      {2500000, "2.5 MB/s"}, {999950000, "1000.0 MB/s"}, {4.2e12, "4200.0 GB/s"}};
  for (const auto& [speed, text] : cases) EXPECT_EQ(FileOperationManager::formatSpeed(speed), text) << speed;
}

TEST_F(FileOperationManagerCopyTest, ConflictAnswersWithAndWithoutApplyToAll) {
  struct Case {
    const char* title;
    QList<Answer> answers;
    QStringList asked;
    QStringList processed;
    QStringList fresh;  // names in the destination holding the new contents afterwards
  } cases[] = {
      {"Skip, apply to all", {{Resolution::skip, true}}, {"a.txt"}, {"d.txt"}, {"d.txt"}},
      {"Replace, apply to all",
       {{Resolution::replace, true}},
       {"a.txt"},
       {"a.txt", "b.txt", "c.txt", "d.txt"},
       {"a.txt", "b.txt", "c.txt", "d.txt"}},
      {"Keep Both each time",
       {{Resolution::keepBoth, false}, {Resolution::keepBoth, false}, {Resolution::keepBoth, false}},
       {"a.txt", "b.txt", "c.txt"},
       {"a 2.txt", "b 2.txt", "c 2.txt", "d.txt"},
       {"a 2.txt", "b 2.txt", "c 2.txt", "d.txt"}},
      {"Different answers, none remembered",
       {{Resolution::skip, false}, {Resolution::replace, false}, {Resolution::keepBoth, false}},
       {"a.txt", "b.txt", "c.txt"},
       {"b.txt", "c 2.txt", "d.txt"},
       {"b.txt", "c 2.txt", "d.txt"}},
      {"Cancel Operation stops the run, even with apply to all",
       {{Resolution::cancelOperation, true}},
       {"a.txt"},
       {},
       {}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const QString from = makeFolder(QString("from%1").arg(round));
    const QString to = makeFolder(QString("to%1").arg(round++));
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) writeFile(from + "/" + name, "new");
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeFile(to + "/" + name, "old");

    const RunRecord r =
        runOperation(fileUrls(from, {"a.txt", "b.txt", "c.txt", "d.txt"}), to, OperationType::copy, nullptr, c.answers);
    EXPECT_EQ(r.asked, c.asked);
    EXPECT_EQ(r.processedNames(), c.processed);
    EXPECT_TRUE(r.errors.empty());
    for (const QString& name : treeOf(to))
      EXPECT_EQ(readFile(to + "/" + name), c.fresh.contains(name) ? "new" : "old") << name.toStdString();
    if (c.processed.isEmpty()) {
      EXPECT_EQ(treeOf(to), QStringList({"a.txt", "b.txt", "c.txt"}));
      ASSERT_FALSE(r.progress.empty());
      EXPECT_EQ(r.progress.back().first, "Cancelling operation...");
      EXPECT_TRUE(r.handle->isCancelled());
    }
  }
}

TEST_F(FileOperationManagerCopyTest, ACancelBeforeTheQuestionIsAnsweredAsksNothingAndDoesNothing) {
  writeFile(src + "/x.txt", "new");
  writeFile(dst + "/x.txt", "old");
  RunRecord run;
  follow(FileOperationManager::shared().startOperation(fileUrls(src, {"x.txt"}), fileUrl(dst), OperationType::copy,
                                                       nullptr),
         &run, [](const QString&) {
           return Answer{Resolution::replace, false};
         });
  const OperationProgressPtr progress = run.handle;
  progress->cancel();  // before the main thread gets to the question, wherever the worker is
  ASSERT_TRUE(waitUntil([&] { return run.finished; }));
  EXPECT_TRUE(run.asked.isEmpty());
  EXPECT_TRUE(run.processed.empty());
  EXPECT_EQ(readFile(dst + "/x.txt"), "old");
}

TEST_F(FileOperationManagerCopyTest, KeepBothChoosesTheNextFreeName) {
  struct Case {
    QString name;
    QStringList taken;
    QString expected;
    bool folder;
  } cases[] = {
      {"Report.pdf", {"Report.pdf"}, "Report 2.pdf", false},
      {"Report.pdf", {"Report.pdf", "Report 2.pdf"}, "Report 3.pdf", false},
      {"Notes", {"Notes"}, "Notes 2", false},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar 2.gz", false},
      {".bashrc", {".bashrc"}, ".bashrc 2", false},
      {"Photos", {"Photos"}, "Photos 2", true},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.toStdString());
    const QString from = makeFolder(QString("kb-from%1").arg(round));
    const QString to = makeFolder(QString("kb-to%1").arg(round++));
    if (c.folder)
      writeFile(from + "/" + c.name + "/inside.txt", "mine");
    else
      writeFile(from + "/" + c.name, "mine");
    for (const QString& t : c.taken) writeFile(to + "/" + t, "taken");

    const RunRecord r =
        runOperation(fileUrls(from, {c.name}), to, OperationType::copy, nullptr, {{Resolution::keepBoth, false}});
    EXPECT_EQ(r.processedNames(), QStringList({c.expected}));
    EXPECT_EQ(readFile(to + "/" + c.expected + (c.folder ? "/inside.txt" : "")), "mine");
    for (const QString& t : c.taken) EXPECT_EQ(readFile(to + "/" + t), "taken");
  }
}

// Pasting an item into the folder it is in is no name conflict: nothing asks to replace the item
// with itself (which would do nothing). A copy gets the next free name, as Keep Both gives it; a move
// has nothing to do. The same holds for the folder reached through a link to it.
TEST_F(FileOperationManagerCopyTest, AnItemPastedIntoItsOwnFolderIsCopiedBesideItOrLeftAlone) {
  writeFile(src + "/x.txt", "x");
  writeFile(src + "/Folder/inside.txt", "in");
  ASSERT_EQ(::symlink(QFile::encodeName(src).constData(), QFile::encodeName(dst + "/linked").constData()), 0);
  struct Case {
    const char* title;
    QStringList names;
    QString destination;
    OperationType operation;
    QStringList processed;
  } cases[] = {
      {"copy", {"x.txt"}, src, OperationType::copy, {"x 2.txt"}},
      {"copy again", {"x.txt"}, src, OperationType::copy, {"x 3.txt"}},
      {"copy of a folder and a file", {"Folder", "x.txt"}, src, OperationType::copy, {"Folder 2", "x 4.txt"}},
      {"copy through a linked folder", {"x.txt"}, dst + "/linked", OperationType::copy, {"x 5.txt"}},
      {"move", {"x.txt", "Folder"}, src, OperationType::move, {}},
      {"move through a linked folder", {"x.txt"}, dst + "/linked", OperationType::move, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // An answer is ready, but none may be asked for.
    const RunRecord r = runOperation(fileUrls(src, c.names), c.destination, c.operation, nullptr,
                                     {{Resolution::replace, false}, {Resolution::replace, false}});
    EXPECT_TRUE(r.asked.isEmpty());
    EXPECT_EQ(r.processedNames(), c.processed);
    EXPECT_TRUE(r.errors.empty()) << r.errorMessages().join("\n").toStdString();
    EXPECT_EQ(readFile(src + "/x.txt"), "x");
  }
  EXPECT_EQ(treeOf(src), QStringList({"Folder", "Folder 2", "Folder 2/inside.txt", "Folder/inside.txt", "x 2.txt",
                                      "x 3.txt", "x 4.txt", "x 5.txt", "x.txt"}));
  EXPECT_EQ(readFile(src + "/x 5.txt"), "x");
  EXPECT_EQ(leftoversIn(src), QStringList());
}

TEST_F(FileOperationManagerCopyTest, ReplaceOfAFolderLeavesNothingOfTheOldOne) {
  writeFile(src + "/Folder/new.txt", "new");
  writeFile(dst + "/Folder/old.txt", "old");
  writeFile(dst + "/Folder/deep/older.txt", "older");
  const RunRecord r =
      runOperation(fileUrls(src, {"Folder"}), dst, OperationType::copy, nullptr, {{Resolution::replace, false}});
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(treeOf(dst), QStringList({"Folder", "Folder/new.txt"}));
}

TEST_F(FileOperationManagerCopyTest, ReplaceOfTheSameItemReachedByAnotherPathDoesNothing) {
  writeFile(src + "/x.txt", "precious");
  writeFile(src + "/h.txt", "hard");
  ASSERT_EQ(::link(QFile::encodeName(src + "/h.txt").constData(), QFile::encodeName(dst + "/h.txt").constData()), 0);

  struct Case {
    const char* title;
    QString name;
    QString destination;
  } cases[] = {
      {"through a hard link", "h.txt", dst},
  };
  for (const Case& c : cases) {
    for (OperationType operation : {OperationType::copy, OperationType::move}) {
      SCOPED_TRACE(std::string(c.title) + (operation == OperationType::copy ? " (copy)" : " (move)"));
      const RunRecord r =
          runOperation(fileUrls(src, {c.name}), c.destination, operation, nullptr, {{Resolution::replace, false}});
      EXPECT_EQ(r.asked, QStringList({c.name}));
      EXPECT_TRUE(r.processed.empty());
      EXPECT_TRUE(r.errors.empty()) << r.errorMessages().join("\n").toStdString();
    }
  }
  EXPECT_EQ(readFile(src + "/x.txt"), "precious");
  EXPECT_EQ(readFile(src + "/h.txt"), "hard");
  EXPECT_EQ(readFile(dst + "/h.txt"), "hard");
  EXPECT_EQ(leftoversIn(src) + leftoversIn(dst), QStringList());
}

TEST_F(FileOperationManagerCopyTest, ReplaceIsRefusedWhenTheExistingItemHoldsTheSource) {
  // Copying Docs/Docs up one level would replace the folder Docs, which holds the file itself.
  writeFile(src + "/Docs/Docs", "inner file");
  writeFile(src + "/Docs/other.txt", "other");
  for (OperationType operation : {OperationType::copy, OperationType::move}) {
    const RunRecord r =
        runOperation({fileUrl(src + "/Docs/Docs")}, src, operation, nullptr, {{Resolution::replace, false}});
    EXPECT_TRUE(r.processed.empty());
    EXPECT_EQ(r.errorMessages(),
              QStringList({QString("The existing item \u201CDocs\u201D couldn't be replaced because the item you're %1 "
                                   "is inside it.")
                               .arg(operation == OperationType::copy ? "copying" : "moving")}));
  }
  EXPECT_EQ(treeOf(src), QStringList({"Docs", "Docs/Docs", "Docs/other.txt"}));
}

TEST_F(FileOperationManagerCopyTest, AFolderIsNeverCopiedOrMovedIntoItself) {
  writeFile(src + "/Folder/sub/deeper/file.txt", "f");
  ASSERT_EQ(
      ::symlink(QFile::encodeName(src + "/Folder/sub").constData(), QFile::encodeName(dst + "/way-in").constData()), 0);
  const QStringList before = treeOf(src);
  struct Case {
    QString destination;
    OperationType operation;
    QString message;
  } cases[] = {
      {src + "/Folder", OperationType::copy,
       "\u201CFolder\u201D couldn't be copied because the destination folder is inside it."},
      {src + "/Folder/sub", OperationType::copy,
       "\u201CFolder\u201D couldn't be copied because the destination folder is inside it."},
      {src + "/Folder/sub/deeper", OperationType::move,
       "\u201CFolder\u201D couldn't be moved because the destination folder is inside it."},
      {dst + "/way-in", OperationType::copy,
       "\u201CFolder\u201D couldn't be copied because the destination folder is inside it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination.toStdString());
    const RunRecord r =
        runOperation(fileUrls(src, {"Folder"}), c.destination, c.operation, nullptr, {{Resolution::keepBoth, false}});
    EXPECT_TRUE(r.asked.isEmpty());
    EXPECT_TRUE(r.processed.empty());
    EXPECT_EQ(r.errorMessages(), QStringList({c.message}));
  }
  EXPECT_EQ(treeOf(src), before);
}

TEST_F(FileOperationManagerCopyTest, AFullDiskFailsThatItemAloneAndKeepsTheExistingOne) {
  TmpfsMount small("small", "1m");
  KORVALE_REQUIRE_TMPFS(small);
  const QByteArray old(300 * 1024, 'o');
  QByteArray big(2 * 1024 * 1024, '\0');
  for (int i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);

  for (OperationType operation : {OperationType::copy, OperationType::move}) {
    const bool copy = operation == OperationType::copy;
    SCOPED_TRACE(copy ? "copy" : "move");
    const QString to = small.path() + (copy ? "/copy" : "/move");
    const QString from = makeFolder(copy ? "full-copy" : "full-move");
    writeFile(to + "/big.bin", old);
    writeFile(from + "/small.txt", QByteArray(10 * 1024, 's'));
    writeFile(from + "/big.bin", big);
    writeFile(from + "/after.txt", QByteArray(10 * 1024, 'a'));

    const RunRecord r = runOperation(fileUrls(from, {"small.txt", "big.bin", "after.txt"}), to, operation, nullptr,
                                     {{Resolution::replace, false}});
    EXPECT_EQ(r.processedNames(), QStringList({"small.txt", "after.txt"}));
    EXPECT_EQ(r.errorMessages(),
              QStringList({QString("\u201Cbig.bin\u201D couldn't be %1 because there isn't enough space.")
                               .arg(copy ? "copied" : "moved")}));
    EXPECT_EQ(readFile(to + "/big.bin"), old);
    EXPECT_EQ(readFile(from + "/big.bin"), big);
    EXPECT_EQ(treeOf(to), QStringList({"after.txt", "big.bin", "small.txt"}));
    EXPECT_EQ(treeOf(from), copy ? QStringList({"after.txt", "big.bin", "small.txt"}) : QStringList({"big.bin"}));
    ::unlink(QFile::encodeName(to + "/small.txt").constData());
    ::unlink(QFile::encodeName(to + "/after.txt").constData());
  }
}

TEST_F(FileOperationManagerCopyTest, AReadOnlyVolumeRefusesItsItemsAndLosesNothing) {
  TmpfsMount readOnly("read-only", "4m");
  KORVALE_REQUIRE_TMPFS(readOnly);
  const QString ro = readOnly.path();
  writeFile(ro + "/held.txt", "held");
  writeFile(ro + "/Folder/inner.txt", "inner");
  writeFile(src + "/local.txt", "local");
  ASSERT_EQ(::mount(nullptr, QFile::encodeName(ro).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);

  struct Case {
    const char* title;
    QString source;
    QString destination;
    OperationType operation;
    QStringList processed;
    QString message;
  } cases[] = {
      {"copy into it",
       src + "/local.txt",
       ro,
       OperationType::copy,
       {},
       "\u201Clocal.txt\u201D couldn't be copied because the volume is read-only."},
      {"move into it",
       src + "/local.txt",
       ro,
       OperationType::move,
       {},
       "\u201Clocal.txt\u201D couldn't be moved because the volume is read-only."},
      {"move a file out of it",
       ro + "/held.txt",
       dst,
       OperationType::move,
       {"held.txt"},
       "\u201Cheld.txt\u201D was copied to its new place but couldn't be removed from its old place because the "
       "volume is read-only."},
      {"move a folder out of it",
       ro + "/Folder",
       dst,
       OperationType::move,
       {"Folder"},
       "\u201CFolder\u201D was copied to its new place but couldn't be removed from its old place because the "
       "volume is read-only."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    UndoManager undo;
    const RunRecord r = runOperation({fileUrl(c.source)}, c.destination, c.operation, &undo);
    EXPECT_EQ(r.processedNames(), c.processed);
    EXPECT_EQ(r.errorMessages(), QStringList({c.message}));
    settle();
    EXPECT_FALSE(undo.canUndo());  // nothing was moved that undo could move back
  }
  EXPECT_EQ(treeOf(ro), QStringList({"Folder", "Folder/inner.txt", "held.txt"}));
  EXPECT_EQ(readFile(src + "/local.txt"), "local");
  EXPECT_EQ(readFile(dst + "/held.txt"), "held");
  EXPECT_EQ(readFile(dst + "/Folder/inner.txt"), "inner");
  EXPECT_EQ(leftoversIn(src) + leftoversIn(dst), QStringList());
}

TEST_F(FileOperationManagerCopyTest, CancelInTheMiddleLeavesNoHalfWrittenItem) {
  struct Case {
    const char* title;
    QString item;
    int cancelAtStep;
  } cases[] = {
      {"a folder after three of its files", "Folder", 3},
      {"a large file after its first block", "large.bin", 1},
  };
  for (int i = 0; i < 10; ++i) writeFile(src + QString("/Folder/file%1.txt").arg(i), "content");
  {
    QFile large(src + "/large.bin");
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    large.write("start");
    ASSERT_TRUE(large.resize(40LL * 1024 * 1024));  // sparse: fast to make, read back as zeros
  }
  writeFile(src + "/after.txt", "after");

  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    FileOperationManager::resetSharedForTesting();
    std::atomic<int> steps{0};
    FileCopier::setStepHookForTesting([&steps, c] {
      // The worker's own run is the one started last.
      if (++steps == c.cancelAtStep) FileOperationManager::shared().progress()->cancel();
    });
    const RunRecord r = runOperation(fileUrls(src, {c.item, "after.txt"}), dst, OperationType::copy);
    FileCopier::setStepHookForTesting({});
    EXPECT_TRUE(r.processed.empty());
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(treeOf(dst), QStringList());
    ASSERT_EQ(r.progress.size(), 1u);
    EXPECT_EQ(r.progress[0].first, "Cancelling operation...");
    EXPECT_DOUBLE_EQ(r.progress[0].second, 0.5);
  }
}

TEST_F(FileOperationManagerCopyTest, ProgressIsReportedForEveryFifthItemAndTheLast) {
  struct Case {
    int count;
    std::vector<int> reported;
  } cases[] = {{7, {1, 6, 7}}, {1, {1}}, {11, {1, 6, 11}}, {0, {}}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    const QString from = makeFolder(QString("p-from%1").arg(round));
    const QString to = makeFolder(QString("p-to%1").arg(round++));
    QStringList names;
    for (int i = 1; i <= c.count; ++i) {
      names << QString("f%1.txt").arg(i);
      writeFile(from + "/" + names.back(), "x");
    }
    UndoManager undo;
    const RunRecord r = runOperation(fileUrls(from, names), to, OperationType::copy, &undo);
    ASSERT_EQ(r.progress.size(), c.reported.size());
    for (size_t i = 0; i < c.reported.size(); ++i) {
      const int k = c.reported[i];
      EXPECT_EQ(withoutSpeed(r.progress[i].first), QString("Processing %1 of %2: f%1.txt").arg(k).arg(c.count));
      EXPECT_DOUBLE_EQ(r.progress[i].second, static_cast<double>(k) / c.count);
    }
    EXPECT_EQ(static_cast<int>(r.processed.size()), c.count);
    EXPECT_EQ(r.handle->completedUnitCount(), c.count);
    settle();
    EXPECT_EQ(undo.canUndo(), c.count > 0);  // an empty run leaves no empty undo step
  }
}

// A big item fills the bar while it is copied, not only once it is done: its bytes and the run's
// share are told from its first second on. A file (also a sparse one, whose holes count), a
// folder, and a file moved to another volume; the copy is held after its first block until the
// bytes have been told.
TEST_F(FileOperationManagerCopyTest, ABigItemTellsItsBytesWhileItIsCopied) {
  TmpfsMount other("big-volume", "64m");
  KORVALE_REQUIRE_TMPFS(other);
  const QByteArray data(20'000'000, 'd');
  writeFile(src + "/big.bin", data + data);
  writeFile(src + "/Films/one.mkv", data);
  writeFile(src + "/Films/two.mkv", data);
  {
    QFile sparse(src + "/disk.img");
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    sparse.write(data);
    ASSERT_TRUE(sparse.resize(40'000'000));  // the second half a hole
  }
  struct Case {
    const char* what;
    QString item;
    OperationType operation;
    QString into;
  };
  const Case cases[] = {
      {"a file copied", "big.bin", OperationType::copy, dst},
      {"a sparse file copied", "disk.img", OperationType::copy, dst},
      {"a folder copied", "Films", OperationType::copy, dst},
      {"a file moved to another volume", "big.bin", OperationType::move, other.path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileOperationManager::resetSharedForTesting();
    struct Gate {
      std::mutex mutex;
      std::condition_variable opened;
      bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    FileCopier::setStepHookForTesting([gate] {
      std::unique_lock lock(gate->mutex);
      gate->opened.wait_for(lock, std::chrono::seconds(20), [&] { return gate->open; });
    });
    RunRecord r;
    const JobPtr job =
        FileOperationManager::shared().startOperation(fileUrls(src, {c.item}), fileUrl(c.into), c.operation, nullptr);
    follow(job, &r);
    const QRegularExpression told("^Processing 1 of 1: " + QRegularExpression::escape(c.item) +
                                  QString::fromUtf8(" — [0-9.]+ (bytes|KB|MB) of 40 MB$"));
    const auto toldBytes = [&] {
      for (const auto& [message, fraction] : r.progress)
        if (told.match(message).hasMatch() && fraction > 0 && fraction < 1) return true;
      return false;
    };
    const bool seen = waitUntil(toldBytes, 10000);
    {
      std::lock_guard lock(gate->mutex);
      gate->open = true;
    }
    gate->opened.notify_all();
    EXPECT_TRUE(seen) << (r.progress.empty() ? std::string("nothing told") : r.progress.back().first.toStdString());
    ASSERT_TRUE(waitUntil([&] { return r.finished; }, 60000));
    FileCopier::setStepHookForTesting({});
    EXPECT_TRUE(r.errors.empty()) << r.errorMessages().join("\n").toStdString();
    ASSERT_FALSE(r.progress.empty());
    EXPECT_EQ(withoutSpeed(r.progress.back().first), "Processing 1 of 1: " + c.item);
    EXPECT_DOUBLE_EQ(r.progress.back().second, 1.0);
    for (size_t i = 1; i < r.progress.size(); ++i) EXPECT_GE(r.progress[i].second, r.progress[i - 1].second);
    if (c.operation == OperationType::move) {
      EXPECT_EQ(readFile(c.into + "/" + c.item), data + data);
      writeFile(src + "/big.bin", data + data);
    }
    QDir(c.into + "/" + c.item).removeRecursively();
    QFile::remove(c.into + "/" + c.item);
  }
}

TEST_F(FileOperationManagerCopyTest, UndoOfACopyTrashesTheCopiesAndUndoOfAMoveMovesBackAndRedoDoesThemAgain) {
  const QString trash = QFile::decodeName(Trash::homeTrashPath());
  for (OperationType operation : {OperationType::copy, OperationType::move}) {
    const bool copy = operation == OperationType::copy;
    SCOPED_TRACE(copy ? "copy" : "move");
    const QString from = makeFolder(copy ? "u-copy-from" : "u-move-from");
    const QString to = makeFolder(copy ? "u-copy-to" : "u-move-to");
    writeFile(from + "/one.txt", "1");
    writeFile(from + "/Two/two.txt", "2");
    const QStringList both{"Two", "Two/two.txt", "one.txt"};
    UndoManager undo;
    const RunRecord r = runOperation(fileUrls(from, {"one.txt", "Two"}), to, operation, &undo);
    ASSERT_EQ(r.processed.size(), 2u);
    settle();
    EXPECT_EQ(undo.undoActionName(), copy ? "Paste" : "Move");
    EXPECT_EQ(treeOf(from), copy ? both : QStringList());

    undo.undo();  // one step reverses the whole run
    EXPECT_EQ(treeOf(to), QStringList());
    EXPECT_EQ(treeOf(from), both);
    EXPECT_FALSE(undo.canUndo());
    if (copy) {
      EXPECT_EQ(treeOf(trash + "/files"), both);
    }

    // Redo does it again in one step, and that step can be undone once more.
    ASSERT_TRUE(undo.canRedo());
    EXPECT_EQ(undo.redoActionName(), copy ? "Paste" : "Move");
    undo.redo();
    EXPECT_EQ(treeOf(to), both);
    EXPECT_EQ(treeOf(from), copy ? both : QStringList());
    EXPECT_EQ(treeOf(trash + "/files"), QStringList());  // the copies came back out of the Trash
    EXPECT_EQ(treeOf(trash + "/info"), QStringList());
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(undo.undoActionName(), copy ? "Paste" : "Move");
    undo.undo();
    EXPECT_EQ(treeOf(to), QStringList());
    EXPECT_EQ(treeOf(from), both);
    EXPECT_TRUE(undo.canRedo());
    if (copy) {
      EXPECT_EQ(treeOf(trash + "/files"), both);
      QDir(trash + "/files").removeRecursively();
      QDir(trash + "/info").removeRecursively();
    }
  }
}

// What a copy or move replaces goes to the Trash of its volume, with its place as its origin, so
// Replace loses nothing the user had: one Undo takes the copy away (or moves the item back) and puts
// the replaced item back in its place; Redo replaces it again, and a second Undo puts it back again.
// For a file and a folder, copied and moved, on one volume and moved onto another.
TEST_F(FileOperationManagerCopyTest, UndoOfAReplaceBringsTheReplacedItemBackAndRedoReplacesItAgain) {
  TmpfsMount other("replace-volume", "16m");
  struct Case {
    const char* what;
    OperationType operation;
    bool folder;
    bool otherVolume;
  };
  const Case cases[] = {
      {"a file copied", OperationType::copy, false, false},
      {"a folder copied", OperationType::copy, true, false},
      {"a file moved", OperationType::move, false, false},
      {"a folder moved", OperationType::move, true, false},
      {"a file moved to another volume", OperationType::move, false, true},
      {"a folder moved to another volume", OperationType::move, true, true},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherVolume && !other.mounted()) {
      ADD_FAILURE() << "this case needs a second file system and the right to mount one (root): "
                    << other.error().toStdString();
      continue;
    }
    const bool copy = c.operation == OperationType::copy;
    // A name of its own: the Trash keeps the items of the cases before.
    const QString item = c.folder ? QStringLiteral("Folder%1").arg(round) : QStringLiteral("a%1.txt").arg(round);
    const QString from = makeFolder(QStringLiteral("replace-from-%1").arg(round));
    const QString to = c.otherVolume ? other.path() + QStringLiteral("/to-%1").arg(round)
                                     : makeFolder(QStringLiteral("replace-to-%1").arg(round));
    ++round;
    const QString trash = c.otherVolume ? other.path() + "/.Trash-" + QString::number(::getuid())
                                        : QFile::decodeName(Trash::homeTrashPath());
    // An item holds the version "new" or "old": the file's contents, or the folder's one file.
    const auto write = [&](const QString& path, const QByteArray& version) {
      writeFile(c.folder ? path + "/" + version + ".txt" : path, version);
    };
    const auto holds = [&](const QString& path, const QByteArray& version) {
      return c.folder ? treeOf(path) == QStringList{version + ".txt"} : readFile(path) == version;
    };
    // How many items of the Trash hold the version and came from `origin`.
    const auto trashed = [&](const QByteArray& version, const QString& origin) {
      int count = 0;
      for (const QString& name : QDir(trash + "/files").entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString path = trash + "/files/" + name;
        const std::optional<Trash::Record> record = Trash::recordOf(QFile::encodeName(path));
        if (record && record->originalPath == QFile::encodeName(origin) && holds(path, version)) ++count;
      }
      return count;
    };
    const QString source = from + u'/' + item, target = to + u'/' + item;
    write(source, "new");
    write(target, "old");
    UndoManager undo;
    const RunRecord r = runOperation(fileUrls(from, {item}), to, c.operation, &undo, {{Resolution::replace, false}});
    EXPECT_EQ(r.errorMessages(), QStringList());
    ASSERT_EQ(r.processedNames(), QStringList{item});
    settle();
    // Replaced: the new item in place, the old one in the Trash, nothing of ours left beside them.
    const auto expectReplaced = [&] {
      EXPECT_TRUE(holds(target, "new"));
      EXPECT_EQ(trashed("old", target), 1);
      EXPECT_EQ(QFileInfo::exists(source), copy);
      EXPECT_EQ(leftoversIn(to), QStringList());
    };
    // Put back: the old item in its place, the new one where it was before (a copy in the Trash).
    const auto expectPutBack = [&] {
      EXPECT_TRUE(holds(target, "old"));
      EXPECT_TRUE(holds(source, "new"));
      EXPECT_EQ(trashed("old", target), 0);
      EXPECT_EQ(trashed("new", target), copy ? 1 : 0);
    };
    expectReplaced();

    EXPECT_EQ(undo.undoActionName(), copy ? "Paste" : "Move");
    undo.undo();  // across volumes the move back runs in the background
    ASSERT_TRUE(waitUntil([&] { return holds(target, "old") && holds(source, "new"); }, 30000));
    expectPutBack();

    ASSERT_TRUE(undo.canRedo());
    undo.redo();
    ASSERT_TRUE(waitUntil([&] { return holds(target, "new") && QFileInfo::exists(source) == copy; }, 30000));
    expectReplaced();
    EXPECT_EQ(trashed("new", target), 0);

    undo.undo();
    ASSERT_TRUE(waitUntil([&] { return holds(target, "old") && holds(source, "new"); }, 30000));
    expectPutBack();
  }
}

// Replace never loses the existing item: where it cannot go to the Trash (its volume has no Trash
// that may be used), it stays and the item is not copied or moved, with the reason; after an Undo,
// Redo does not replace again an item put back that the user has changed since.
TEST_F(FileOperationManagerCopyTest, ReplaceKeepsTheExistingItemWhereItCannotGoToTheTrash) {
  TmpfsMount noTrash("no-trash-volume", "4m");
  KORVALE_REQUIRE_TMPFS(noTrash);
  // A file where the volume's Trash folder would be made.
  writeFile(noTrash.path() + "/.Trash-" + QString::number(::getuid()), "not a folder");
  const QString to = noTrash.path() + "/to";
  writeFile(to + "/a.txt", "old");
  writeFile(src + "/a.txt", "new");
  for (OperationType operation : {OperationType::copy, OperationType::move}) {
    const bool copy = operation == OperationType::copy;
    SCOPED_TRACE(copy ? "copy" : "move");
    const RunRecord r = runOperation(fileUrls(src, {"a.txt"}), to, operation, nullptr, {{Resolution::replace, false}});
    EXPECT_TRUE(r.processed.empty());
    EXPECT_EQ(r.errorMessages(),
              QStringList{QString("\u201Ca.txt\u201D couldn't be %1 because the existing item of that name couldn't be "
                                  "moved to the Trash: its volume has no Trash that can be used.")
                              .arg(copy ? "copied" : "moved")});
    EXPECT_EQ(treeOf(to), QStringList{"a.txt"});
    EXPECT_EQ(readFile(to + "/a.txt"), "old");
    EXPECT_EQ(readFile(src + "/a.txt"), "new");
  }

  writeFile(dst + "/a.txt", "old");
  UndoManager undo;
  ASSERT_EQ(runOperation(fileUrls(src, {"a.txt"}), dst, OperationType::copy, &undo, {{Resolution::replace, false}})
                .processedNames(),
            QStringList{"a.txt"});
  settle();
  undo.undo();
  ASSERT_EQ(readFile(dst + "/a.txt"), "old");
  writeFile(dst + "/a.txt", "edited after the undo");
  QStringList said;
  QObject listener;
  QObject::connect(&FileOperationManager::shared(), &FileOperationManager::undoStepRefused, &listener,
                   [&said](const QString& why) { said << why; });
  undo.redo();
  EXPECT_EQ(said, QStringList{"\u201Ca.txt\u201D was not replaced again: it was changed after it was put back."});
  EXPECT_EQ(readFile(dst + "/a.txt"), "edited after the undo");
  EXPECT_FALSE(undo.canUndo());
}

// An item changed in the meantime is never overwritten by a redo: the redo of that item is dropped.
TEST_F(FileOperationManagerCopyTest, RedoOfAMoveNeverReplacesWhatTookTheItemsPlace) {
  writeFile(src + "/a.txt", "mine");
  UndoManager undo;
  ASSERT_EQ(runOperation(fileUrls(src, {"a.txt"}), dst, OperationType::move, &undo).processed.size(), 1u);
  settle();
  undo.undo();
  writeFile(dst + "/a.txt", "new one");
  undo.redo();
  EXPECT_EQ(readFile(dst + "/a.txt"), "new one");
  EXPECT_EQ(readFile(src + "/a.txt"), "mine");
  EXPECT_FALSE(undo.canUndo());
}

// An undo that can no longer be done as it was asked leaves the user's items as they are now and
// says why: a copy edited since, or another item under its name, is newer work, not the copy.
TEST_F(FileOperationManagerCopyTest, AnUndoThatCanNoLongerBeDoneLeavesTheNewerItemsAndSaysWhy) {
  const QString trash = QFile::decodeName(Trash::homeTrashPath());
  struct Case {
    const char* name;
    OperationType operation;
    std::function<void(const QString& from, const QString& to)> meanwhile;
    const char* said;
    QByteArray left;  // what from/a.txt or else to/a.txt holds after the undo
  };
  const Case cases[] = {
      {"copy edited, same size", OperationType::copy,
       [](const QString&, const QString& to) { writeFile(to + "/a.txt", "mind"); }, "it was changed after it was made",
       "mind"},
      {"copy replaced by another file", OperationType::copy,
       [](const QString&, const QString& to) {
         // Saved as some editors save: a new file renamed over the old one.
         writeFile(to + "/a.new", "mine");
         setTimes(to + "/a.new", 1000000000, 0);
         ::rename(QFile::encodeName(to + "/a.new").constData(), QFile::encodeName(to + "/a.txt").constData());
       },
       "it was changed after it was made", "mine"},
      {"copy gone",
       OperationType::copy,
       [](const QString&, const QString& to) { QFile::remove(to + "/a.txt"); },
       "it is no longer in",
       {}},
      {"move, its old place taken", OperationType::move,
       [](const QString& from, const QString&) { writeFile(from + "/a.txt", "new one"); },
       "an item of that name is there now", "new one"},
      {"move, the item gone",
       OperationType::move,
       [](const QString&, const QString& to) { QFile::remove(to + "/a.txt"); },
       "it is no longer in",
       {}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString from = makeFolder(QStringLiteral("gone-from-%1").arg(round));
    const QString to = makeFolder(QStringLiteral("gone-to-%1").arg(round++));
    writeFile(from + "/a.txt", "mine");
    setTimes(from + "/a.txt", 1000000000, 0);  // an edit now gives another time
    UndoManager undo;
    ASSERT_EQ(runOperation(fileUrls(from, {"a.txt"}), to, c.operation, &undo).processed.size(), 1u);
    settle();
    c.meanwhile(from, to);
    const QStringList said = undoAndHearRefusals(undo);
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said.front().startsWith(c.operation == OperationType::copy ? "The copy \u201Ca.txt\u201D"
                                                                           : "\u201Ca.txt\u201D was not moved"))
        << said.front().toStdString();
    EXPECT_TRUE(said.front().contains(c.said)) << said.front().toStdString();
    EXPECT_EQ(treeOf(trash + "/files"), QStringList());  // nothing of the user's went to the Trash
    if (!c.left.isEmpty()) {
      EXPECT_EQ(readFile(from + "/a.txt"), c.operation == OperationType::copy ? "mine" : c.left);
      EXPECT_EQ(readFile(to + "/a.txt"), c.operation == OperationType::copy ? c.left : QByteArray("mine"));
    }
    EXPECT_FALSE(undo.canRedo());  // nothing was undone, so nothing is to be done again
  }
}

// A copied folder is the copy that was made only while nothing below it changed: a file edited or
// added deep inside leaves the folder's own times alone, yet it is the user's newer work.
TEST_F(FileOperationManagerCopyTest, AnUndoOfAFolderCopyKeepsWhatWasChangedInsideIt) {
  const QString trash = QFile::decodeName(Trash::homeTrashPath());
  struct Case {
    const char* name;
    std::function<void(const QString& copy)> meanwhile;
    bool trashed;
  };
  const Case cases[] = {
      {"nothing changed", [](const QString&) {}, true},
      {"a file inside edited, same size", [](const QString& copy) { writeFile(copy + "/sub/a.txt", "mind"); }, false},
      {"a file added in a subfolder", [](const QString& copy) { writeFile(copy + "/sub/new.txt", "new"); }, false},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString from = makeFolder(QStringLiteral("inside-from-%1").arg(round));
    const QString to = makeFolder(QStringLiteral("inside-to-%1").arg(round++));
    writeFile(from + "/Folder/sub/a.txt", "mine");
    writeFile(from + "/Folder/b.txt", "b");
    UndoManager undo;
    ASSERT_EQ(runOperation(fileUrls(from, {"Folder"}), to, OperationType::copy, &undo).processed.size(), 1u);
    settle();
    const QStringList trashedBefore = treeOf(trash + "/files");
    c.meanwhile(to + "/Folder");
    const QStringList copied = treeOf(to + "/Folder");
    const QStringList said = undoAndHearRefusals(undo);
    if (c.trashed) {
      EXPECT_EQ(said, QStringList());
      EXPECT_FALSE(QFileInfo::exists(to + "/Folder"));
      EXPECT_EQ(treeOf(trash + "/files").size(), trashedBefore.size() + copied.size() + 1);
      continue;
    }
    EXPECT_EQ(said, QStringList("The copy \u201CFolder\u201D was not moved to the Trash: what it holds was changed "
                                "after it was made."));
    EXPECT_EQ(treeOf(to + "/Folder"), copied);
    EXPECT_EQ(treeOf(trash + "/files"), trashedBefore);
    EXPECT_FALSE(undo.canRedo());
  }
}

// An undo that moves an item back to another volume goes on in the background. When it fails there
// (that volume has filled up meanwhile), the item stays where it is, nothing is left half made, and
// the window whose undo it was hears why, rather than taking the item for back in its place.
TEST_F(FileOperationManagerCopyTest, AMoveBackToAnotherVolumeThatFailsSaysWhy) {
  TmpfsMount small("small-back", "1m");
  KORVALE_REQUIRE_TMPFS(small);
  const QByteArray contents(600 * 1024, 'b');
  writeFile(small.path() + "/big.bin", contents);
  UndoManager undo;
  ASSERT_EQ(runOperation(fileUrls(small.path(), {"big.bin"}), dst, OperationType::move, &undo).processed.size(), 1u);
  settle();
  writeFile(small.path() + "/filler", contents);
  QStringList refused;
  std::vector<std::pair<UndoManager*, QString>> failed;
  QObject listener;
  QObject::connect(&FileOperationManager::shared(), &FileOperationManager::undoStepRefused, &listener,
                   [&refused](const QString& why) { refused << why; });
  QObject::connect(&FileOperationManager::shared(), &FileOperationManager::undoStepFailed, &listener,
                   [&failed](UndoManager* manager, const QString& why) { failed.emplace_back(manager, why); });
  undo.undo();
  ASSERT_TRUE(waitUntil([&] { return !failed.empty(); }, 10000));
  EXPECT_EQ(refused, QStringList());
  EXPECT_EQ(failed.front().first, &undo);
  EXPECT_EQ(failed.front().second,
            "\u201Cbig.bin\u201D was not moved to \u201C" + small.path() + "\u201D: there isn't enough space.");
  EXPECT_EQ(readFile(dst + "/big.bin"), contents);
  EXPECT_EQ(leftoversIn(small.path()), QStringList());
  settle();
  EXPECT_EQ(failed.size(), 1u);
}

TEST_F(FileOperationManagerCopyTest, TwoRunsAreCancelledIndependentlyAndUndoneSeparately) {
  const QString fromA = makeFolder("fromA"), fromB = makeFolder("fromB");
  for (const char* name : {"a1.txt", "a2.txt", "a3.txt"}) writeFile(fromA + "/" + name, "A");
  for (const char* name : {"b1.txt", "b2.txt"}) writeFile(fromB + "/" + name, "B");
  writeFile(dst + "/a2.txt", "old");
  writeFile(dst + "/b1.txt", "old");

  UndoManager undo;  // both windows share one undo manager, as the main windows do
  RunRecord a, b;
  auto& manager = FileOperationManager::shared();
  follow(
      manager.startOperation(fileUrls(fromA, {"a1.txt", "a2.txt", "a3.txt"}), fileUrl(dst), OperationType::copy, &undo),
      &a, [&](const QString&) {
        a.handle->cancel();  // this window's Cancel, pressed while its question is up
        return Answer{Resolution::keepBoth, false};
      });
  follow(manager.startOperation(fileUrls(fromB, {"b1.txt", "b2.txt"}), fileUrl(dst), OperationType::copy, &undo), &b,
         [](const QString&) {
           return Answer{Resolution::keepBoth, false};
         });
  EXPECT_EQ(manager.progress(), b.handle);
  ASSERT_TRUE(waitUntil([&] { return a.finished && b.finished; }, 60000));

  EXPECT_TRUE(a.handle->isCancelled());
  EXPECT_FALSE(b.handle->isCancelled());
  EXPECT_EQ(a.asked, QStringList({"a2.txt"}));
  EXPECT_EQ(a.processedNames(), QStringList({"a1.txt"}));
  EXPECT_EQ(a.progress.back().first, "Cancelling operation...");
  EXPECT_EQ(b.asked, QStringList({"b1.txt"}));
  EXPECT_EQ(b.processedNames(), QStringList({"b1 2.txt", "b2.txt"}));
  EXPECT_EQ(treeOf(dst), QStringList({"a1.txt", "a2.txt", "b1 2.txt", "b1.txt", "b2.txt"}));

  // Each run is its own undo step: the later one first.
  settle();
  const QStringList afterFirstUndo[] = {{"a1.txt", "a2.txt", "b1.txt"}, {"a2.txt", "b1 2.txt", "b1.txt", "b2.txt"}};
  undo.undo();
  const QStringList once = treeOf(dst);
  EXPECT_TRUE(once == afterFirstUndo[0] || once == afterFirstUndo[1]) << once.join(",").toStdString();
  undo.undo();
  EXPECT_EQ(treeOf(dst), QStringList({"a2.txt", "b1.txt"}));
  EXPECT_FALSE(undo.canUndo());
}

TEST_F(FileOperationManagerCopyTest, AnItemThatVanishesDuringTheRunFailsAlone) {
  for (OperationType operation : {OperationType::copy, OperationType::move}) {
    const bool copy = operation == OperationType::copy;
    SCOPED_TRACE(copy ? "copy" : "move");
    const QString from = makeFolder(copy ? "v-copy" : "v-move");
    const QString to = makeFolder(copy ? "v-copy-to" : "v-move-to");
    for (const char* name : {"first.txt", "gone.txt", "last.txt"}) writeFile(from + "/" + name, "x");
    writeFile(to + "/first.txt", "old");
    const RunRecord r = runOperation(
        fileUrls(from, {"first.txt", "gone.txt", "last.txt"}), to, operation, nullptr, {{Resolution::keepBoth, false}},
        [&](const QString&) { QFile::remove(from + "/gone.txt"); });  // while the run waits for the answer
    EXPECT_EQ(r.processedNames(), QStringList({"first 2.txt", "last.txt"}));
    EXPECT_EQ(r.errorMessages(),
              QStringList({QString("\u201Cgone.txt\u201D couldn't be %1 because it no longer exists.")
                               .arg(copy ? "copied" : "moved")}));
  }
}

// The folder the items go to is gone (deleted while a pane still showed it): each item says so, and
// none is blamed for being gone itself or loses anything.
TEST_F(FileOperationManagerCopyTest, AMissingDestinationFolderIsNamedAsTheReason) {
  writeFile(src + "/a.txt", "a");
  writeFile(src + "/Folder/b.txt", "b");
  writeFile(src + "/plain", "not a folder");
  for (const QString& destination : {dst + "/gone", src + "/plain"}) {
    for (OperationType operation : {OperationType::copy, OperationType::move}) {
      const QString verb = operation == OperationType::copy ? "copied" : "moved";
      SCOPED_TRACE((destination + " " + verb).toStdString());
      const RunRecord r = runOperation(fileUrls(src, {"a.txt", "Folder"}), destination, operation);
      EXPECT_TRUE(r.processed.empty());
      EXPECT_EQ(r.errorMessages(),
                QStringList({QString("\u201Ca.txt\u201D couldn't be %1 because the destination folder no longer "
                                     "exists.")
                                 .arg(verb),
                             QString("\u201CFolder\u201D couldn't be %1 because the destination folder no longer "
                                     "exists.")
                                 .arg(verb)}));
      EXPECT_EQ(readFile(src + "/a.txt"), "a");
      EXPECT_EQ(readFile(src + "/Folder/b.txt"), "b");
    }
  }
}

TEST_F(FileOperationManagerCopyTest, UnusualNamesAreCopiedAndMovedWhole) {
  const QStringList names = {"with space.txt",       "quote\"d 'name'.txt", "new\nline.txt", "-leading-dash", "--",
                             "emoji \U0001F389.txt", "100% done.txt"};
  for (const QString& name : names) writeFile(src + "/" + name, name.toUtf8());
  // Inside a folder, names that are not UTF-8 at all.
  writeFile(src + "/Mixed/plain.txt", "plain");
  const QByteArray mixed = QFile::encodeName(src + "/Mixed/");
  for (const QByteArray& raw :
       {QByteArray("caf\xe9.txt"), QByteArray("\xff\xfe binary"), QByteArray("new\nline \xe9")}) {
    const int fd = ::open((mixed + raw).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, raw.constData(), static_cast<size_t>(raw.size())), raw.size());
    ::close(fd);
  }
  // A top-level name whose bytes its text cannot hold.
  const QByteArray rawTop = QFile::encodeName(src) + "/lat\xedn1.txt";
  ::close(::open(rawTop.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644));

  auto sources = fileUrls(src, names + QStringList({"Mixed"}));
  sources.push_back(fileUrl(QFile::decodeName(rawTop)));
  const RunRecord copied = runOperation(sources, dst, OperationType::copy);
  EXPECT_EQ(copied.processedNames(), names + QStringList({"Mixed"}));
  EXPECT_EQ(
      copied.errorMessages(),
      QStringList({QString("\u201C%1\u201D couldn't be copied because its name contains bytes that aren't valid text.")
                       .arg(QFile::decodeName("lat\xedn1.txt"))}));
  for (const QString& name : names) EXPECT_EQ(readFile(dst + "/" + name), name.toUtf8()) << name.toStdString();
  const QByteArray copiedMixed = QFile::encodeName(dst + "/Mixed/");
  for (const QByteArray& raw :
       {QByteArray("caf\xe9.txt"), QByteArray("\xff\xfe binary"), QByteArray("new\nline \xe9")}) {
    struct stat st {};
    ASSERT_EQ(::lstat((copiedMixed + raw).constData(), &st), 0) << raw.toStdString();
    EXPECT_EQ(st.st_size, raw.size());
  }

  const QString moved = makeFolder("moved");
  const RunRecord again = runOperation(fileUrls(dst, names + QStringList({"Mixed"})), moved, OperationType::move);
  EXPECT_TRUE(again.errors.empty());
  EXPECT_EQ(treeOf(dst), QStringList());
  expectSameTree(moved + "/Mixed", src + "/Mixed");
}

TEST_F(FileOperationManagerCopyTest, MovesAcrossVolumesCopyFirstAndUndoMovesBack) {
  TmpfsMount other("other-volume", "64m");
  KORVALE_REQUIRE_TMPFS(other);
  makeRichFolder(src, "Folder");
  writeFile(src + "/file.bin", QByteArray(1024 * 1024, 'f'));
  const QString reference = makeFolder("reference");
  ASSERT_EQ(run("cp", {"-a", "--", src + "/Folder", src + "/file.bin", reference}), 0);

  UndoManager undo;
  const RunRecord r = runOperation(fileUrls(src, {"Folder", "file.bin"}), other.path(), OperationType::move, &undo);
  EXPECT_TRUE(r.errors.empty()) << r.errorMessages().join("\n").toStdString();
  EXPECT_EQ(treeOf(src), QStringList());
  QStringList moved = treeOf(other.path());
  expectSameTree(reference, other.path());

  settle();
  undo.undo();  // back across the volumes: done in the background
  ASSERT_TRUE(waitUntil([&] { return treeOf(other.path()).isEmpty() && treeOf(src).size() == moved.size(); }, 30000));
  expectSameTree(reference, src);
}

TEST_F(FileOperationManagerCopyTest, ACancelledMoveAcrossVolumesKeepsTheSource) {
  TmpfsMount other("other-volume", "16m");
  KORVALE_REQUIRE_TMPFS(other);
  for (int i = 0; i < 8; ++i) writeFile(src + QString("/Folder/f%1.txt").arg(i), "data");
  const QStringList before = treeOf(src);
  std::atomic<int> steps{0};
  FileCopier::setStepHookForTesting([&steps] {
    if (++steps == 4) FileOperationManager::shared().progress()->cancel();
  });
  const RunRecord r = runOperation(fileUrls(src, {"Folder"}), other.path(), OperationType::move);
  EXPECT_TRUE(r.processed.empty());
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(treeOf(other.path()), QStringList());
  EXPECT_EQ(treeOf(src), before);
}

// A file that grows while it is moved to another volume: the move keeps every byte that was added,
// or leaves the source where it is and says so; it never removes a source whose copy lacks
// something. A plain copy copies to the end of the file as well.
TEST_F(FileOperationManagerCopyTest, AnItemThatChangesWhileItIsMovedLosesNothing) {
  TmpfsMount other("other-volume", "256m");
  ASSERT_TRUE(other.mounted()) << "this case needs a second file system and the right to mount one (root): "
                               << other.error().toStdString();
  const QByteArray start(48 * 1024 * 1024, 'a');  // a few blocks of the copy
  const QByteArray added = "appended while it was moved\n";
  enum class Writer { onceDuringItsCopy, allTheTime, newEntryInTheFolder };
  struct Case {
    const char* what;
    OperationType operation;
    QString item;     // what is moved
    QString growing;  // below src: the file that grows
    Writer writer;
    QString error;  // empty: done
  };
  const QList<Case> cases = {
      {"a file", OperationType::move, "log.txt", "log.txt", Writer::onceDuringItsCopy, {}},
      {"a file in a folder", OperationType::move, "Folder", "Folder/log.txt", Writer::onceDuringItsCopy, {}},
      {"a plain copy", OperationType::copy, "log.txt", "log.txt", Writer::onceDuringItsCopy, {}},
      {"a file written to all the time", OperationType::move, "log.txt", "log.txt", Writer::allTheTime,
       "\u201clog.txt\u201d changed while it was being moved; it was left in place."},
      {"a folder that gets a new file", OperationType::move, "Folder", "Folder/log.txt", Writer::newEntryInTheFolder,
       "\u201cFolder\u201d changed while it was being moved; it was left in place."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(src).removeRecursively();
    QDir(other.path()).removeRecursively();
    writeFile(src + "/Folder/a.txt", "small");
    writeFile(src + "/Folder/log.txt", start);
    writeFile(src + "/log.txt", start);
    const QString growing = src + u'/' + c.growing;
    const qint64 sizeBefore = QFileInfo(growing).size();
    std::atomic<int> appends{0};
    auto append = [&] {
      QFile file(growing);
      if (file.open(QIODevice::Append)) file.write(added);
      ++appends;
    };
    // The copy in progress of an entry below src, in the run's partial item.
    auto copyInProgress = [&](const QString& relative) {
      const QStringList partials =
          QDir(other.path()).entryList({".korvale_partial_*"}, QDir::Hidden | QDir::AllEntries | QDir::System);
      const QString inner = relative.section(u'/', 1);
      return partials.isEmpty() ? QString()
                                : other.path() + u'/' + partials[0] + (inner.isEmpty() ? QString() : u'/' + inner);
    };
    FileCopier::setStepHookForTesting([&] {
      const qint64 copiedSoFar = QFileInfo(copyInProgress(c.growing)).size();
      if (c.writer == Writer::allTheTime) {
        // After every block of every pass of the copy, while the copy is behind the file by more
        // than one append: each pass sees the file grow, and the copy still reaches the file's end
        // (an append after every block would keep the copy from ever reaching it).
        if (copiedSoFar + added.size() < QFileInfo(growing).size()) append();
        return;
      }
      // Once the growing file's copy has begun: its first block is in.
      if (appends > 0 || copiedSoFar == 0) return;
      if (c.writer == Writer::onceDuringItsCopy) {
        append();
      } else {
        writeFile(src + "/Folder/new.txt", "new");
        ++appends;
      }
    });
    const RunRecord r = runOperation(fileUrls(src, {c.item}), other.path(), c.operation);
    FileCopier::setStepHookForTesting({});
    ASSERT_GT(appends, 0);
    EXPECT_EQ(leftoversIn(other.path()), QStringList());
    const qint64 grown = sizeBefore + (c.writer == Writer::newEntryInTheFolder ? 0 : appends * added.size());
    if (c.error.isEmpty()) {
      EXPECT_EQ(r.errorMessages(), QStringList());
      // The copy holds everything, what was added included.
      const QByteArray copied = readFile(other.path() + u'/' + c.growing);
      EXPECT_EQ(copied.size(), grown);
      EXPECT_TRUE(copied.endsWith(added));
      EXPECT_EQ(QFileInfo::exists(growing), c.operation == OperationType::copy);
    } else {
      EXPECT_EQ(r.errorMessages(), QStringList{c.error});
      EXPECT_EQ(treeOf(other.path()), QStringList());
      // The source stays, with everything that was added.
      EXPECT_EQ(QFileInfo(growing).size(), grown);
      if (c.writer == Writer::newEntryInTheFolder) {
        EXPECT_TRUE(QFileInfo::exists(src + "/Folder/new.txt"));
      }
    }
  }
}

// A file rewritten in place while it is copied (same size, other bytes): the copy is never part old
// and part new. It is copied again and holds the file as it is at the end, or, when the file keeps
// changing, it fails with that reason and leaves nothing. Alone, or among the files of a big folder
// that several threads copy.
TEST_F(FileOperationManagerCopyTest, AFileRewrittenWhileItIsCopiedIsCopiedAgainOrFailsWithTheReason) {
  const qint64 size = 40 * 1024 * 1024;  // a few blocks of the copy
  struct Case {
    const char* what;
    QString item;       // what is copied
    QString rewritten;  // below src: the file rewritten
    bool everyStep;     // rewritten at every step of the copy, not once
    QString error;      // empty: done
  };
  const QList<Case> cases = {
      {"a file", "big.bin", "big.bin", false, {}},
      {"a file of a folder copied on several threads", "Folder", "Folder/big.bin", false, {}},
      {"a file rewritten at every step", "big.bin", "big.bin", true,
       "\u201Cbig.bin\u201D couldn't be copied because it changed while it was being copied."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(src).removeRecursively();
    QDir(dst).removeRecursively();
    QDir().mkpath(dst);
    for (int i = 0; i < 20; ++i) writeFile(src + QString("/Folder/f%1.txt").arg(i), QByteArray(i, 'f'));
    writeFile(src + "/Folder/big.bin", QByteArray(size, 'a'));
    writeFile(src + "/big.bin", QByteArray(size, 'a'));
    const QString rewritten = src + u'/' + c.rewritten;
    std::atomic<int> rewrites{0};
    // Each rewrite in a later tick of the clock that stamps files than the write before, as an
    // editor's save comes long after the copy began: a change the copier can see. Once: the whole
    // file; at every step: its first bytes, with other bytes each time.
    const auto rewrite = [&](int n) {
      struct stat st {};
      ASSERT_EQ(::stat(QFile::encodeName(rewritten).constData(), &st), 0);
      for (timespec now{};
           ::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 &&
           (now.tv_sec < st.st_ctim.tv_sec || (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec <= st.st_ctim.tv_nsec));)
        QThread::msleep(1);
      QFile file(rewritten);
      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
      file.write(c.everyStep ? QByteArray(4096, char('c' + n % 2)) : QByteArray(size, 'b'));
    };
    FileCopier::setStepHookForTesting([&] {
      // Once the file's copy has begun: its first block is in the run's partial item. Several
      // threads may step at once: one of them rewrites.
      const QStringList partials =
          QDir(dst).entryList({".korvale_partial_*"}, QDir::Hidden | QDir::AllEntries | QDir::System);
      const QString inner = c.rewritten.section(u'/', 1);
      if (partials.isEmpty() ||
          QFileInfo(dst + u'/' + partials[0] + (inner.isEmpty() ? QString() : u'/' + inner)).size() == 0)
        return;
      int done = 0;
      if (c.everyStep)
        rewrite(rewrites++);
      else if (rewrites.compare_exchange_strong(done, 1))
        rewrite(0);
    });
    const RunRecord r = runOperation(fileUrls(src, {c.item}), dst, OperationType::copy);
    FileCopier::setStepHookForTesting({});
    ASSERT_GT(rewrites, 0);
    EXPECT_EQ(leftoversIn(dst), QStringList());
    if (c.error.isEmpty()) {
      EXPECT_EQ(r.errorMessages(), QStringList());
      const QByteArray copied = readFile(dst + u'/' + c.rewritten);
      // Alone, the file is rewritten by its own copying thread in the middle of its copy. Among
      // files copied on several threads, another file's thread may rewrite it only once its copy
      // is done: then the copy is the file as it was before, whole. Never part of each.
      const bool asRewritten = copied == QByteArray(size, 'b');
      const bool asBefore = c.item == "Folder" && copied == QByteArray(size, 'a');
      EXPECT_TRUE(asRewritten || asBefore) << "the copy holds part of each version";
      if (c.item == "Folder") {
        EXPECT_EQ(treeOf(dst + "/Folder"), treeOf(src + "/Folder"));
      }
    } else {
      EXPECT_EQ(r.errorMessages(), QStringList{c.error});
      EXPECT_EQ(treeOf(dst), QStringList());
    }
    EXPECT_EQ(readFile(rewritten).size(), size);  // the source stays as it was last written
  }
}

// Files that are hard links of each other stay one file in the copy, within the folder copied and
// across the items of one run, as cp -a keeps them; on a move to another volume too.
TEST_F(FileOperationManagerCopyTest, HardLinksStayLinksWithinOneRunAsCpKeepsThem) {
  TmpfsMount other("other-volume", "16m");
  ASSERT_TRUE(other.mounted()) << "this case needs a second file system and the right to mount one (root): "
                               << other.error().toStdString();
  const QStringList names = {"A/a.txt", "A/sub/b.txt", "A/c.txt", "x.txt", "y.txt"};
  // The inode of each name, numbered in order of first appearance: equal numbers are one file.
  auto groups = [&names](const QString& root) {
    QList<ino_t> seen;
    QList<int> numbers;
    for (const QString& name : names) {
      struct stat st {};
      if (::lstat(QFile::encodeName(root + "/" + name).constData(), &st) != 0) return QList<int>{-1};
      if (!seen.contains(st.st_ino)) seen << st.st_ino;
      numbers << int(seen.indexOf(st.st_ino));
    }
    return numbers;
  };
  auto makeSources = [&] {
    QDir(src).removeRecursively();
    writeFile(src + "/A/a.txt", "linked");
    QDir().mkpath(src + "/A/sub");
    ASSERT_EQ(::link(QFile::encodeName(src + "/A/a.txt"), QFile::encodeName(src + "/A/sub/b.txt")), 0);
    ASSERT_EQ(::link(QFile::encodeName(src + "/A/a.txt"), QFile::encodeName(src + "/x.txt")), 0);
    writeFile(src + "/A/c.txt", "alone");
    writeFile(src + "/y.txt", "alone too");
  };
  makeSources();
  const QString reference = makeFolder("reference");
  ASSERT_EQ(run("cp", {"-a", "--", src + "/A", src + "/x.txt", src + "/y.txt", reference}), 0);
  const QList<int> expected = groups(reference);
  ASSERT_EQ(expected, (QList<int>{0, 0, 1, 0, 2}));

  for (const auto& [operation, destination] :
       {std::pair{OperationType::copy, dst}, std::pair{OperationType::move, other.path()}}) {
    SCOPED_TRACE(operation == OperationType::copy ? "copy" : "move to another volume");
    makeSources();
    QDir(destination).removeRecursively();
    QDir().mkpath(destination);
    const RunRecord r = runOperation(fileUrls(src, {"A", "x.txt", "y.txt"}), destination, operation);
    EXPECT_EQ(r.errorMessages(), QStringList());
    EXPECT_EQ(groups(destination), expected);
    EXPECT_EQ(readFile(destination + "/x.txt"), "linked");
  }
}

// The files of a big folder are copied by several threads at once: the copy keeps every guarantee
// of a copy made one file after the other (modes, times, attributes, hard links among the files,
// the whole item or nothing), a failing file names itself, and a cancel leaves nothing.
TEST_F(FileOperationManagerCopyTest, TheFilesOfABigFolderAreCopiedTogetherAndKeepEveryGuarantee) {
  makeRichFolder(src, "Many");
  for (int i = 0; i < 40; ++i) {
    const QString file = src + QString("/Many/f%1.txt").arg(i, 2, 10, QChar('0'));
    writeFile(file, QByteArray(i * 97, char('a' + i % 26)));
    ::chmod(QFile::encodeName(file).constData(), i % 3 ? 0640 : 0755);
    setTimes(file, 1000000000 + i, 1000 * i);
  }
  ::setxattr(QFile::encodeName(src + "/Many/f07.txt").constData(), "user.xdg.tags", "Blue", 4, 0);
  ASSERT_EQ(::link(QFile::encodeName(src + "/Many/f05.txt"), QFile::encodeName(src + "/Many/twin.txt")), 0);
  setTimes(src + "/Many", 1300000000, 42);
  std::optional<CopyingThreads> threads(std::in_place);

  const RunRecord copied = runOperation(fileUrls(src, {"Many"}), dst, OperationType::copy);
  EXPECT_EQ(copied.errorMessages(), QStringList());
  expectSameTree(src, dst);
  char tags[16] = {};
  EXPECT_EQ(::getxattr(QFile::encodeName(dst + "/Many/f07.txt").constData(), "user.xdg.tags", tags, sizeof tags), 4);
  struct stat twin {
  }, five{};
  ASSERT_EQ(::stat(QFile::encodeName(dst + "/Many/twin.txt").constData(), &twin), 0);
  ASSERT_EQ(::stat(QFile::encodeName(dst + "/Many/f05.txt").constData(), &five), 0);
  EXPECT_EQ(twin.st_ino, five.st_ino);
  if (QThread::idealThreadCount() > 1) {
    EXPECT_GT(threads->count(), 1u);
  }
  threads.reset();

  // A file system with room for fewer files than the folder holds: one of them fails, the copy
  // says which, and nothing of it is left.
  TmpfsMount few("few-inodes", "1m,nr_inodes=24");
  KORVALE_REQUIRE_TMPFS(few);
  const RunRecord failed = runOperation(fileUrls(src, {"Many"}), few.path(), OperationType::copy);
  ASSERT_EQ(failed.errorMessages().size(), 1);
  const QString message = failed.errorMessages()[0];
  EXPECT_TRUE(message.startsWith(QString("\u201CMany\u201D couldn't be copied because there isn't enough space. "
                                         "The problem is with \u201CMany/")) &&
              message.endsWith(".txt\u201D."))
      << message.toStdString();
  EXPECT_EQ(treeOf(few.path()), QStringList());

  std::atomic<int> steps{0};
  FileCopier::setStepHookForTesting([&steps] {
    if (++steps == 10) FileOperationManager::shared().progress()->cancel();
  });
  const QString again = makeFolder("cancelled");
  const RunRecord cancelled = runOperation(fileUrls(src, {"Many"}), again, OperationType::copy);
  EXPECT_EQ(cancelled.errorMessages(), QStringList());
  EXPECT_TRUE(cancelled.processed.empty());
  EXPECT_EQ(treeOf(again), QStringList());
}

class TransferQueueInstalled : public FileOperationManagerCopyTest {
 protected:
  void SetUp() override {
    FileOperationManagerCopyTest::SetUp();
    TransferManager::resetSharedForTesting();
    TransferManager::installAsTransferQueueService();
  }
  void TearDown() override {
    TransferQueueService::install(nullptr);
    FileOperationManagerCopyTest::TearDown();
  }
};

TEST_F(TransferQueueInstalled, CloudDestinationsAndSourcesGoToTheQueueOrAreRefused) {
  writeFile(src + "/upload.txt", "12345");
  writeFile(dst + "/id7|fromcloud.txt", "local copy");
  const Url gdriveFolder = Url::parse("gdrive://AccountA/Projects/folder42|Work");
  const Url cloudFile = Url::parse("dropbox://AccountB/Docs/id9|report.pdf");

  // A move into a cloud folder queues an upload and leaves the file where it is.
  const RunRecord up = runOperation(fileUrls(src, {"upload.txt"}), gdriveFolder, OperationType::move);
  EXPECT_TRUE(up.errors.empty());
  ASSERT_EQ(up.processed.size(), 1u);
  EXPECT_EQ(up.processed[0], gdriveFolder.appendingPathComponent("upload.txt"));
  EXPECT_EQ(readFile(src + "/upload.txt"), "12345");

  // A cloud item into another cloud is a queued cloud-to-cloud copy.
  const RunRecord across = runOperation({cloudFile}, gdriveFolder, OperationType::copy);
  EXPECT_TRUE(across.errors.empty());
  EXPECT_EQ(across.processed.size(), 1u);

  // A cloud item into a local folder is refused, after the question about the taken name, and
  // even "Replace" leaves the local item alone.
  const RunRecord down = runOperation({Url::parse("gdrive://AccountA/x/id7|fromcloud.txt")}, dst, OperationType::copy,
                                      nullptr, {{Resolution::replace, false}});
  EXPECT_EQ(down.asked, QStringList({"id7|fromcloud.txt"}));
  ASSERT_EQ(down.errors.size(), 1u);
  EXPECT_EQ(down.errors[0].domain, "CloudCopy");
  EXPECT_EQ(down.errors[0].code, -1);
  EXPECT_EQ(down.errors[0].message, "To download a cloud file, double-click it or use drag & drop to a local folder.");
  EXPECT_EQ(readFile(dst + "/id7|fromcloud.txt"), "local copy");

  const auto& tasks = TransferManager::shared().tasks();
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0].type, TransferType::upload);
  EXPECT_EQ(tasks[0].fileName, "upload.txt");
  EXPECT_EQ(tasks[0].localURL, fileUrl(src + "/upload.txt"));
  EXPECT_EQ(tasks[0].providerRawValue, "gdrive");
  EXPECT_EQ(tasks[0].remoteID, "folder42");
  EXPECT_EQ(tasks[0].accountID, "AccountA");
  EXPECT_EQ(tasks[0].totalSize, 5);
  EXPECT_EQ(tasks[1].type, TransferType::cloudCopy);
  EXPECT_EQ(tasks[1].sourceRemoteID, "id9");
  EXPECT_EQ(tasks[1].sourceProviderRawValue, "dropbox");
  EXPECT_EQ(tasks[1].sourceAccountID, "AccountB");
  EXPECT_EQ(tasks[1].remoteID, "folder42");
}

TEST_F(TransferQueueInstalled, ATaskTheQueueRefusesIsAnErrorNotADoneItem) {
  for (int i = 0; i < TransferManager::maximumTaskCount - 1; ++i)
    ASSERT_TRUE(TransferManager::shared().enqueue(fileUrl(QString("/tmp/f%1").arg(i)), TransferType::upload,
                                                  std::nullopt, "root", CloudProvider::oneDrive, "acc", 1));
  writeFile(src + "/fits.txt", "a");
  writeFile(src + "/refused.txt", "b");
  const Url folder = Url::parse("onedrive://acc/root");
  const RunRecord r = runOperation(fileUrls(src, {"fits.txt", "refused.txt"}), folder, OperationType::copy);
  EXPECT_EQ(r.processedNames(), QStringList({"fits.txt"}));
  EXPECT_EQ(r.errorMessages(),
            QStringList({"\u201Crefused.txt\u201D couldn't be queued for upload because the transfer "
                         "queue is full. Try again when some transfers have finished."}));
  const RunRecord across = runOperation({Url::parse("dropbox://B/x/id1|cloud.txt")}, folder, OperationType::copy);
  EXPECT_TRUE(across.processed.empty());
  ASSERT_EQ(across.errors.size(), 1u);
  EXPECT_TRUE(across.errors[0].message.contains("couldn't be queued for copying because the transfer queue is full"));

  TransferQueueService::install(nullptr);
  const RunRecord none = runOperation(fileUrls(src, {"refused.txt"}), folder, OperationType::copy);
  EXPECT_TRUE(none.processed.empty());
  EXPECT_EQ(none.errorMessages(), QStringList({"\u201Crefused.txt\u201D couldn't be queued for upload because the "
                                               "transfer queue isn't available."}));
}

// Runs that fail half-way, copy and move (a move to another volume: copy, then remove the source).
// Whatever fails, nothing of the user's is lost: each item is either whole at the target (and, when
// moved, gone from the source) or untouched at the source, and no half item carries a final name.
TEST_F(FileOperationManagerCopyTest, WhatIsLeftWhenARunFailsHalfWay) {
  enum class Fault { readOnly, full, vanishes };
  struct Case {
    const char* title;
    Fault fault;
    QStringList processed;
    QString failure;  // why the folder fails, after "couldn't be copied / moved because "
  } cases[] = {
      {"the target volume becomes read-only", Fault::readOnly, {"first.txt"}, "the volume is read-only"},
      {"the disk is full", Fault::full, {"first.txt", "last.txt"}, "there isn't enough space"},
      {"an item vanishes", Fault::vanishes, {"first.txt", "last.txt"}, "it no longer exists"},
  };
  int row = 0;
  for (const Case& c : cases) {
    for (OperationType operation : {OperationType::copy, OperationType::move}) {
      const bool copy = operation == OperationType::copy;
      SCOPED_TRACE(std::string(c.title) + (copy ? " / copy" : " / move"));
      TmpfsMount volume(QString("fault-%1").arg(row), c.fault == Fault::full ? "1m" : "8m");
      KORVALE_REQUIRE_TMPFS(volume);
      const QString from = makeFolder(QString("fault-src-%1").arg(row++));
      const QString to = volume.path();
      writeFile(from + "/first.txt", "first");
      writeFile(from + "/Folder/a.bin", QByteArray(64 * 1024, 'a'));
      writeFile(from + "/Folder/b.bin", QByteArray(c.fault == Fault::full ? 2 * 1024 * 1024 : 64 * 1024, 'b'));
      writeFile(from + "/Folder/c.bin", QByteArray(64 * 1024, 'c'));
      writeFile(from + "/last.txt", "last");
      const QStringList before = treeOf(from);

      std::atomic<bool> done{false};
      QString vanished;  // written on the copying thread, read once the run has ended
      FileCopier::setStepHookForTesting([&] {
        if (done || !QFileInfo::exists(to + "/first.txt")) return;
        if (c.fault == Fault::readOnly) {
          // Refused while a file there is open for writing: the next step tries again.
          done = ::mount(nullptr, QFile::encodeName(to).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
        } else if (c.fault == Fault::vanishes) {
          // Inside the folder's copy: a file of it that has not arrived yet goes.
          for (const QString& partial : QDir(to).entryList({".korvale_*"}, QDir::AllEntries | QDir::Hidden)) {
            for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
              if (done || QFileInfo::exists(to + "/" + partial + "/" + name)) continue;
              if (QFile::remove(from + "/Folder/" + name)) {
                vanished = QString("Folder/") + name;
                done = true;
              }
            }
          }
        }
      });
      const RunRecord r = runOperation(fileUrls(from, {"first.txt", "Folder", "last.txt"}), to, operation);
      FileCopier::setStepHookForTesting({});

      EXPECT_EQ(r.processedNames(), c.processed);
      const QString verb = copy ? "copied" : "moved";
      const QStringList errors = r.errorMessages();
      ASSERT_EQ(errors.size(), c.fault == Fault::readOnly ? 2 : 1) << errors.join('\n').toStdString();
      // The file of the folder where it happened is named.
      EXPECT_TRUE(QRegularExpression("^\u201CFolder\u201D couldn't be " + verb + " because " +
                                     QRegularExpression::escape(c.failure) +
                                     "\\. The problem is with \u201CFolder/[abc]\\.bin\u201D\\.$")
                      .match(errors[0])
                      .hasMatch())
          << errors[0].toStdString();
      if (c.fault == Fault::vanishes) {
        EXPECT_TRUE(errors[0].endsWith("\u201C" + vanished + "\u201D.")) << errors[0].toStdString();
      }
      if (c.fault == Fault::readOnly) {
        EXPECT_EQ(errors[1], "\u201Clast.txt\u201D couldn't be " + verb + " because the volume is read-only.");
      }

      // Under final names the target holds exactly the items that were done, each whole.
      QStringList finalNames;
      for (const QString& name : treeOf(to))
        if (!name.contains(QLatin1String(".korvale_"))) finalNames << name;
      EXPECT_EQ(finalNames, c.processed);
      EXPECT_EQ(readFile(to + "/first.txt"), "first");
      if (c.processed.contains("last.txt")) {
        EXPECT_EQ(readFile(to + "/last.txt"), "last");
      }
      // A partial item that a read-only volume keeps is hidden and marked as ours.
      if (c.fault != Fault::readOnly) {
        EXPECT_EQ(leftoversIn(to), QStringList());
      }
      EXPECT_EQ(leftoversIn(from), QStringList());

      // The source: what was copied stays; what was moved is gone; the failed folder is whole
      // (but for the file the test itself removed).
      QStringList expectedSource = before;
      if (c.fault == Fault::vanishes) expectedSource.removeAll(vanished);
      if (!copy)
        for (const QString& name : c.processed) expectedSource.removeAll(name);
      EXPECT_EQ(treeOf(from), expectedSource);
      if (c.fault != Fault::full) {
        for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
          if (vanished != QString("Folder/") + name) {
            EXPECT_EQ(readFile(from + "/Folder/" + name), QByteArray(64 * 1024, name[0])) << name;
          }
        }
      }
    }
  }
}

// Disk usage in bytes, as du counts it.
qint64 diskUsage(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : -1;
}

// Holes are copied as holes, as cp -a keeps them: a 1 GB disk image with a few blocks of data takes
// a few blocks, also when it moves to another volume; the data around the holes arrives intact.
TEST_F(FileOperationManagerCopyTest, SparseFilesKeepTheirHoles) {
  constexpr qint64 kGigabyte = 1024LL * 1024 * 1024;
  struct Case {
    const char* name;
    std::vector<qint64> dataAt;  // 64 KB of data at each offset
    qint64 size;
  } cases[] = {
      {"data at the start, the middle and the end", {0, kGigabyte / 2, kGigabyte - 65536}, kGigabyte},
      {"nothing but a hole", {}, kGigabyte},
      {"a hole at the end", {4096 * 3}, kGigabyte},
  };
  const QByteArray block(65536, 'd');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString folder = makeFolder(QString("sparse-%1").arg(c.dataAt.size()) + (c.dataAt.empty() ? "" : "x"));
    const QString image = folder + "/disk.img";
    {
      QFile file(image);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      for (qint64 at : c.dataAt) {
        ASSERT_TRUE(file.seek(at));
        ASSERT_EQ(file.write(block), block.size());
      }
      ASSERT_TRUE(file.resize(c.size));
    }
    ASSERT_LT(diskUsage(image), 4 * 1024 * 1024) << "this file system keeps no holes";
    const QString byCp = makeFolder(QString("by-cp-%1").arg(c.dataAt.size()));
    ASSERT_EQ(run("cp", {"-a", image, byCp}), 0);

    const QString to = makeFolder(QString("korvale-%1").arg(c.dataAt.size()));
    const RunRecord r = runOperation({fileUrl(image)}, to, OperationType::copy);
    ASSERT_EQ(r.errorMessages(), QStringList());
    const QString copy = to + "/disk.img";
    EXPECT_EQ(QFileInfo(copy).size(), c.size);
    EXPECT_LE(diskUsage(copy), diskUsage(byCp + "/disk.img") + 65536);
    EXPECT_LT(diskUsage(copy), 4 * 1024 * 1024);
    // The data where it was, zeros around it (reading all of the holes would take seconds).
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    for (qint64 at : c.dataAt) {
      ASSERT_TRUE(file.seek(at));
      EXPECT_EQ(file.read(block.size()), block) << at;
      EXPECT_EQ(file.read(4096), QByteArray(at + block.size() < c.size ? 4096 : 0, '\0')) << at;
    }
    ASSERT_TRUE(file.seek(c.size / 4));
    EXPECT_EQ(file.read(4096), QByteArray(4096, '\0'));
    file.close();
    ::unlink(QFile::encodeName(copy).constData());
  }
}

TEST_F(FileOperationManagerCopyTest, SparseFilesKeepTheirHolesWhenMovedToAnotherVolume) {
  TmpfsMount other("other-volume", "64m");
  KORVALE_REQUIRE_TMPFS(other);
  const QString image = src + "/disk.img";
  {
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("head");
    ASSERT_TRUE(file.seek(512LL * 1024 * 1024));
    file.write("middle");
    ASSERT_TRUE(file.resize(1024LL * 1024 * 1024));  // far more than the volume holds
  }
  const RunRecord r = runOperation({fileUrl(image)}, other.path(), OperationType::move);
  ASSERT_EQ(r.errorMessages(), QStringList());
  const QString moved = other.path() + "/disk.img";
  EXPECT_FALSE(QFileInfo::exists(image));
  EXPECT_EQ(QFileInfo(moved).size(), 1024LL * 1024 * 1024);
  EXPECT_LT(diskUsage(moved), 1024 * 1024);
  QFile file(moved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.read(4), "head");
  ASSERT_TRUE(file.seek(512LL * 1024 * 1024 - 2));
  EXPECT_EQ(file.read(8), QByteArray("\0\0middle", 8));
}

// Run as 'nobody' by OwnerAndGroupAreKeptWhereTheProcessMay: the owner of root's files cannot be
// kept, so their set-id bits go; a file of one's own keeps them.
void probeOwnershipAsUnprivilegedUser(const QString& root) {
  ASSERT_NE(::geteuid(), 0u);
  const RunRecord r =
      runOperation(fileUrls(root + "/ids", {"setuid-root", "setgid-root"}), root + "/mine", OperationType::copy);
  EXPECT_EQ(r.errorMessages(), QStringList());
  writeFile(root + "/mine/own-setuid", "own");
  QDir().mkpath(root + "/mine/copies");
  ASSERT_EQ(::chmod(QFile::encodeName(root + "/mine/own-setuid").constData(), 04750), 0);
  const RunRecord own = runOperation({fileUrl(root + "/mine/own-setuid")}, root + "/mine/copies", OperationType::copy);
  EXPECT_EQ(own.errorMessages(), QStringList());
}

mode_t modeOf(const QString& path) {
  struct stat st {};
  ::lstat(QFile::encodeName(path).constData(), &st);
  return st.st_mode & 07777;
}

// As root the copy keeps owner, group and set-id bits, as cp -a does; an ordinary user's copy of
// someone else's set-id file is an ordinary file of that user.
TEST_F(FileOperationManagerCopyTest, OwnerAndGroupAreKeptWhereTheProcessMay) {
  const QString probeRoot = qEnvironmentVariable("KORVALE_OWNER_PROBE_ROOT");
  if (!probeRoot.isEmpty()) {
    probeOwnershipAsUnprivilegedUser(probeRoot);
    return;
  }
  if (::geteuid() != 0) GTEST_SKIP() << "Needs root to own files of another user.";
  QTemporaryDir base(QDir::tempPath() + "/korvale-owners-XXXXXX");
  ASSERT_TRUE(base.isValid()) << base.errorString().toStdString();  // else the paths below start at "/"
  const QString root = base.path();
  ::chmod(QFile::encodeName(root).constData(), 0755);

  // Root copies files of 'nobody'.
  writeFile(root + "/theirs/Tools/tool", "#!/bin/sh\n");
  writeFile(root + "/theirs/Tools/plain.txt", "plain");
  ASSERT_TRUE(QFile::link("tool", root + "/theirs/Tools/link"));
  ASSERT_EQ(run("chown", {"-hR", "nobody:nogroup", root + "/theirs"}), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(root + "/theirs/Tools/tool").constData(), 06755), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(root + "/theirs/Tools").constData(), 02775), 0);
  const RunRecord r = runOperation({fileUrl(root + "/theirs/Tools")}, makeFolder("owners"), OperationType::copy);
  ASSERT_EQ(r.errorMessages(), QStringList());
  const QString copy = privateHome() + "/owners/Tools";
  for (const QString& name : {QString(), QString("/tool"), QString("/plain.txt"), QString("/link")}) {
    SCOPED_TRACE(name.toStdString());
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(copy + name).constData(), &st), 0);
    EXPECT_EQ(QString::fromLatin1(::getpwuid(st.st_uid)->pw_name), "nobody");
    EXPECT_EQ(QString::fromLatin1(::getgrgid(st.st_gid)->gr_name), "nogroup");
  }
  EXPECT_EQ(modeOf(copy + "/tool"), 06755u);
  EXPECT_EQ(modeOf(copy), 02775u);

  // 'nobody' copies root's set-id files, and a set-id file of its own.
  writeFile(root + "/ids/setuid-root", "u");
  writeFile(root + "/ids/setgid-root", "g");
  ASSERT_EQ(::chmod(QFile::encodeName(root + "/ids/setuid-root").constData(), 04755), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(root + "/ids/setgid-root").constData(), 02755), 0);
  QDir().mkpath(root + "/mine");
  ASSERT_EQ(run("chown", {"nobody:nogroup", root + "/mine"}), 0);
  qputenv("KORVALE_OWNER_PROBE_ROOT", root.toUtf8());
  QByteArray output;
  const int code =
      run("setpriv",
          {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", QCoreApplication::applicationFilePath(),
           "--gtest_filter=FileOperationManagerCopyTest.OwnerAndGroupAreKeptWhereTheProcessMay"},
          &output);
  qunsetenv("KORVALE_OWNER_PROBE_ROOT");
  EXPECT_EQ(code, 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
  EXPECT_EQ(modeOf(root + "/mine/setuid-root"), 0755u);
  EXPECT_EQ(modeOf(root + "/mine/setgid-root"), 0755u);
  EXPECT_EQ(modeOf(root + "/mine/copies/own-setuid"), 04750u);
  EXPECT_EQ(modeOf(root + "/ids/setuid-root"), 04755u);
}

// Run as the unprivileged user 'nobody' by the test of the same name (root reads everything).
void probeAsUnprivilegedUser(const QString& root) {
  ASSERT_NE(::geteuid(), 0u);
  const RunRecord copied = runOperation(fileUrls(root + "/src", {"readable.txt", "secret.txt", "Folder"}),
                                        root + "/dst", OperationType::copy, nullptr, {{Resolution::replace, false}});
  EXPECT_EQ(copied.asked, QStringList({"secret.txt"}));
  EXPECT_EQ(copied.processedNames(), QStringList({"readable.txt"}));
  EXPECT_EQ(copied.errorMessages(),
            QStringList({"\u201Csecret.txt\u201D couldn't be copied because you don't have permission.",
                         "\u201CFolder\u201D couldn't be copied because you don't have permission. The problem is with "
                         "\u201CFolder/locked.txt\u201D."}));
  EXPECT_EQ(readFile(root + "/dst/secret.txt"), "old");
  EXPECT_EQ(treeOf(root + "/dst"), QStringList({"readable.txt", "secret.txt"}));

  const RunRecord trashed = runTrash({fileUrl(root + "/ro/stuck.txt"), fileUrl(root + "/dst/readable.txt")});
  EXPECT_EQ(trashed.processed.size(), 1u);
  EXPECT_EQ(trashed.errorMessages(),
            QStringList({"\u201Cstuck.txt\u201D couldn't be moved to the Trash because you don't have permission."}));

  const RunRecord moved = runOperation({fileUrl(root + "/ro/stuck.txt")}, root + "/dst", OperationType::move);
  EXPECT_EQ(moved.errorMessages(),
            QStringList({"\u201Cstuck.txt\u201D couldn't be moved because you don't have permission."}));
  EXPECT_EQ(readFile(root + "/ro/stuck.txt"), "stuck");
}

TEST_F(FileOperationManagerCopyTest, PermissionFailuresHitOnlyTheirItemsForAnUnprivilegedUser) {
  const QString probeRoot = qEnvironmentVariable("KORVALE_PROBE_ROOT");
  if (!probeRoot.isEmpty()) {
    probeAsUnprivilegedUser(probeRoot);
    return;
  }
  if (::geteuid() != 0) GTEST_SKIP() << "Needs root to hand the test files to the unprivileged user 'nobody'.";
  QTemporaryDir base(QDir::tempPath() + "/korvale-unprivileged-XXXXXX");
  ASSERT_TRUE(base.isValid()) << base.errorString().toStdString();  // else the paths below start at "/"
  const QString root = base.path();
  writeFile(root + "/src/readable.txt", "fresh");
  writeFile(root + "/src/secret.txt", "secret");
  writeFile(root + "/src/Folder/a.txt", "a");
  writeFile(root + "/src/Folder/locked.txt", "locked");
  writeFile(root + "/dst/secret.txt", "old");
  writeFile(root + "/ro/stuck.txt", "stuck");
  ASSERT_EQ(run("chown", {"-R", "nobody:nogroup", root}), 0);
  for (const char* path : {"/src/secret.txt", "/src/Folder/locked.txt"})
    ::chmod(QFile::encodeName(root + path).constData(), 0);
  ::chmod(QFile::encodeName(root + "/ro").constData(), 0555);
  ::chmod(QFile::encodeName(root).constData(), 0755);

  qputenv("KORVALE_PROBE_ROOT", root.toUtf8());
  QByteArray output;
  const int code =
      run("setpriv",
          {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", QCoreApplication::applicationFilePath(),
           "--gtest_filter=FileOperationManagerCopyTest."
           "PermissionFailuresHitOnlyTheirItemsForAnUnprivilegedUser"},
          &output);
  qunsetenv("KORVALE_PROBE_ROOT");
  EXPECT_EQ(code, 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
  // What root sees afterwards: nothing of the user's was lost.
  EXPECT_EQ(readFile(root + "/src/secret.txt"), "secret");
  EXPECT_EQ(readFile(root + "/src/Folder/locked.txt"), "locked");
  EXPECT_EQ(readFile(root + "/dst/secret.txt"), "old");
  EXPECT_EQ(leftoversIn(root), QStringList());
}

}  // namespace
