/*
 * Drives the folder sync engine over two real folders in a temporary directory and checks the
 * plan, the entry statuses and the files left on disk. The usual path is to write files, make a
 * profile, scan to a preview, run to the end and compare the trees. Some tests alter the disk
 * between scan and run; others hold a copy in progress and cancel, delete or start something
 * meanwhile. Rows come in order of relative path, so many checks address an entry by its index.
 * The profile store and the record of running profiles outlive a single engine.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "SyncTestSupport.h"
#include "files/operations/FileCopier.h"
#include "platform/TempFolder.h"
#include "support/CopyingThreads.h"
#include "sync/FolderSyncProfileStore.h"
#include "sync/SyncEntryListModel.h"

using namespace korvale;
using namespace korvale::test;
using namespace Qt::StringLiterals;

namespace {

// Each test gets a fixture object of its own, and so a fresh pair of folders below its own
// temporary directory. The roots do not exist until profile() or a first written file makes them.
class FolderSyncEngineTest : public ::testing::Test {
 protected:
  // Runs also when a fatal assertion ended the test body early, so a hold on copies does not carry
  // over into the next test.
  void TearDown() override { HeldCopies::uninstall(); }
  // With no argument this gives the root with a slash at its end, so a relative path can be
  // appended as it is: left("a.txt") is "<dir>/left/a.txt".
  QString left(const QString& relative = {}) const { return dir.path() + u"/left/"_s + relative; }
  QString right(const QString& relative = {}) const { return dir.path() + u"/right/"_s + relative; }
  // Makes both roots as a side effect, because a side that a test leaves unwritten must still be
  // there to be scanned. A test that wants a root missing has to point the endpoint elsewhere or
  // remove the folder after this call.
  FolderSyncProfile profile(SyncMode mode = SyncMode::synchronize) const {
    QDir().mkpath(left());
    QDir().mkpath(right());
    return syncProfile(SyncEndpoint::local(dir.path() + u"/left"_s), SyncEndpoint::local(dir.path() + u"/right"_s),
                       mode);
  }
  // Deletes the folder and all it holds when the fixture is destroyed, so the tests need no
  // cleanup of their own.
  QTemporaryDir dir;
};

}  // namespace

// The first run has to bring both sides to a state that the second scan takes as equal. That holds
// only if the copies keep what the scan compares, which is why the modification time is checked as
// well as the contents.
TEST_F(FolderSyncEngineTest, ATwoWaySyncCopiesBothWaysAndTheNextScanFindsNothingToDo) {
  writeFile(left(u"docs/a.txt"_s), "aaa");
  writeFile(left(u"c.txt"_s), "c");
  writeFile(right(u"d.txt"_s), "dddd");
  // The target is stored as the relative text "c.txt", so the link means the file next to it,
  // wherever the link itself lies.
  QFile::link(u"c.txt"_s, left(u"link"_s));
  FolderSyncEngine engine(profile());
  ASSERT_TRUE(scanToPreview(engine));
  EXPECT_EQ(actionsOf(engine),
            (QStringList{u"c.txt copyLeftToRight"_s, u"d.txt copyRightToLeft"_s, u"docs copyLeftToRight"_s,
                         u"docs/a.txt copyLeftToRight"_s, u"link copyLeftToRight"_s}));
  ASSERT_TRUE(runToEnd(engine));
  EXPECT_EQ(statusesOf(engine), (QStringList{u"c.txt completed"_s, u"d.txt completed"_s, u"docs completed"_s,
                                             u"docs/a.txt completed"_s, u"link completed"_s}));
  EXPECT_EQ(engine.progress(), 1.0);
  EXPECT_EQ(readFile(right(u"docs/a.txt"_s)), "aaa");
  EXPECT_EQ(readFile(left(u"d.txt"_s)), "dddd");
  // symLinkTarget() resolves the relative target against the link's own folder. A copy that had
  // stored an absolute path would still point to the left side here.
  EXPECT_EQ(QFileInfo(right(u"link"_s)).symLinkTarget(), right(u"c.txt"_s));  // a link stays a link
  // The kept time is what lets the next scan skip the file: a file that is newer on one side is
  // proposed for copying again.
  EXPECT_EQ(QFileInfo(right(u"docs/a.txt"_s)).lastModified(), QFileInfo(left(u"docs/a.txt"_s)).lastModified());

  // The run settles: a new scan proposes nothing but skips.
  FolderSyncEngine again(profile());
  // Uses a new engine, so the result rests on the disk and not on entries remembered from the
  // first run.
  ASSERT_TRUE(scanToPreview(again));
  for (const SyncEntry& entry : again.entries())
    EXPECT_EQ(entry.action, SyncAction::skip) << entry.relativePath.toStdString();
  EXPECT_TRUE(runToEnd(again));  // nothing to run: straight to completed
  // With no work in the whole plan the entries are not touched and stay pending. In a run that
  // does have work, a skip row ends as skipped, as the mirror tests below show.
  EXPECT_EQ(again.entries()[0].statusKind(), SyncEntryStatus::Kind::pending);
}

// A mirror reads a file missing from its source as one to delete, so a source that cannot be read,
// or that lists nothing, would empty the other side. Both cases must end in the failed phase, at
// the scan, before there is a plan to run.
TEST_F(FolderSyncEngineTest, AMirrorWhoseSourceIsGoneOrEmptyDeletesNothing) {
  writeFile(right(u"keep/a.txt"_s), "a");
  FolderSyncProfile unmounted = profile(SyncMode::mirrorLeftToRight);
  // profile() has made the usual left folder, but the endpoint now names a path that does not
  // exist yet. The same profile serves the second half, once that folder has been made.
  unmounted.leftEndpoint = SyncEndpoint::local(dir.path() + u"/media/usb"_s);
  FolderSyncEngine missing(unmounted);
  // Calls scan() directly because this scan is to end in failed and not in a preview.
  missing.scan();
  ASSERT_TRUE(waitForPhase(missing, SyncPhase::Kind::failed));
  EXPECT_TRUE(missing.phase().message.startsWith(u"Cannot read source: "_s)) << missing.phase().message.toStdString();
  EXPECT_TRUE(missing.entries().empty());

  // An unmounted disk's mount point is an empty folder: a mirror from it is refused too.
  QDir().mkpath(dir.path() + u"/media/usb"_s);
  FolderSyncEngine empty(unmounted);
  empty.scan();
  ASSERT_TRUE(waitForPhase(empty, SyncPhase::Kind::failed));
  EXPECT_TRUE(empty.phase().message.contains(u"is empty"_s));
  EXPECT_EQ(treeOf(right()), (QStringList{u"keep/"_s, u"keep/a.txt"_s}));
}

TEST_F(FolderSyncEngineTest, AMirrorDeletesAFolderWithItsFilesAndReportsSuccess) {
  writeFile(left(u"stays.txt"_s), "s");
  writeFile(right(u"stays.txt"_s), "s");
  for (const char* name : {"old/1.txt", "old/2.txt", "old/3.txt"}) writeFile(right(QLatin1String(name)), "x");
  // The two files were written one after the other, so their times may differ. Equal size and
  // equal time make the row a skip; without this line it could become a copy.
  ASSERT_TRUE(setModified(right(u"stays.txt"_s), QFileInfo(left(u"stays.txt"_s)).lastModified()));
  FolderSyncEngine engine(profile(SyncMode::mirrorLeftToRight));
  ASSERT_TRUE(scanToPreview(engine));
  // The folder's row stands before the rows of its files, yet the folder can go only once it is
  // empty. The run therefore cannot simply delete in the order of the list.
  EXPECT_EQ(actionsOf(engine),
            (QStringList{u"old deleteOnRight"_s, u"old/1.txt deleteOnRight"_s, u"old/2.txt deleteOnRight"_s,
                         u"old/3.txt deleteOnRight"_s, u"stays.txt skip"_s}));
  ASSERT_TRUE(runToEnd(engine));
  EXPECT_EQ(statusesOf(engine), (QStringList{u"old completed"_s, u"old/1.txt completed"_s, u"old/2.txt completed"_s,
                                             u"old/3.txt completed"_s, u"stays.txt skipped"_s}));
  EXPECT_EQ(treeOf(right()), QStringList{u"stays.txt"_s});
}

// The preview still plans to delete "old", because the user changed only the row of one file in
// it. The run has to find out that the folder is not empty any more than planned, fail that row
// alone, and still delete "old/go.txt".
TEST_F(FolderSyncEngineTest, AFolderThatStillHoldsAKeptItemIsNotDeleted) {
  writeFile(left(u"a.txt"_s), "a");
  writeFile(right(u"old/keep.txt"_s), "k");
  writeFile(right(u"old/go.txt"_s), "g");
  FolderSyncEngine engine(profile(SyncMode::mirrorLeftToRight));
  ASSERT_TRUE(scanToPreview(engine));
  // The rows are a.txt, old, old/go.txt and old/keep.txt, so index 3 is the file to keep. This is
  // asserted first, since a shifted index would put the skip on another row.
  ASSERT_EQ(engine.entries()[3].relativePath, u"old/keep.txt"_s);
  ASSERT_TRUE(engine.setEntryAction(3, SyncAction::skip));  // the user keeps one file
  ASSERT_TRUE(runToEnd(engine));
  EXPECT_EQ(statusesOf(engine),
            (QStringList{u"a.txt completed"_s,
                         u"old failed: Cannot write to destination: “old” was not deleted: it still holds items that "
                         u"this sync keeps."_s,
                         u"old/go.txt completed"_s, u"old/keep.txt skipped"_s}));
  EXPECT_EQ(treeOf(right()), (QStringList{u"a.txt"_s, u"old/"_s, u"old/keep.txt"_s}));
}

// Items left out by the rules get no row in the plan and keep their own contents on each side,
// also when both sides hold a folder of the same name. Every mode is run from the same starting
// files.
TEST_F(FolderSyncEngineTest, LeftOutFoldersKeepTheirWholeContentsOnBothSidesInEveryMode) {
  // Both sides hold ".git" and "node_modules" with different files in them, so a copy or a
  // deletion in either direction would show in the trees.
  const QStringList leftFiles{u".git/config"_s, u"node_modules/index.js"_s, u"a.txt"_s};
  const QStringList rightFiles{u".git/HEAD"_s, u"node_modules/keep.js"_s, u"b.txt"_s, u"old/go.txt"_s,
                               u"old/.cache/x"_s};
  // The trees as treeOf() lists them before a run, with a folder marked by a slash at its end. The
  // results expected below are built from these two lists.
  const QStringList leftAsItWas{u".git/"_s, u".git/config"_s, u"a.txt"_s, u"node_modules/"_s,
                                u"node_modules/index.js"_s};
  const QStringList rightAsItWas{
      u".git/"_s, u".git/HEAD"_s,   u"b.txt"_s,        u"node_modules/"_s, u"node_modules/keep.js"_s,
      u"old/"_s,  u"old/.cache/"_s, u"old/.cache/x"_s, u"old/go.txt"_s};
  // There is no row for ".git", "node_modules" or "old/.cache": a left-out folder is dropped with
  // everything below it, while the rest of "old" is still planned.
  const QStringList twoWayPlan{u"a.txt copyLeftToRight"_s, u"b.txt copyRightToLeft"_s, u"old copyRightToLeft"_s,
                               u"old/go.txt copyRightToLeft"_s};
  // The left side receives "old/" and "old/go.txt" but no "old/.cache/", since a new folder gets
  // only the items that have a row.
  const QStringList leftAfterTwoWay = leftAsItWas + QStringList{u"b.txt"_s, u"old/"_s, u"old/go.txt"_s};
  const QStringList rightAfterTwoWay = rightAsItWas + QStringList{u"a.txt"_s};
  const struct Case {
    SyncMode mode;
    QStringList plan, leftAfter, rightAfter;
  } cases[] = {
      {SyncMode::synchronize, twoWayPlan, leftAfterTwoWay, rightAfterTwoWay},
      {SyncMode::updateOnly, twoWayPlan, leftAfterTwoWay, rightAfterTwoWay},
      // The mirror deletes what its source lacks, but never what the rules leave out, nor the
      // folder that holds it.
      {SyncMode::mirrorLeftToRight,
       {u"a.txt copyLeftToRight"_s, u"b.txt deleteOnRight"_s, u"old skip"_s, u"old/go.txt deleteOnRight"_s},
       leftAsItWas,
       {u".git/"_s, u".git/HEAD"_s, u"a.txt"_s, u"node_modules/"_s, u"node_modules/keep.js"_s, u"old/"_s,
        u"old/.cache/"_s, u"old/.cache/x"_s}},
      {SyncMode::mirrorRightToLeft,
       {u"a.txt deleteOnLeft"_s, u"b.txt copyRightToLeft"_s, u"old copyRightToLeft"_s, u"old/go.txt copyRightToLeft"_s},
       {u".git/"_s, u".git/config"_s, u"b.txt"_s, u"node_modules/"_s, u"node_modules/index.js"_s, u"old/"_s,
        u"old/go.txt"_s},
       rightAsItWas},
  };
  // The expected trees above are joined from parts and so are not in order: "b.txt" is appended
  // after "node_modules/index.js", for example. Sorting lets them be compared with treeOf().
  const auto sorted = [](QStringList list) {
    list.sort();
    return list;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rawValue(c.mode).toStdString());
    // Each mode changes both trees, so the sides are emptied and written anew for the next one.
    QDir(left()).removeRecursively();
    QDir(right()).removeRecursively();
    for (const QString& path : leftFiles) writeFile(left(path), "L");
    for (const QString& path : rightFiles) writeFile(right(path), "R");
    FolderSyncProfile withRules = profile(c.mode);
    // The hidden-file rule leaves out ".git" and "old/.cache", the pattern leaves out
    // "node_modules". The pattern is a bare name with no path or wildcard.
    withRules.rules.excludeHiddenFiles = true;
    withRules.rules.excludePatterns = {u"node_modules"_s};
    FolderSyncEngine engine(withRules);
    ASSERT_TRUE(scanToPreview(engine));
    EXPECT_EQ(actionsOf(engine), c.plan);
    const SyncEntryListModel rows(&engine);  // a row names the path under the root, not a bare name
    // Row 3 is "old/go.txt" in all four plans, so one index serves every mode.
    EXPECT_EQ(rows.index(3, 0).data().toString(), u"old/go.txt"_s);
    ASSERT_TRUE(runToEnd(engine));
    EXPECT_EQ(treeOf(left()), sorted(c.leftAfter));
    EXPECT_EQ(treeOf(right()), sorted(c.rightAfter));
    // treeOf() lists names only, so the contents are read too: "R" and "L" show that neither
    // side's file was replaced by the other's.
    EXPECT_EQ(readFile(right(u"node_modules/keep.js"_s)), "R");
    EXPECT_EQ(readFile(left(u"node_modules/index.js"_s)), "L");
  }
}

// Without checksums the plan rests on size and time; with them, files of equal size are compared
// by contents. Each mode is scanned both ways to show which rows change and which do not.
TEST_F(FolderSyncEngineTest, WithChecksumsTwoFilesOfOneSizeArePlannedByWhatTheyHold) {
  // A fixed time makes the comparison independent of when the files were written. Two files set to
  // it are exactly equal in time, so neither counts as the newer one.
  const QDateTime base = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
  // Same size and time, other contents (an edit that kept both); the same contents an hour apart
  // (a copy that did not keep its time); a size apart, which no reading changes.
  writeFile(left(u"edited.txt"_s), "aaaa");
  writeFile(right(u"edited.txt"_s), "bbbb");
  writeFile(left(u"copied.txt"_s), "same");
  writeFile(right(u"copied.txt"_s), "same");
  writeFile(left(u"grown.txt"_s), "short");
  writeFile(right(u"grown.txt"_s), "longer");
  for (const char* name : {"edited.txt", "copied.txt", "grown.txt"}) {
    ASSERT_TRUE(setModified(left(QLatin1String(name)), base));
    // Only "copied.txt" gets a later time on the right, by 3600 seconds. The other two names are
    // equal in time on both sides.
    ASSERT_TRUE(
        setModified(right(QLatin1String(name)), std::strcmp(name, "copied.txt") == 0 ? base.addSecs(3600) : base));
  }
  // In a two-way sync the newer side wins, so "copied.txt" goes right to left without checksums.
  // "grown.txt" has 5 bytes against 6 at the same time, so no side is newer and it is a conflict;
  // "edited.txt" becomes one once its contents are read. A mirror has no conflicts here: its
  // source wins, even over the later "copied.txt" on the right.
  const struct Case {
    SyncMode mode;
    bool checksum;
    QStringList plan;
  } cases[] = {
      {SyncMode::synchronize, false, {u"copied.txt copyRightToLeft"_s, u"edited.txt skip"_s, u"grown.txt conflict"_s}},
      {SyncMode::synchronize, true, {u"copied.txt skip"_s, u"edited.txt conflict"_s, u"grown.txt conflict"_s}},
      {SyncMode::mirrorLeftToRight,
       false,
       {u"copied.txt copyLeftToRight"_s, u"edited.txt skip"_s, u"grown.txt copyLeftToRight"_s}},
      {SyncMode::mirrorLeftToRight,
       true,
       {u"copied.txt skip"_s, u"edited.txt copyLeftToRight"_s, u"grown.txt copyLeftToRight"_s}},
  };
  // These cases only scan, so the same files serve all four with no need to write them again.
  for (const Case& c : cases) {
    SCOPED_TRACE(rawValue(c.mode).toStdString() + (c.checksum ? " with checksums" : ""));
    FolderSyncProfile withRules = profile(c.mode);
    withRules.rules.useChecksum = c.checksum;
    FolderSyncEngine engine(withRules);
    ASSERT_TRUE(scanToPreview(engine));
    EXPECT_EQ(actionsOf(engine), c.plan);
  }
  // The mirror with checksums brings the edit across.
  FolderSyncProfile mirror = profile(SyncMode::mirrorLeftToRight);
  // The row for "edited.txt" is a skip without this rule, and the right side would then keep
  // "bbbb".
  mirror.rules.useChecksum = true;
  FolderSyncEngine engine(mirror);
  ASSERT_TRUE(scanToPreview(engine));
  ASSERT_TRUE(runToEnd(engine));
  EXPECT_EQ(readFile(right(u"edited.txt"_s)), "aaaa");
}

// A failure ends one entry and not the run: runToEnd() still succeeds, the entry after it is
// copied, and progress reaches 1.0 because a failed entry counts as dealt with.
TEST_F(FolderSyncEngineTest, AFailingEntryFailsAloneAndTheRunStillCompletes) {
  writeFile(left(u"1.txt"_s), "1");
  writeFile(left(u"2.txt"_s), "2");
  writeFile(left(u"3.txt"_s), "3");
  FolderSyncEngine engine(profile());
  ASSERT_TRUE(scanToPreview(engine));
  QFile::remove(left(u"2.txt"_s));  // gone since the scan
  ASSERT_TRUE(runToEnd(engine));
  const QStringList statuses = statusesOf(engine);
  EXPECT_EQ(statuses[0], u"1.txt completed"_s);
  EXPECT_TRUE(statuses[1].startsWith(u"2.txt failed: "_s)) << statuses[1].toStdString();
  EXPECT_EQ(statuses[2], u"3.txt completed"_s);
  EXPECT_EQ(engine.progress(), 1.0);
  EXPECT_EQ(treeOf(right()), (QStringList{u"1.txt"_s, u"3.txt"_s}));
}

// A run acts only on what its scan saw: a file of the disk that a copy would replace or a mirror
// would delete, changed, renamed or edited (even back to its old size and time) after the scan, and
// a file that appeared where the scan saw none or in a folder that is to go, make that entry fail
// and stay as they are; the other entries go on.
TEST_F(FolderSyncEngineTest, ARunActsOnlyOnTheDisksItemsItsScanSaw) {
  // Gives the left file an older time than the one just written on the right, so the two-way plan
  // copies right to left and the left file is the one to be replaced.
  const QDateTime anHourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
  // Each function gets the two roots with a slash at the end. "before" sets up what the scan sees,
  // "after" changes the disk behind the preview, and "check" looks at what the run left there.
  struct Case {
    const char* name;
    SyncMode mode;
    std::function<void(const QString&left, const QString&right)> before, after;  // the scan lies between
    QString entry;                                                               // the entry that fails
    std::function<void(const QString& left, const QString& right)> check;
  };
  // The text that follows the entry's path in its status, which is why it begins with a space.
  const QString changed = u" failed: changed since the scan: scan again"_s;
  const Case cases[] = {
      {"two-way: the file the newer one replaces edited since", SyncMode::synchronize,
       [&](const QString& l, const QString& r) {
         writeFile(l + u"notes.txt"_s, "notes");
         ASSERT_TRUE(setModified(l + u"notes.txt"_s, anHourAgo));
         writeFile(r + u"notes.txt"_s, "newer notes");
       },
       [](const QString& l, const QString&) { writeFile(l + u"notes.txt"_s, "my edit, made after the scan"); },
       u"notes.txt"_s,
       [](const QString& l, const QString&) {
         EXPECT_EQ(readFile(l + u"notes.txt"_s), "my edit, made after the scan");
       }},
      {"two-way: the file edited back to its old size and time", SyncMode::synchronize,
       [&](const QString& l, const QString& r) {
         // "notes" and "NOTES" both have 5 bytes, and the modification time is set back
         // afterwards. Size and time therefore match the scan, and what still differs is the
         // file's change time, which setting the modification time cannot turn back.
         writeFile(l + u"notes.txt"_s, "notes");
         ASSERT_TRUE(setModified(l + u"notes.txt"_s, anHourAgo));
         writeFile(r + u"notes.txt"_s, "newer notes");
       },
       [&](const QString& l, const QString&) {
         QThread::msleep(10);  // a change time of its own, on a file system that keeps coarse times
         writeFile(l + u"notes.txt"_s, "NOTES");
         ASSERT_TRUE(setModified(l + u"notes.txt"_s, anHourAgo));
       },
       u"notes.txt"_s, [](const QString& l, const QString&) { EXPECT_EQ(readFile(l + u"notes.txt"_s), "NOTES"); }},
      {"two-way: a file put where the scan saw none", SyncMode::synchronize,
       [](const QString& l, const QString&) { writeFile(l + u"new.txt"_s, "mine"); },
       [](const QString&, const QString& r) { writeFile(r + u"new.txt"_s, "theirs, made after the scan"); },
       u"new.txt"_s,
       [](const QString&, const QString& r) { EXPECT_EQ(readFile(r + u"new.txt"_s), "theirs, made after the scan"); }},
      {"mirror: the file to delete renamed since", SyncMode::mirrorLeftToRight,
       [](const QString&, const QString& r) { writeFile(r + u"old.txt"_s, "keep me"); },
       [](const QString&, const QString& r) { ASSERT_TRUE(QFile::rename(r + u"old.txt"_s, r + u"keep-this.txt"_s)); },
       u"old.txt"_s, [](const QString&, const QString& r) { EXPECT_EQ(readFile(r + u"keep-this.txt"_s), "keep me"); }},
      {"mirror: the file to delete edited since", SyncMode::mirrorLeftToRight,
       [](const QString&, const QString& r) { writeFile(r + u"old.txt"_s, "old"); },
       [](const QString&, const QString& r) { writeFile(r + u"old.txt"_s, "worked on since the scan"); }, u"old.txt"_s,
       [](const QString&, const QString& r) { EXPECT_EQ(readFile(r + u"old.txt"_s), "worked on since the scan"); }},
      {"mirror: a file put into the folder to delete", SyncMode::mirrorLeftToRight,
       [](const QString&, const QString& r) { writeFile(r + u"old/a.txt"_s, "a"); },
       [](const QString&, const QString& r) { writeFile(r + u"old/new.txt"_s, "new since the scan"); }, u"old"_s,
       [](const QString&, const QString& r) {
         // Here the folder's row fails while the row of the file in it completes: "a.txt" was seen
         // by the scan and goes, "new.txt" was not and keeps the folder in place.
         EXPECT_EQ(readFile(r + u"old/new.txt"_s), "new since the scan");
         EXPECT_FALSE(QFile::exists(r + u"old/a.txt"_s));  // what the scan saw in it went
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has folders of its own, so nothing an earlier case left behind can enter the scan.
    QTemporaryDir sides;
    const QString l = sides.path() + u"/left/"_s, r = sides.path() + u"/right/"_s;
    QDir().mkpath(l);
    QDir().mkpath(r);
    // It also keeps the left side from being empty. The mirror cases write nothing else there, and
    // a mirror from an empty source is refused at the scan.
    writeFile(l + u"other.txt"_s, "goes across");  // an entry of its own, which goes on
    c.before(l, r);
    FolderSyncEngine engine(syncProfile(SyncEndpoint::local(l), SyncEndpoint::local(r), c.mode));
    ASSERT_TRUE(scanToPreview(engine));
    // Has to come after the preview and before the run: a change made earlier would simply be part
    // of the plan.
    c.after(l, r);
    ASSERT_TRUE(runToEnd(engine));
    for (const QString& status : statusesOf(engine)) {
      // The space after the name keeps the match to that one row: for the entry "old" it matches
      // "old failed: …" but not "old/a.txt completed".
      const bool failing = status.startsWith(c.entry + u' ');
      // For the other rows the path is cut out as the text before the first space, which works
      // because no file name used here has a space in it.
      EXPECT_EQ(status, failing ? c.entry + changed : status.section(u' ', 0, 0) + u" completed"_s);
    }
    EXPECT_EQ(readFile(r + u"other.txt"_s), "goes across");
    c.check(l, r);
  }
}

// A file the run cannot sync (its name is not valid UTF-8) keeps the folder that holds it: the
// folder's row is left alone, rather than failing as changed since the scan at every run.
TEST_F(FolderSyncEngineTest, AMirrorKeepsAFolderHoldingANameItCannotSync) {
  // Gives the mirror a source that is not empty; otherwise the scan would be refused.
  writeFile(left(u"stays.txt"_s), "s");
  writeFile(right(u"old/go.txt"_s), "g");
  // Built from raw bytes, since the name has no faithful form as a QString. The byte 0xE9 opens a
  // three-byte sequence in UTF-8, and the "." after it cannot continue one.
  const QByteArray unreadable = QFile::encodeName(right(u"old/"_s)) + "caf\xe9.txt";
  const int fd = ::open(unreadable.constData(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  FolderSyncEngine engine(profile(SyncMode::mirrorLeftToRight));
  ASSERT_TRUE(scanToPreview(engine));
  ASSERT_TRUE(runToEnd(engine));
  const QStringList statuses = statusesOf(engine);
  // The folder's row ends as skipped, not failed, while the readable file next to the odd name is
  // still deleted.
  EXPECT_TRUE(statuses.contains(u"old skipped"_s)) << statuses.join(u'\n').toStdString();
  EXPECT_TRUE(statuses.contains(u"old/go.txt completed"_s)) << statuses.join(u'\n').toStdString();
  struct stat st {};
  EXPECT_EQ(::stat(unreadable.constData(), &st), 0);
}

// A name that begins with U+FEFF is valid UTF-8, but a decoding that takes those bytes for a
// byte-order mark reads another file's name ("notes.txt"): each file is synced as itself, by its
// own bytes, and the mirror deletes the one the source lacks.
TEST_F(FolderSyncEngineTest, ANameBeginningWithAByteOrderMarkIsSyncedAsItself) {
  const QString marked = u"\uFEFFnotes.txt"_s;
  const QString markedOld = u"\uFEFFold.txt"_s;
  // Asks the system with the exact encoded bytes, so a name with the mark and one without it
  // cannot be taken for each other.
  const auto exists = [](const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
  };
  for (const SyncMode mode : {SyncMode::mirrorLeftToRight, SyncMode::synchronize}) {
    SCOPED_TRACE(rawValue(mode).toStdString());
    QDir(left()).removeRecursively();
    QDir(right()).removeRecursively();
    const FolderSyncProfile sides = profile(mode);
    // The left side holds both "notes.txt" with the mark and without it. If the mark were lost,
    // the two would fall together under one name and one content would replace the other.
    writeFile(left(marked), "marked");
    writeFile(left(u"notes.txt"_s), "plain");
    writeFile(right(markedOld), "old");
    FolderSyncEngine engine(sides);
    ASSERT_TRUE(scanToPreview(engine));
    ASSERT_TRUE(runToEnd(engine));
    const QStringList statuses = statusesOf(engine);
    // Three rows are the two notes files and the old one; fewer would mean that two names had been
    // merged.
    EXPECT_EQ(statuses.size(), 3) << statuses.join(u'\n').toStdString();
    for (const QString& status : statuses) EXPECT_TRUE(status.endsWith(u" completed"_s)) << status.toStdString();
    EXPECT_EQ(readFile(right(marked)), "marked");
    EXPECT_EQ(readFile(right(u"notes.txt"_s)), "plain");
    EXPECT_EQ(readFile(left(u"notes.txt"_s)), "plain");
    // The old file is on the right only, so a two-way sync copies it to the left and the mirror
    // deletes it. Its name carries the mark in both cases.
    if (mode == SyncMode::synchronize) {
      EXPECT_EQ(readFile(left(markedOld)), "old");
      EXPECT_EQ(readFile(right(markedOld)), "old");
    } else {
      EXPECT_FALSE(exists(right(markedOld)));
      EXPECT_FALSE(exists(left(markedOld)));
    }
    // Nothing may turn up under the name without the mark, which no step of this test has written.
    EXPECT_FALSE(exists(right(u"old.txt"_s)));
  }
}

// Two hard links of one file: deleting or replacing one moves the other's change time, though
// nothing in the other changed. The run's own write on the first is no reason to refuse the second.
TEST_F(FolderSyncEngineTest, HardLinksOfOneFileAreEachDeletedOrReplaced) {
  // An older time on the linked file makes the copies written on the left the newer ones, so the
  // two-way plan replaces both names on the right.
  const QDateTime anHourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
  for (const SyncMode mode : {SyncMode::mirrorLeftToRight, SyncMode::synchronize}) {
    SCOPED_TRACE(rawValue(mode).toStdString());
    QDir(left()).removeRecursively();
    QDir(right()).removeRecursively();
    const FolderSyncProfile sides = profile(mode);
    writeFile(left(u"stays.txt"_s), "s");  // a mirror's source is never empty here
    writeFile(right(u"one.txt"_s), "linked");
    ASSERT_TRUE(setModified(right(u"one.txt"_s), anHourAgo));
    // Both names now share one inode, and so its size, its times and its link count. Removing or
    // replacing "one.txt" lowers that count, which moves the change time seen through "two.txt"
    // after the scan has recorded it.
    ASSERT_EQ(
        ::link(QFile::encodeName(right(u"one.txt"_s)).constData(), QFile::encodeName(right(u"two.txt"_s)).constData()),
        0);
    const bool twoWay = mode == SyncMode::synchronize;
    if (twoWay)  // newer copies of both on the left
      for (const QString& name : {u"one.txt"_s, u"two.txt"_s}) writeFile(left(name), "newer on the left");
    FolderSyncEngine engine(sides);
    ASSERT_TRUE(scanToPreview(engine));
    ASSERT_TRUE(runToEnd(engine));
    // If the run took the moved change time for someone else's edit, the second name would end as
    // failed.
    for (const QString& status : statusesOf(engine))
      EXPECT_TRUE(status.endsWith(u" completed"_s)) << status.toStdString();
    if (twoWay) {
      EXPECT_EQ(readFile(right(u"one.txt"_s)), "newer on the left");
      EXPECT_EQ(readFile(right(u"two.txt"_s)), "newer on the left");
    } else {
      EXPECT_EQ(treeOf(right()), QStringList{u"stays.txt"_s});
    }
  }
}

// The copies of a run into several new folders go on in different folders at once: two copies into
// one folder take turns on its lock. Every folder is made before its files, and every file lands.
TEST_F(FolderSyncEngineTest, CopiesIntoNewFoldersRunInDifferentFoldersAtOnce) {
  // The test needs two copies under way at the same moment, which a single core does not promise.
  if (QThread::idealThreadCount() < 2) GTEST_SKIP() << "one core: the copies run one after the other";
  const QStringList folders = {u"a"_s, u"b"_s, u"c"_s, u"d"_s};
  for (const QString& folder : folders)
    for (int i = 0; i < 16; ++i) writeFile(left(u"%1/f%2.txt"_s.arg(folder).arg(i, 2, 10, QChar(u'0'))), "x");
  FolderSyncEngine engine(profile(SyncMode::mirrorLeftToRight));
  ASSERT_TRUE(scanToPreview(engine));
  // The partial copies in each folder of the right side at the moment a second thread copies; the
  // first thread to copy waits for it (2 s at most).
  struct Seen {
    // Guards the fields below, which the hook reads and writes from several copying threads.
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::thread::id> threads;
    // Set by the first thread that enters the hook, so that it alone waits and later calls pass
    // straight through.
    bool waited = false;
    QStringList partialsAtOnce;
  };
  // Shared with the hook, which holds its own reference; the state lives as long as either of them
  // needs it.
  auto seen = std::make_shared<Seen>();
  const QString into = right();
  // Called on the copying threads in the course of a copy. The first caller stays in here with its
  // partial copy on disk, and the second one then lists the partial copies, so both are seen at
  // once.
  FileCopier::setStepHookForTesting([seen, into, folders] {
    std::unique_lock lock(seen->mutex);
    seen->threads.insert(std::this_thread::get_id());
    seen->changed.notify_all();
    // The list is taken once, when the second thread arrives. Later calls would find other copies
    // under way and blur the picture.
    if (seen->threads.size() == 2 && seen->partialsAtOnce.isEmpty()) {
      for (const QString& folder : folders)
        for (const QString& name : QDir(into + u'/' + folder).entryList({u".korvale_*"_s}, QDir::Files | QDir::Hidden))
          seen->partialsAtOnce << folder + u'/' + name;
    }
    if (seen->waited) return;
    seen->waited = true;
    // Waiting gives the mutex up, so the second thread can enter and add its id. The limit lets
    // the run go on if no second thread ever comes; the checks on the partial copies then fail,
    // but the test does not hang.
    seen->changed.wait_for(lock, std::chrono::seconds(2), [&] { return seen->threads.size() > 1; });
  });
  const bool ran = runToEnd(engine);
  // The hook is set for the whole process, so it is cleared before the assertion on the result,
  // which may leave the test.
  FileCopier::setStepHookForTesting({});
  ASSERT_TRUE(ran);
  QSet<QString> foldersAtOnce;
  for (const QString& partial : seen->partialsAtOnce) foldersAtOnce.insert(partial.section(u'/', 0, 0));
  EXPECT_GE(seen->partialsAtOnce.size(), 2) << seen->partialsAtOnce.join(u' ').toStdString();
  // As many different folders as partial copies means that no two of them lay in the same folder.
  EXPECT_EQ(foldersAtOnce.size(), seen->partialsAtOnce.size()) << seen->partialsAtOnce.join(u' ').toStdString();
  const QStringList statuses = statusesOf(engine);
  // Four folder rows and 4 × 16 file rows make 68.
  EXPECT_EQ(statuses.size(), 4 + 4 * 16);
  for (const QString& status : statuses) EXPECT_TRUE(status.endsWith(u" completed"_s)) << status.toStdString();
  EXPECT_EQ(treeOf(right()), treeOf(left()));
}

// Many file copies in a row between two local folders run on several threads: each entry still
// ends on its own (a failing one alone), and a cancel lets only the copies under way finish,
// whole, and leaves no partial copy.
TEST_F(FolderSyncEngineTest, ManyFileCopiesRunTogetherAndEachEndsOnItsOwn) {
  // The size grows with the number, from 1 byte for f00 to 39 × 31 + 1 = 1210 for f39, so files
  // mixed up between threads would differ in length.
  for (int i = 0; i < 40; ++i)
    writeFile(left(u"many/f%1.txt"_s.arg(i, 2, 10, QChar(u'0'))), QByteArray(i * 31 + 1, 'x'));
  FolderSyncEngine engine(profile(SyncMode::mirrorLeftToRight));
  ASSERT_TRUE(scanToPreview(engine));
  QFile::remove(left(u"many/f03.txt"_s));  // gone since the scan
  QFile::remove(left(u"many/f31.txt"_s));
  // Held in an optional so that the count covers the run alone and can be ended by reset() before
  // the second half holds copies.
  std::optional<CopyingThreads> threads(std::in_place);
  ASSERT_TRUE(runToEnd(engine));
  const QStringList statuses = statusesOf(engine);
  ASSERT_EQ(statuses.size(), 41);
  EXPECT_EQ(statuses[0], u"many completed"_s);
  // Row 0 is the folder, so file i stands at row i + 1. The numbers are padded to two digits to
  // make the order by name the order by number.
  for (int i = 0; i < 40; ++i) {
    const QString name = u"many/f%1.txt"_s.arg(i, 2, 10, QChar(u'0'));
    const bool gone = i == 3 || i == 31;
    EXPECT_TRUE(gone ? statuses[i + 1].startsWith(name + u" failed: "_s) : statuses[i + 1] == name + u" completed"_s)
        << statuses[i + 1].toStdString();
  }
  EXPECT_EQ(engine.progress(), 1.0);
  const QStringList landed = treeOf(right());
  EXPECT_EQ(landed.size(), 39) << landed.join(u' ').toStdString();  // the folder and 38 files, no partial
  EXPECT_EQ(readFile(right(u"many/f39.txt"_s)), QByteArray(39 * 31 + 1, 'x'));
  EXPECT_EQ(QFileInfo(right(u"many/f20.txt"_s)).lastModified(), QFileInfo(left(u"many/f20.txt"_s)).lastModified());
  // With one core the copies may well run on a single thread, so the count is checked only where
  // there are more.
  if (QThread::idealThreadCount() > 1) {
    EXPECT_GT(threads->count(), 1u);
  }
  threads.reset();

  // Empties the right side so that the second run has every file to copy again. The two files
  // removed from the left are no longer in its plan.
  ASSERT_TRUE(QDir(right()).removeRecursively());
  FolderSyncEngine cancelled(profile(SyncMode::mirrorLeftToRight));
  ASSERT_TRUE(scanToPreview(cancelled));
  // Set up before the run starts, so that the cancel surely falls while copies are under way. The
  // order is start, wait for a copy, cancel, release; releasing first could let the run finish
  // before it is cancelled.
  HeldCopies held;
  cancelled.startSync();
  ASSERT_TRUE(held.waitForCopy());
  cancelled.cancel();
  held.release();
  ASSERT_TRUE(waitForPhase(cancelled, SyncPhase::Kind::completed));
  int done = 0;
  for (const SyncEntry& entry : cancelled.entries()) {
    if (entry.isDirectory) continue;
    SCOPED_TRACE(entry.relativePath.toStdString());
    const bool completed = entry.statusKind() == SyncEntryStatus::Kind::completed;
    // After a cancel an entry is either done or untouched: none may be left failed, skipped or
    // half way.
    EXPECT_TRUE(completed || entry.statusKind() == SyncEntryStatus::Kind::pending);
    // The status and the disk must agree in both directions: a completed file is there, and a
    // pending one has left nothing under its name.
    EXPECT_EQ(QFileInfo::exists(right(entry.relativePath)), completed);
    if (completed) {
      EXPECT_EQ(readFile(right(entry.relativePath)), readFile(left(entry.relativePath)));
    }
    done += completed;
  }
  EXPECT_GE(done, 1);
  EXPECT_LE(done, 4);  // only those under way when the run was cancelled
  // The finished files plus the folder "many". A partial copy left behind would add one more.
  EXPECT_EQ(treeOf(right()).size(), done + 1);
  EXPECT_LT(cancelled.progress(), 1.0);
}

// The run does not read the lost source as a reason to delete more: its copies fail, and its
// deletions stay those the preview listed. A fresh scan would have been refused instead.
TEST_F(FolderSyncEngineTest, ASourceRootGoneSinceTheScanFailsItsCopiesAndDeletesOnlyWhatThePreviewShowed) {
  writeFile(left(u"a.txt"_s), "a");
  writeFile(left(u"b.txt"_s), "b");
  writeFile(right(u"old.txt"_s), "o");
  writeFile(right(u"kept.txt"_s), "k");
  FolderSyncEngine engine(profile(SyncMode::mirrorLeftToRight));
  ASSERT_TRUE(scanToPreview(engine));
  // Rows are a.txt, b.txt, kept.txt and old.txt, so index 2 is the one the user keeps.
  ASSERT_TRUE(engine.setEntryAction(2, SyncAction::skip));  // kept.txt: the user keeps it
  ASSERT_TRUE(QDir(left()).removeRecursively());            // the source's disk goes away
  ASSERT_TRUE(runToEnd(engine));
  const QStringList statuses = statusesOf(engine);
  ASSERT_EQ(statuses.size(), 4);
  EXPECT_TRUE(statuses[0].startsWith(u"a.txt failed: "_s)) << statuses[0].toStdString();
  EXPECT_TRUE(statuses[1].startsWith(u"b.txt failed: "_s)) << statuses[1].toStdString();
  EXPECT_EQ(statuses[2], u"kept.txt skipped"_s);
  EXPECT_EQ(statuses[3], u"old.txt completed"_s);
  EXPECT_EQ(treeOf(right()), QStringList{u"kept.txt"_s});
}

// With the right root inside the left one, a mirror would copy a folder into itself and see its
// own output as source, so the scan must fail with a message and not offer a plan.
TEST_F(FolderSyncEngineTest, TheSameOrNestedFoldersAreRefusedBeforeAnythingIsRead) {
  QDir().mkpath(left(u"Backup"_s));
  FolderSyncProfile nested = profile(SyncMode::mirrorLeftToRight);
  nested.rightEndpoint = SyncEndpoint::local(left(u"Backup"_s));
  FolderSyncEngine engine(nested);
  engine.scan();
  ASSERT_TRUE(waitForPhase(engine, SyncPhase::Kind::failed));
  EXPECT_EQ(engine.phase().message,
            u"The two folders are the same, or one lies inside the other. Choose two separate folders."_s);
}

// cancel() shows idle at once, but the copy in hand still has to end. Until then the engine is
// busy, and isBusy(), not the phase, tells whether the old run is over.
TEST_F(FolderSyncEngineTest, CancelShowsIdleAndAScanWaitsUntilTheOldRunHasEnded) {
  for (int i = 0; i < 5; ++i) writeFile(left(u"f%1.txt"_s.arg(i)), "x");
  FolderSyncEngine engine(profile());
  ASSERT_TRUE(scanToPreview(engine));
  HeldCopies held;
  engine.startSync();
  ASSERT_TRUE(held.waitForCopy());
  engine.cancel();
  EXPECT_TRUE(engine.phase().is(SyncPhase::Kind::idle));
  EXPECT_TRUE(engine.isBusy());
  // A scan now would let the old run go on over a new plan: it waits.
  engine.scan();
  // The scan request changes nothing yet: the phase stays idle and the five rows of the old plan
  // are still in place for the run that is ending.
  EXPECT_TRUE(engine.phase().is(SyncPhase::Kind::idle));
  EXPECT_EQ(engine.entries().size(), 5u);
  held.release();
  // The cancelled run still reports completed once its last copy has ended, so the phase alone
  // does not say that everything was copied; the pending rows and the progress do.
  ASSERT_TRUE(waitForPhase(engine, SyncPhase::Kind::completed));
  const QStringList statuses = statusesOf(engine);
  EXPECT_EQ(statuses[0], u"f0.txt completed"_s);
  EXPECT_EQ(statuses[4], u"f4.txt pending"_s);
  EXPECT_EQ(treeOf(right()), QStringList{u"f0.txt"_s});
  EXPECT_LT(engine.progress(), 1.0);
  // Now the scan runs, on what the old run left.
  ASSERT_TRUE(scanToPreview(engine));
  // The file copied before the cancel now matches on both sides, so a new plan leaves it out and
  // takes up the rest.
  EXPECT_EQ(engine.entries()[0].action, SyncAction::skip);
}

TEST_F(FolderSyncEngineTest, OneProfileRunsOnceAtATime) {
  writeFile(left(u"a.txt"_s), "a");
  // Both engines are built from this one object and so share its id, which is what the check for a
  // running sync goes by.
  const FolderSyncProfile shared = profile();
  FolderSyncEngine first(shared);
  FolderSyncEngine second(shared);
  ASSERT_TRUE(scanToPreview(first));
  ASSERT_TRUE(scanToPreview(second));
  {
    // The block bounds the hold: when it is left, the held copy may go on and the first run can
    // complete.
    HeldCopies held;
    first.startSync();
    ASSERT_TRUE(held.waitForCopy());
    EXPECT_TRUE(FolderSyncEngine::isRunning(shared.id));
    second.startSync();
    // Checked without waiting: startSync() refuses on the spot, before any entry is touched.
    EXPECT_TRUE(second.phase().is(SyncPhase::Kind::failed));
    EXPECT_EQ(second.phase().message, u"“Test Sync” is being synced already. Scan again when that run has ended."_s);
  }
  ASSERT_TRUE(waitForPhase(first, SyncPhase::Kind::completed));
  EXPECT_FALSE(FolderSyncEngine::isRunning(shared.id));
  // The refusal is not final. Once the first run has ended, the same engine can scan again.
  ASSERT_TRUE(scanToPreview(second));
}

// A profile the store has never held is to be added by its run, while one removed during the run
// must stay away. The store lacks the profile in both cases, so its absence alone cannot decide.
TEST_F(FolderSyncEngineTest, ARunStoresItsProfileButNeverBringsBackOneDeletedMeanwhile) {
  writeFile(left(u"a.txt"_s), "a");
  FolderSyncProfileStore& store = FolderSyncProfileStore::shared();
  FolderSyncProfile unsaved = profile();
  {
    FolderSyncEngine engine(unsaved);
    ASSERT_TRUE(scanToPreview(engine));
    ASSERT_TRUE(runToEnd(engine));
    // A profile never saved is saved by its first run, with the run's date.
    ASSERT_TRUE(store.profile(unsaved.id));
    EXPECT_TRUE(store.profile(unsaved.id)->lastRunDate.has_value());
    // The engine's own copy carries the same date as the stored one, so the two do not drift apart
    // after a run.
    EXPECT_EQ(engine.profile().lastRunDate, store.profile(unsaved.id)->lastRunDate);
  }
  // Gives the second run something to copy; with nothing to do there would be no copy to hold
  // while the profile is deleted.
  writeFile(left(u"b.txt"_s), "b");
  FolderSyncEngine engine(*store.profile(unsaved.id));
  ASSERT_TRUE(scanToPreview(engine));
  {
    HeldCopies held;
    engine.startSync();
    ASSERT_TRUE(held.waitForCopy());
    store.remove(unsaved.id);  // deleted from the panel's menu while it runs
  }
  ASSERT_TRUE(waitForPhase(engine, SyncPhase::Kind::completed));
  EXPECT_FALSE(store.profile(unsaved.id));
}

// The run does not belong to the engine object that started it: after the object is deleted the
// copy still ends, the profile is released and the date of the run is stored.
TEST_F(FolderSyncEngineTest, ARunGoesOnAndEndsProperlyWhenItsPanelIsGone) {
  writeFile(left(u"a.txt"_s), "a");
  const FolderSyncProfile p = profile();
  FolderSyncProfileStore::shared().upsert(p);
  {
    HeldCopies held;
    // Made with new so that it can be destroyed in the middle of the run, while the copy is held.
    auto* engine = new FolderSyncEngine(p);
    ASSERT_TRUE(scanToPreview(*engine));
    engine->startSync();
    ASSERT_TRUE(held.waitForCopy());
    delete engine;  // the popover closed and was rebuilt
    EXPECT_TRUE(FolderSyncEngine::isRunning(p.id));
  }
  // There is no engine left to ask for its phase, so the end of the run is read from the static
  // record of running profiles.
  ASSERT_TRUE(waitUntil([&] { return !FolderSyncEngine::isRunning(p.id); }));
  EXPECT_EQ(readFile(right(u"a.txt"_s)), "a");
  EXPECT_TRUE(FolderSyncProfileStore::shared().profile(p.id)->lastRunDate.has_value());
}

TEST_F(FolderSyncEngineTest, APreviewFollowsTheProfileAndTheUsersChoices) {
  writeFile(left(u"a.txt"_s), "a");
  FolderSyncEngine engine(profile());
  // Connected before the scan, so the single signal expected below covers the scan and all three
  // calls: only the call that changed an action announces it.
  QSignalSpy changed(&engine, &FolderSyncEngine::entriesChanged);
  ASSERT_TRUE(scanToPreview(engine));
  EXPECT_TRUE(engine.setEntryAction(0, SyncAction::copyRightToLeft));
  // Setting the action an entry already has returns false, as does an index past the end: the plan
  // has one row, so 5 names none.
  EXPECT_FALSE(engine.setEntryAction(0, SyncAction::copyRightToLeft));
  EXPECT_FALSE(engine.setEntryAction(5, SyncAction::skip));
  EXPECT_EQ(changed.count(), 1);
  // A copy whose source side has nothing is nothing to do, and done.
  ASSERT_TRUE(runToEnd(engine));
  EXPECT_EQ(statusesOf(engine), QStringList{u"a.txt completed"_s});
  // The right side had no "a.txt" to copy from. The row completes without writing there, and the
  // left file is not deleted to match.
  EXPECT_EQ(treeOf(right()), QStringList());
  EXPECT_FALSE(engine.setEntryAction(0, SyncAction::skip));  // only in the preview
  // An edited profile drops the plan.
  FolderSyncProfile edited = engine.profile();
  // Another mode could lead to other actions, so setProfile() clears the rows and goes back to
  // idle; a new scan has to come before the next run.
  edited.mode = SyncMode::updateOnly;
  engine.setProfile(edited);
  EXPECT_TRUE(engine.phase().is(SyncPhase::Kind::idle));
  EXPECT_TRUE(engine.entries().empty());
}
