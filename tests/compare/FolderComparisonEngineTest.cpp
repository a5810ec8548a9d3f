/*
 * Builds small real folder trees, lets the comparison engine or its scanner work on them, and
 * checks both the list they report and what is then on the disk. The fixture owns a left and a
 * right folder, and its helpers write files with fixed times, start a comparison and look entries
 * up by relative path. Engine work ends later than the call that starts it, so tests wait on the
 * engine's phase and its count of running actions before they check. Tests of the scanner alone
 * call it directly and use its cancel callback as a hook to change the tree in mid-scan. The last
 * two tests form a pair: one runs as a child process that stops in the middle of a copy, the other
 * kills it and checks the clean-up.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

#include "compare/CompareTestSupport.h"
#include "compare/ComparisonItemCopy.h"
#include "compare/FolderComparisonEngine.h"
#include "compare/FolderScanner.h"
#include "files/operations/FileCopier.h"
#include "files/seams/CloudTypes.h"
#include "platform/Dispatch.h"
#include "platform/Trash.h"
#include "platform/UndoManager.h"
#include "support/ChildScenario.h"

using namespace korvale;
using namespace korvale::test;
using namespace Qt::StringLiterals;

namespace {

// Files written without an explicit time all get this one, so two files made moments apart still
// count as equally old; tests state an age as an offset from it.
constexpr qint64 kBase = 1'700'000'000;  // a fixed modification time, seconds since 1970

// Gives each test a fresh pair of folders. The members are public because the lambdas in the case
// tables reach them through a reference to this class, which protected access from the derived
// test classes would not allow.
class FolderComparisonEngineTest : public ::testing::Test {
 public:
  void SetUp() override {
    left = makeFolder(privateHome() + QStringLiteral("/Left"));
    right = makeFolder(privateHome() + QStringLiteral("/Right"));
  }

  // Writes a file with the given contents and modification time.
  QString file(const QString& path, const QByteArray& contents = "x", qint64 seconds = kBase, long ns = 0) {
    const QString written = writeFile(path, contents);
    // The time has to be set after the contents, since writing them moves it to the present.
    setModified(written, seconds, ns);
    return written;
  }

  // Compares the two folders and waits for the result.
  void compareFolders(FolderComparisonEngine& engine, bool subfolders = false) {
    // Needs compare() to have entered the scanning phase by the time it returns, or the wait would
    // end on the phase of an earlier run. A failed comparison ends the wait too, so a test that
    // cares checks the phase. The assertion leaves only this helper on a timeout, not the test
    // that called it.
    engine.setLeftURL(Url::fromLocalFile(left));
    engine.setRightURL(Url::fromLocalFile(right));
    engine.setIncludeSubfolders(subfolders);
    engine.compare();
    ASSERT_TRUE(waitUntil([&] { return engine.phase().kind != ComparisonPhase::Kind::scanning; }));
  }

  // Returns a pointer into the engine's own list, or null when no entry has that path. A new
  // comparison replaces the list, so look the entry up again afterwards, or copy it first when it
  // has to outlast the list.
  static const ComparisonEntry* find(const FolderComparisonEngine& engine, const QString& path) {
    for (const ComparisonEntry& e : engine.entries())
      if (e.relativePath() == path) return &e;
    return nullptr;
  }

  // Keeps the order of the list, so comparing the result with expected paths checks the sorting as
  // well as the members.
  static QStringList paths(const std::vector<ComparisonEntry>& entries) {
    QStringList result;
    for (const ComparisonEntry& e : entries) result << e.relativePath();
    return result;
  }

  // Read anew at each comparison, so a test may point one of them elsewhere before it calls
  // compareFolders().
  QString left, right;
};

// All cases lie side by side in one pair of folders and are compared in a single run. A case's
// name is also its file name, which is how its entry is found again.
TEST_F(FolderComparisonEngineTest, ClassifiesEachKindOfDifference) {
  struct Case {
    const char* name;
    std::function<void(FolderComparisonEngineTest&, const QString& path)> make;
    ComparisonStatus expected;
  };
  // File names come straight from the first field, so each one must be unique and valid as a file
  // name.
  const std::vector<Case> cases = {
      {"only-left", [](auto& t, const QString& p) { t.file(t.left + p); }, ComparisonStatus::leftOnly},
      {"only-right", [](auto& t, const QString& p) { t.file(t.right + p); }, ComparisonStatus::rightOnly},
      {"same",
       [](auto& t, const QString& p) {
         t.file(t.left + p, "abc");
         t.file(t.right + p, "xyz");  // contents are not read: same size and date
       },
       ComparisonStatus::identical},
      {"size",
       [](auto& t, const QString& p) {
         t.file(t.left + p, "abc");
         t.file(t.right + p, "abcd");
       },
       ComparisonStatus::different},
      {"newer-by-1.9s",
       [](auto& t, const QString& p) {
         // Sizes are equal here, so only the dates decide: 1 s plus 900,000,000 ns makes 1.9 s,
         // which is still within the tolerance.
         t.file(t.left + p, "a", kBase, 0);
         t.file(t.right + p, "a", kBase + 1, 900'000'000);
       },
       ComparisonStatus::identical},
      {"newer-by-2.0s",
       [](auto& t, const QString& p) {
         // Exactly 2 s already counts as a difference. Together with the case before, this pins
         // the limit: below two seconds is the same, two seconds and up is not. The newer side is
         // the left one this time, so the tolerance is tried in both directions.
         t.file(t.left + p, "a", kBase + 2);
         t.file(t.right + p, "a", kBase);
       },
       ComparisonStatus::different},
      {"newer-by-an-hour",
       [](auto& t, const QString& p) {
         t.file(t.left + p, "a", kBase);
         t.file(t.right + p, "a", kBase + 3600);
       },
       ComparisonStatus::different},
      {"link-vs-file",
       [](auto& t, const QString& p) {
         // The link is compared as the link it is (its own size), never as what it points to.
         t.file(t.left + QStringLiteral("/target"), QByteArray(4096, 'x'));
         t.file(t.right + QStringLiteral("/target"), QByteArray(4096, 'x'));
         // The link's own size is the 6 bytes of its text "target", against 4096 for the file on
         // the right. If it were followed, both sides would have 4096 bytes and the same time, and
         // the pair would wrongly pass as identical.
         QFile::link(QStringLiteral("target"), t.left + p);
         t.file(t.right + p, QByteArray(4096, 'x'));
       },
       ComparisonStatus::different},
      {"unreadable",
       [](auto& t, const QString& p) {
         ::chmod(QFile::encodeName(t.file(t.left + p, "secret")).constData(), 0);
         ::chmod(QFile::encodeName(t.file(t.right + p, "secret")).constData(), 0);
       },
       ComparisonStatus::identical},
  };
  // Exists on the left only, so it would turn up as a left-only entry if hidden names were
  // compared.
  file(left + QStringLiteral("/.ignored"));
  for (const Case& c : cases) c.make(*this, QStringLiteral("/") + QString::fromLatin1(c.name));

  FolderComparisonEngine engine;
  compareFolders(engine);
  ASSERT_EQ(engine.phase(), ComparisonPhase::done());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ComparisonEntry* entry = find(engine, QString::fromLatin1(c.name));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->status, c.expected);
  }
  EXPECT_EQ(find(engine, QStringLiteral(".ignored")), nullptr) << "hidden items never take part";

  // This pair is identical by status, yet its right side is reported as newer: the tolerance
  // applies to the status and not to the newer side.
  const ComparisonEntry* newer = find(engine, QStringLiteral("newer-by-1.9s"));
  EXPECT_EQ(newer->newerSide(), ComparisonSide::right) << "any difference marks the newer side";
  const ComparisonEntry* onlyLeft = find(engine, QStringLiteral("only-left"));
  EXPECT_TRUE(onlyLeft->hasLeft());
  EXPECT_FALSE(onlyLeft->hasRight());
  EXPECT_EQ(onlyLeft->leftSize(), 1);
  EXPECT_EQ(onlyLeft->leftDate(), QDateTime::fromSecsSinceEpoch(kBase, Qt::UTC));
  // With a date on one side only there is nothing to be newer than, so the result is empty rather
  // than the side that exists.
  EXPECT_EQ(onlyLeft->newerSide(), std::nullopt);
  EXPECT_EQ(onlyLeft->leftURL()->toLocalFile(), left + QStringLiteral("/only-left"));
}

// The expected order follows from the character codes: upper case comes before lower case, and '.'
// (0x2E) before '/' (0x2F). So A.txt stands between the folder A and its child A/x, and code that
// walks the list must not expect a folder's contents to follow it directly.
TEST_F(FolderComparisonEngineTest, SortsByCharacterCodeAndKeepsCaseApart) {
  for (const char* name : {"a", "B", "A.txt", "Report.txt"}) file(left + QLatin1Char('/') + QLatin1String(name));
  file(right + QStringLiteral("/report.txt"));
  file(right + QStringLiteral("/A/x"));
  FolderComparisonEngine engine;
  compareFolders(engine, /*subfolders=*/true);
  EXPECT_EQ(paths(engine.entries()),
            QStringList({u"A"_s, u"A.txt"_s, u"A/x"_s, u"B"_s, u"Report.txt"_s, u"a"_s, u"report.txt"_s}));
  EXPECT_EQ(find(engine, QStringLiteral("Report.txt"))->status, ComparisonStatus::leftOnly);
  EXPECT_EQ(find(engine, QStringLiteral("report.txt"))->status, ComparisonStatus::rightOnly);
  EXPECT_TRUE(find(engine, QStringLiteral("A"))->isDirectory) << "a right-only folder is a folder";
}

// One engine runs both comparisons, so the second also shows that a changed subfolder setting
// takes effect on the next compare(). The hidden folder inside Sub stays out of the list even when
// subfolders are entered.
TEST_F(FolderComparisonEngineTest, SubfoldersAreEnteredOnlyWhenAsked) {
  file(left + QStringLiteral("/Sub/Deeper/file.txt"));
  file(right + QStringLiteral("/Sub/Deeper/file.txt"));
  file(left + QStringLiteral("/Sub/.hidden/inner.txt"));
  setModified(left + QStringLiteral("/Sub"), kBase);
  setModified(right + QStringLiteral("/Sub"), kBase + 10);

  FolderComparisonEngine engine;
  compareFolders(engine, false);
  ASSERT_EQ(paths(engine.entries()), QStringList({u"Sub"_s}));
  // A folder reports size 0, whatever the file system gives as the size of the directory itself.
  EXPECT_EQ(engine.entries()[0].leftSize(), 0);

  compareFolders(engine, true);
  EXPECT_EQ(paths(engine.entries()), QStringList({u"Sub"_s, u"Sub/Deeper"_s, u"Sub/Deeper/file.txt"_s}));
  EXPECT_EQ(find(engine, QStringLiteral("Sub/Deeper/file.txt"))->name(), QStringLiteral("file.txt"));
}

// Two folders are the same when what they hold is: their own dates (which move whenever an entry
// inside is added or removed, and which a copy does not keep) play no part.
TEST_F(FolderComparisonEngineTest, FoldersCompareByWhatTheyHoldNotByTheirDates) {
  struct Case {
    const char* name;
    std::function<void(FolderComparisonEngineTest&)> make;  // fills Left/Sub and Right/Sub
    ComparisonStatus expected;
  };
  // Both files get the same size and the same fixed time. The cases below start from this state
  // and change one thing, so a status other than identical can only come from that change.
  const auto same = [](FolderComparisonEngineTest& t) {
    t.file(t.left + u"/Sub/Deeper/file.txt"_s, "abc");
    t.file(t.right + u"/Sub/Deeper/file.txt"_s, "abc");
  };
  const Case cases[] = {
      {"same content, other dates", same, ComparisonStatus::identical},
      {"both empty",
       [](FolderComparisonEngineTest& t) {
         QDir().mkpath(t.left + u"/Sub"_s);
         QDir().mkpath(t.right + u"/Sub"_s);
       },
       ComparisonStatus::identical},
      {"a file deep inside differs in size",
       [same](FolderComparisonEngineTest& t) {
         same(t);
         // Replaces the right file that same() has just written: 4 bytes against 3, at an equal
         // time, two levels below the entry whose status is checked.
         t.file(t.right + u"/Sub/Deeper/file.txt"_s, "abcd");
       },
       ComparisonStatus::different},
      {"a file deep inside is newer",
       [same](FolderComparisonEngineTest& t) {
         same(t);
         t.file(t.right + u"/Sub/Deeper/file.txt"_s, "abc", kBase + 60);
       },
       ComparisonStatus::different},
      {"one more entry on one side",
       [same](FolderComparisonEngineTest& t) {
         same(t);
         t.file(t.left + u"/Sub/extra"_s);
       },
       ComparisonStatus::different},
      {"a file where the other side has a folder",
       [](FolderComparisonEngineTest& t) {
         // Makes x a folder on the left, while the next line makes x a file on the right, so the
         // mismatch of kinds lies one level below Sub.
         t.file(t.left + u"/Sub/x/inner"_s);
         t.file(t.right + u"/Sub/x"_s);
       },
       ComparisonStatus::different},
  };
  // With subfolders off, Sub is listed without its contents, but its status must still come from
  // everything inside it. Both settings therefore expect the same result.
  for (const bool subfolders : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (subfolders ? ", with subfolders" : ", top level only"));
      // Each case starts from empty folders; files left by the case before would otherwise count
      // as differences.
      QDir(left).removeRecursively();
      QDir(right).removeRecursively();
      makeFolder(left);
      makeFolder(right);
      c.make(*this);
      // Has to come after make(), because adding an entry moves the time of the folder that holds
      // it. Where a case has no Deeper folder, the call fails without effect.
      for (const QString& folder : {left + u"/Sub"_s, left + u"/Sub/Deeper"_s}) setModified(folder, kBase);
      // An hour apart, far beyond the two-second tolerance, so an engine that compared folders by
      // their dates would fail the identical cases.
      for (const QString& folder : {right + u"/Sub"_s, right + u"/Sub/Deeper"_s}) setModified(folder, kBase + 3600);
      FolderComparisonEngine engine;
      compareFolders(engine, subfolders);
      const ComparisonEntry* sub = find(engine, u"Sub"_s);
      ASSERT_TRUE(sub);
      EXPECT_EQ(sub->status, c.expected);
      // The case with two empty folders has no Deeper, and without subfolders it is not listed, so
      // this check applies only where the entry exists.
      if (subfolders && c.expected == ComparisonStatus::identical && find(engine, u"Sub/Deeper"_s)) {
        EXPECT_EQ(find(engine, u"Sub/Deeper"_s)->status, ComparisonStatus::identical);
      }
    }
  }
  // A file and a folder of one name are never the same item.
  QDir(left).removeRecursively();
  QDir(right).removeRecursively();
  makeFolder(left);
  makeFolder(right);
  QDir().mkpath(left + u"/Name"_s);
  file(right + u"/Name"_s, "");
  // Brings the folder to the same time as the empty file. A folder reports size 0 as well, so size
  // and date agree and only the kind of item is left to tell the two apart.
  setModified(left + u"/Name"_s, kBase);
  FolderComparisonEngine engine;
  compareFolders(engine, false);
  EXPECT_EQ(find(engine, u"Name"_s)->status, ComparisonStatus::different);
}

TEST_F(FolderComparisonEngineTest, FilterListsOneStatusAndCountsStayWhole) {
  file(left + QStringLiteral("/l1"));
  file(left + QStringLiteral("/l2"));
  file(right + QStringLiteral("/r1"));
  file(left + QStringLiteral("/same"));
  file(right + QStringLiteral("/same"));
  file(left + QStringLiteral("/diff"), "1");
  file(right + QStringLiteral("/diff"), "22");
  FolderComparisonEngine engine;
  compareFolders(engine);
  // The 2 stands for the left-only files l1 and l2; each other status has one item. That makes
  // five in all, the number the filter for all must list at the end.
  const ComparisonStatusCounts expected{1, 1, 2, 1};
  EXPECT_EQ(engine.statusCounts(), expected);
  engine.setFilter(ComparisonFilter::leftOnly);
  EXPECT_EQ(paths(engine.filteredEntries()), QStringList({u"l1"_s, u"l2"_s}));
  EXPECT_EQ(engine.statusCounts(), expected);
  engine.setFilter(ComparisonFilter::identical);
  EXPECT_EQ(paths(engine.filteredEntries()), QStringList({u"same"_s}));
  engine.setFilter(ComparisonFilter::all);
  EXPECT_EQ(engine.filteredEntries().size(), 5u);
}

// Nothing to compare is a success: the phase is done, not failed and not idle.
TEST_F(FolderComparisonEngineTest, TwoEmptyFoldersAreDoneWithNothing) {
  FolderComparisonEngine engine;
  compareFolders(engine);
  EXPECT_EQ(engine.phase(), ComparisonPhase::done());
  EXPECT_TRUE(engine.entries().empty());
  EXPECT_EQ(engine.statusCounts(), ComparisonStatusCounts{});
}

TEST_F(FolderComparisonEngineTest, AMissingSideFailsInsteadOfShowingEverythingAsOneSided) {
  // Gives the existing side something to list. If the missing folder were read as an empty one,
  // this file would appear as left only, and a user could take that for a real result.
  file(left + QStringLiteral("/keep.txt"));
  FolderComparisonEngine engine;
  engine.setLeftURL(Url::fromLocalFile(left));
  engine.setRightURL(Url::fromLocalFile(right + QStringLiteral("/gone")));
  engine.compare();
  ASSERT_TRUE(waitUntil([&] { return engine.phase().kind != ComparisonPhase::Kind::scanning; }));
  EXPECT_EQ(engine.phase(), ComparisonPhase::failed(QStringLiteral("The folder \u201Cgone\u201D is no longer there.")));
  EXPECT_TRUE(engine.entries().empty());
}

// A folder of a server or of a cloud drive has no path on the disk: it is refused for what it is,
// not reported as a folder that went away (nor read as the disk's folder of the same path).
TEST_F(FolderComparisonEngineTest, AFolderOffTheDiskIsRefusedForWhatItIs) {
  file(left + QStringLiteral("/keep.txt"));
  const QString refusal = QStringLiteral(
      "Folder Comparison compares folders on this computer; a folder on a server or a cloud drive cannot be compared.");
  // The server URL carries the path of the left folder, which does exist on the disk. An engine
  // that looked at the path alone would compare that folder with itself and report that all is the
  // same.
  for (const Url& elsewhere : {Url::make(QStringLiteral("sftp"), QStringLiteral("user@127.0.0.1"), left),
                               cloudItemURL(CloudProvider::googleDrive, QStringLiteral("me"), QStringLiteral("g1"))}) {
    SCOPED_TRACE(elsewhere.toString().toStdString());
    // Puts the foreign folder on each side in turn, with a valid local folder opposite, so the
    // refusal cannot depend on which side is looked at first.
    for (const bool onLeft : {true, false}) {
      FolderComparisonEngine engine;
      engine.setLeftURL(onLeft ? elsewhere : Url::fromLocalFile(left));
      engine.setRightURL(onLeft ? Url::fromLocalFile(left) : elsewhere);
      engine.compare();
      ASSERT_TRUE(waitUntil([&] { return engine.phase().kind != ComparisonPhase::Kind::scanning; }));
      EXPECT_EQ(engine.phase(), ComparisonPhase::failed(refusal));
      EXPECT_TRUE(engine.entries().empty());
    }
  }
}

TEST_F(FolderComparisonEngineTest, CopiesEitherWayKeepingModificationTimes) {
  file(left + QStringLiteral("/Docs/new.txt"), "from left", kBase + 100);
  file(right + QStringLiteral("/old.txt"), "from right", kBase + 200);
  FolderComparisonEngine engine;
  compareFolders(engine, true);
  QSignalSpy failures(&engine, &FolderComparisonEngine::actionFailed);

  engine.copyToRight(*find(engine, QStringLiteral("Docs/new.txt")));
  // Waits for both conditions because a finished action is followed by a new comparison: the count
  // alone could reach zero while the list is still the old one. This needs copyToRight() to count
  // its action before it returns. The same wait follows the other actions whose new list is
  // checked.
  ASSERT_TRUE(waitUntil([&] { return engine.actionsInProgress() == 0 && engine.phase() == ComparisonPhase::done(); }));
  QFileInfo copied(right + QStringLiteral("/Docs/new.txt"));
  ASSERT_TRUE(copied.exists()) << "the missing parent folder is made";
  EXPECT_EQ(copied.lastModified().toSecsSinceEpoch(), kBase + 100);
  // Holds only because the copy kept its time. A copy dated at the moment of copying would be far
  // more than two seconds from kBase + 100 and count as different.
  EXPECT_EQ(find(engine, QStringLiteral("Docs/new.txt"))->status, ComparisonStatus::identical);

  engine.copyToLeft(*find(engine, QStringLiteral("old.txt")));
  ASSERT_TRUE(waitUntil([&] { return engine.actionsInProgress() == 0 && engine.phase() == ComparisonPhase::done(); }));
  EXPECT_EQ(QFileInfo(left + QStringLiteral("/old.txt")).lastModified().toSecsSinceEpoch(), kBase + 200);
  EXPECT_EQ(find(engine, QStringLiteral("old.txt"))->status, ComparisonStatus::identical);
  EXPECT_EQ(failures.count(), 0);
  // The copier's temporary names start with .korvale_ and are hidden, so they have to be asked for
  // explicitly.
  EXPECT_TRUE(QDir(right).entryList(QStringList{u".korvale_*"_s}, QDir::Hidden | QDir::AllEntries).isEmpty());
}

// Runs copy and undo for a whole folder and for a single file. Each round ends with the right side
// as it was at the start, which lets the next case use the same engine and undo manager.
TEST_F(FolderComparisonEngineTest, WhatACopyReplacesGoesToTheTrashAndOneUndoBringsItBack) {
  file(left + QStringLiteral("/Sub/a.txt"), "new");
  file(right + QStringLiteral("/Sub/a.txt"), "old");
  file(right + QStringLiteral("/Sub/only-right.txt"), "mine");
  file(left + QStringLiteral("/single.txt"), "new single", kBase + 100);
  file(right + QStringLiteral("/single.txt"), "old single");
  const QString trashFiles = QFile::decodeName(Trash::homeTrashPath()) + QStringLiteral("/files");
  // Returns a marker for a file that cannot be opened, so that a missing file is not mistaken for
  // an empty one.
  const auto read = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  };
  UndoManager undo;
  FolderComparisonEngine engine;
  engine.setUndoManager(&undo);
  compareFolders(engine);
  const auto settled = [&] { return engine.actionsInProgress() == 0 && engine.phase() == ComparisonPhase::done(); };
  const struct Case {
    const char* item;
    QString copied, replaced;  // a path under the right folder, what the copy put there, what it replaced
    // For Sub the two paths differ on purpose. The copy replaces the folder as a whole instead of
    // merging into it, so a.txt shows what arrived, and only-right.txt, which the left side lacks,
    // shows what had to move to the Trash with the old folder.
    QByteArray newContents, oldContents;
  } cases[] = {
      {"Sub", u"/Sub/a.txt"_s, u"/Sub/only-right.txt"_s, "new", "mine"},
      {"single.txt", u"/single.txt"_s, u"/single.txt"_s, "new single", "old single"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    ASSERT_NE(find(engine, QString::fromUtf8(c.item)), nullptr);
    engine.copyToRight(*find(engine, QString::fromUtf8(c.item)));
    ASSERT_TRUE(waitUntil(settled));
    EXPECT_EQ(read(right + c.copied), c.newContents);
    // The replaced item lies in the Trash whole, the files only the right side had included.
    EXPECT_EQ(read(trashFiles + c.replaced), c.oldContents);
    ASSERT_TRUE(undo.canUndo());
    EXPECT_EQ(undo.undoActionName(), u"Copy to Right"_s);
    undo.undo();
    // Undo runs in the background as well and is followed by a new comparison, so the wait is the
    // same as after the copy.
    ASSERT_TRUE(waitUntil(settled));
    EXPECT_EQ(read(right + c.replaced), c.oldContents) << "back in its place";
    EXPECT_FALSE(QFileInfo::exists(trashFiles + c.replaced));
  }
  EXPECT_EQ(read(right + u"/Sub/a.txt"_s), "old");
  // Both texts are 10 bytes long, so it is the 100 s between their times that makes the pair
  // different again once the old file is back.
  EXPECT_EQ(find(engine, QStringLiteral("single.txt"))->status, ComparisonStatus::different);
}

TEST_F(FolderComparisonEngineTest, AFailedCopyKeepsTheTargetAndSaysWhy) {
  file(left + QStringLiteral("/big.bin"), QByteArray(256 * 1024, 'n'));
  file(right + QStringLiteral("/big.bin"), "the old one");
  FolderComparisonEngine engine;
  compareFolders(engine);
  QSignalSpy failures(&engine, &FolderComparisonEngine::actionFailed);
  {
    // The limit applies to the whole process and ends with this block. The wait therefore stays
    // inside it: the copy must meet the limit at 64 KiB of its 256 KiB, and lifting it earlier
    // could let the copy succeed.
    FileSizeLimit limit(64 * 1024);
    engine.copyToRight(*find(engine, QStringLiteral("big.bin")));
    ASSERT_TRUE(waitUntil([&] { return engine.actionsInProgress() == 0; }));
  }
  ASSERT_EQ(failures.count(), 1);
  EXPECT_TRUE(failures.at(0).at(0).toString().startsWith(QStringLiteral("\u201Cbig.bin\u201D couldn't be copied")))
      << failures.at(0).at(0).toString().toStdString();
  QFile kept(right + QStringLiteral("/big.bin"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  // The old contents show that the target was not touched before the new copy was complete.
  EXPECT_EQ(kept.readAll(), QByteArray("the old one"));
  EXPECT_TRUE(QDir(right).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).size() == 1)
      << "no partial copy is left beside it";
}

// A row shows the target as the comparison found it: a file written there since, or one that
// appeared, is not what the user chose to replace. It stays, and the user reads why.
TEST_F(FolderComparisonEngineTest, ACopyNeverReplacesAFileChangedSinceTheComparison) {
  file(left + QStringLiteral("/a.txt"), "left a");
  file(right + QStringLiteral("/a.txt"), "right a");
  file(left + QStringLiteral("/b.txt"), "left b");
  FolderComparisonEngine engine;
  const struct Case {
    const char* what;
    QString name;
  } cases[] = {{"written since", QStringLiteral("a.txt")}, {"appeared since", QStringLiteral("b.txt")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    compareFolders(engine);
    ASSERT_NE(find(engine, c.name), nullptr);
    // Holds what the comparison saw: a 7-byte target for a.txt and no target for b.txt. The write
    // that follows makes this record out of date, which the copy has to notice for itself, as no
    // new comparison runs in between.
    const ComparisonEntry entry = *find(engine, c.name);
    const QString target = right + "/" + c.name;
    file(target, "written since", kBase + 500);
    // Made anew for each case, so the count of one below belongs to this copy alone.
    QSignalSpy failures(&engine, &FolderComparisonEngine::actionFailed);
    engine.copyToRight(entry);
    ASSERT_TRUE(waitUntil([&] { return engine.actionsInProgress() == 0; }));
    ASSERT_EQ(failures.count(), 1);
    EXPECT_EQ(
        failures.at(0).at(0).toString(),
        "\u201C" + c.name +
            "\u201D has changed since the comparison and was not replaced. Compare again to see it as it is now.");
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("written since"));
  }
}

TEST_F(FolderComparisonEngineTest, CopyOfAFolderIntoItselfIsRefused) {
  // The right folder lies inside the left one: copying Left/Nest to Right/Nest would copy a folder
  // into itself.
  right = makeFolder(left + QStringLiteral("/Nest"));
  file(right + QStringLiteral("/inner.txt"));
  FolderComparisonEngine engine;
  compareFolders(engine);
  QSignalSpy failures(&engine, &FolderComparisonEngine::actionFailed);
  // The target would be Left/Nest/Nest, which lies inside the folder being copied. The copy would
  // keep meeting its own output, so it must be refused before anything is created.
  engine.copyToRight(*find(engine, QStringLiteral("Nest")));
  ASSERT_TRUE(waitUntil([&] { return engine.actionsInProgress() == 0; }));
  EXPECT_EQ(failures.count(), 1);
  EXPECT_TRUE(QFile::exists(right + QStringLiteral("/inner.txt")));
  EXPECT_FALSE(QFileInfo::exists(right + QStringLiteral("/Nest")));
}

TEST_F(FolderComparisonEngineTest, TrashMovesOneSideAndComparesAgain) {
  file(left + QStringLiteral("/both.txt"));
  file(right + QStringLiteral("/both.txt"));
  FolderComparisonEngine engine;
  compareFolders(engine);
  // The entry exists on both sides, so the side has to be named. Only the left file may go, and
  // the new comparison then shows the pair as right only.
  engine.moveToTrash(*find(engine, QStringLiteral("both.txt")), ComparisonSide::left);
  ASSERT_TRUE(waitUntil([&] { return engine.actionsInProgress() == 0 && engine.phase() == ComparisonPhase::done(); }));
  EXPECT_FALSE(QFile::exists(left + QStringLiteral("/both.txt")));
  EXPECT_TRUE(QFile::exists(QFile::decodeName(Trash::homeTrashPath()) + QStringLiteral("/files/both.txt")));
  EXPECT_EQ(find(engine, QStringLiteral("both.txt"))->status, ComparisonStatus::rightOnly);
}

TEST_F(FolderComparisonEngineTest, ChangingAFolderClearsTheListAndDropsLateResults) {
  file(left + QStringLiteral("/a.txt"));
  const QString other = makeFolder(privateHome() + QStringLiteral("/Other"));
  FolderComparisonEngine engine;
  compareFolders(engine);
  // Taken as a copy, since changing a folder empties the list that find() points into.
  const ComparisonEntry stale = *find(engine, QStringLiteral("a.txt"));

  engine.setRightURL(Url::fromLocalFile(other));
  EXPECT_TRUE(engine.entries().empty());
  EXPECT_EQ(engine.phase(), ComparisonPhase::idle());
  // A row of the old list can no longer copy into a folder it was never compared with.
  engine.copyToRight(stale);
  // Checked straight after the call, without waiting: an entry of a cleared list is turned down at
  // once and does not start an action.
  EXPECT_EQ(engine.actionsInProgress(), 0);

  // A comparison whose folders change while it runs publishes nothing.
  engine.compare();
  engine.setRightURL(Url::fromLocalFile(right));
  // Once the pool is idle, the dropped scan has ended; its last step is queued here.
  waitForBackgroundWork(5000);
  // Runs the step that the dropped scan has queued for this thread. Without it the checks below
  // would pass simply because the late result had not arrived yet.
  QCoreApplication::processEvents();
  EXPECT_EQ(engine.phase(), ComparisonPhase::idle());
  EXPECT_TRUE(engine.entries().empty());
  EXPECT_FALSE(QFile::exists(other + QStringLiteral("/a.txt")));
}

TEST_F(FolderComparisonEngineTest, CancelKeepsTheScanFromPublishing) {
  file(left + QStringLiteral("/a.txt"));
  FolderComparisonEngine engine;
  engine.setLeftURL(Url::fromLocalFile(left));
  engine.setRightURL(Url::fromLocalFile(right));
  engine.compare();
  engine.cancel();
  EXPECT_EQ(engine.phase(), ComparisonPhase::idle());
  EXPECT_TRUE(engine.isCancelled());
  waitForBackgroundWork(5000);
  QCoreApplication::processEvents();
  // Keeps the event loop running for another 50 ms, so a result still on its way would be
  // delivered before the final checks.
  QTest::qWait(50);
  EXPECT_EQ(engine.phase(), ComparisonPhase::idle());
  EXPECT_TRUE(engine.entries().empty());
}

TEST_F(FolderComparisonEngineTest, OnlyTheLatestOfOverlappingComparisonsIsShown) {
  file(left + QStringLiteral("/first.txt"));
  FolderComparisonEngine engine;
  engine.setLeftURL(Url::fromLocalFile(left));
  engine.setRightURL(Url::fromLocalFile(right));
  QSignalSpy published(&engine, &FolderComparisonEngine::entriesChanged);
  engine.compare();
  // Written after the first comparison has started, so that one may or may not see the file. The
  // second starts later and must list both, which makes the expected result independent of timing.
  file(left + QStringLiteral("/second.txt"));
  engine.compare();
  ASSERT_TRUE(waitUntil([&] { return engine.phase() == ComparisonPhase::done(); }));
  // The phase can be done while the older scan is still running. Only when the pool is idle and
  // its queued events have run is it certain that the older result did not replace the newer list.
  waitForBackgroundWork(5000);
  QCoreApplication::processEvents();
  EXPECT_EQ(paths(engine.entries()), QStringList({u"first.txt"_s, u"second.txt"_s}));
}

TEST_F(FolderComparisonEngineTest, NamesThatAreNotUtf8KeepTheirBytes) {
  const QByteArray name("caf\xe9.txt");  // Latin-1, not UTF-8
  const QByteArray leftPath = QFile::encodeName(left) + '/' + name;
  const QByteArray rightPath = QFile::encodeName(right) + '/' + name;
  // Opened through the C library so that the byte 0xE9 reaches the disk as it is, without passing
  // through a QString.
  FILE* f = ::fopen(leftPath.constData(), "w");
  ASSERT_NE(f, nullptr);
  ::fputs("bytes", f);
  ::fclose(f);
  FolderComparisonEngine engine;
  compareFolders(engine);
  ASSERT_EQ(engine.entries().size(), 1u);
  EXPECT_EQ(engine.entries()[0].nativeRelativePath(), name);
  engine.copyToRight(engine.entries()[0]);
  ASSERT_TRUE(waitUntil([&] { return engine.actionsInProgress() == 0 && engine.phase() == ComparisonPhase::done(); }));
  // Looked up by the raw bytes for the same reason: a copy written under a converted name would
  // not be found here.
  struct stat st {};
  EXPECT_EQ(::lstat(rightPath.constData(), &st), 0) << "copied under exactly the same bytes";
  ASSERT_EQ(engine.entries().size(), 1u);
  EXPECT_EQ(engine.entries()[0].status, ComparisonStatus::identical);
}

// A name that begins with U+FEFF (EF BB BF) beside the same name without it: two entries, each
// under its own name, and a copy of the marked one writes its own bytes under its own name.
TEST_F(FolderComparisonEngineTest, ANameBeginningWithUFEFFIsComparedAsItself) {
  const QString marked = u"\uFEFFa.txt"_s;
  file(left + u"/a.txt"_s, "plain");
  file(left + u"/"_s + marked, "marked");
  file(right + u"/a.txt"_s, "plain");
  FolderComparisonEngine engine;
  compareFolders(engine);
  // The plain name comes first because 'a' (0x61) is less than 0xEF, the first byte of the marked
  // name.
  EXPECT_EQ(paths(engine.entries()), QStringList({u"a.txt"_s, marked}));
  const ComparisonEntry* entry = find(engine, marked);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->name(), marked);
  // The literal is split because 'a' is a hexadecimal digit: written in one piece, the last escape
  // would take it in and be read as a different, too large value.
  EXPECT_EQ(entry->nativeRelativePath(), QByteArray("\xEF\xBB\xBF"
                                                    "a.txt"));
  EXPECT_EQ(entry->status, ComparisonStatus::leftOnly);
  EXPECT_EQ(find(engine, u"a.txt"_s)->status, ComparisonStatus::identical);
  engine.copyToRight(*entry);
  ASSERT_TRUE(waitUntil([&] { return engine.actionsInProgress() == 0 && engine.phase() == ComparisonPhase::done(); }));
  const auto contents = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  // Had the mark been dropped on the way, this text would have ended up in a.txt, which the next
  // check rules out.
  EXPECT_EQ(contents(right + u"/"_s + marked), "marked");
  EXPECT_EQ(contents(right + u"/a.txt"_s), "plain");
  EXPECT_EQ(paths(engine.entries()), QStringList({u"a.txt"_s, marked}));
}

TEST_F(FolderComparisonEngineTest, ALinkCycleIsOneEntry) {
  file(left + QStringLiteral("/Sub/a.txt"));
  // Points back to the left folder itself, so a scan that followed links would go on through
  // Sub/up/Sub/up without an end.
  QFile::link(QStringLiteral(".."), left + QStringLiteral("/Sub/up"));
  FolderComparisonEngine engine;
  compareFolders(engine, true);
  EXPECT_EQ(paths(engine.entries()), QStringList({u"Sub"_s, u"Sub/a.txt"_s, u"Sub/up"_s}));
  EXPECT_FALSE(find(engine, QStringLiteral("Sub/up"))->isDirectory);
}

TEST(FolderScanner, AnUnprivilegedUserSeesUnreadableItemsButNotInsideLockedFolders) {
  // The private home can be entered by its owner only, so the other user needs a folder elsewhere
  // to have anything to scan.
  SharedTemporaryDir shared;
  ASSERT_TRUE(shared.isValid());
  const QString root = makeFolder(shared.path() + QStringLiteral("/side"));
  ::chmod(QFile::encodeName(root).constData(), 0755);
  const QString secret = writeFile(root + QStringLiteral("/secret.txt"), "12345");
  ::chmod(QFile::encodeName(secret).constData(), 0);
  writeFile(root + QStringLiteral("/Locked/inner.txt"), "x");
  ::chmod(QFile::encodeName(root + QStringLiteral("/Locked")).constData(), 0700);

  // The changed file system identity belongs to this one thread: no helper readers.
  FolderScanner::Result result;
  runAsNobody([&] { result = FolderScanner::scan(QFile::encodeName(root), true, {}, 1); });
  ASSERT_EQ(result.error, 0);
  QStringList seen;
  for (const FolderScanner::Item& item : result.items) seen << QString::fromUtf8(result.path(item));
  // The locked folder is listed, its contents are not, and the scan still reports no error. Below
  // the top, a folder that cannot be read does not fail the whole side; the second scan shows that
  // the same folder is an error when it is the top one.
  EXPECT_EQ(seen, QStringList({u"Locked"_s, u"secret.txt"_s}));
  EXPECT_EQ(result.items[1].size, 5) << "size and date need no read permission";

  runAsNobody([&] { result = FolderScanner::scan(QFile::encodeName(root + QStringLiteral("/Locked")), true, {}, 1); });
  EXPECT_EQ(result.error, EACCES) << "a side that cannot be read is an error, not an empty folder";
}

// Several threads read the folders of one side: the list must hold every item exactly once, in
// byte order, whoever read it, the same as one reader's and as find(1)'s.
TEST(FolderScanner, ParallelReadersListTheWholeTreeOnceInOrder) {
  // In the private home, which goes by its bytes: the name that is not UTF-8 stays removable.
  const QString root = privateHome() + QStringLiteral("/tree");
  // Makes 12 x 4 folders with 5 files each. File sizes are the sum of the three indexes, so an
  // item that was given another item's size can be noticed.
  for (int a = 0; a < 12; ++a) {
    for (int b = 0; b < 4; ++b) {
      const QString folder = root + QStringLiteral("/d%1/s%2").arg(a).arg(b);
      for (int c = 0; c < 5; ++c) writeFile(folder + QStringLiteral("/f%1.txt").arg(c), QByteArray(a + b + c, 'x'));
    }
  }
  // These two hidden entries, one a folder with a file in it and one a plain file, must be missing
  // from both the scanner's list and the expected one.
  writeFile(root + QStringLiteral("/d3/.hidden/inner.txt"), "x");
  writeFile(root + QStringLiteral("/d3/s1/.dot"), "x");
  QFile::link(QStringLiteral(".."), root + QStringLiteral("/d5/s2/up"));
  const QByteArray nonUtf8 = QFile::encodeName(root) + "/d7/caf\xe9";
  ASSERT_EQ(::mkdir(nonUtf8.constData(), 0755), 0);
  ::close(::creat((nonUtf8 + "/inside").constData(), 0644));

  QProcess find;
  find.setProcessEnvironment([] {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Makes find handle names as plain bytes whatever the locale of the machine, which matters for
    // the folder whose name is not UTF-8.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return env;
  }());
  // Hidden names are pruned together with all below them, and the rest is printed relative to the
  // root. Each path ends with a NUL, the one byte a path cannot contain, so no name can break the
  // splitting.
  find.start(QStringLiteral("find"),
             {root, QStringLiteral("-mindepth"), QStringLiteral("1"), QStringLiteral("-name"), QStringLiteral(".*"),
              QStringLiteral("-prune"), QStringLiteral("-o"), QStringLiteral("-printf"), QStringLiteral("%P\\0")});
  ASSERT_TRUE(find.waitForFinished(30000));
  QList<QByteArray> expected = find.readAllStandardOutput().split('\0');
  expected.removeLast();                        // after the last terminator
  // Sorts whole paths rather than names within a folder: d1/s0 comes before d10, because '/'
  // (0x2F) is less than '0' (0x30).
  std::sort(expected.begin(), expected.end());  // bytes, as the scanner orders them

  // One reader and four must give the same list, so the order may not depend on which thread
  // finishes first.
  for (int readers : {1, 4}) {
    SCOPED_TRACE(readers);
    const FolderScanner::Result result = FolderScanner::scan(QFile::encodeName(root), true, {}, readers);
    ASSERT_EQ(result.error, 0);
    QList<QByteArray> seen;
    for (const FolderScanner::Item& item : result.items) seen << result.path(item).toByteArray();
    EXPECT_EQ(seen, expected);
    for (const FolderScanner::Item& item : result.items) {
      if (result.path(item) == "d11/s3/f4.txt") {
        // The file of a = 11, b = 3 and c = 4: 11 + 3 + 4 = 18 bytes. That the path is present at
        // all follows from the list comparison above.
        EXPECT_EQ(item.size, 18);
      }
      if (result.path(item) == "d5/s2/up") {
        EXPECT_FALSE(item.isDirectory) << "a link is never entered";
      }
    }
  }

  // The callback asks for a stop from its very first call, so the readers may find nothing to do
  // at all.
  const FolderScanner::Result stopped = FolderScanner::scan(
      QFile::encodeName(root), true, [] { return true; }, 4);
  EXPECT_TRUE(stopped.cancelled) << "and it returns instead of waiting for readers that never come";
}

// A side removed or swapped for another folder while it is read would show everything as one-sided:
// the scan fails instead, whichever folder it was in at the time.
TEST(FolderScanner, ASideThatGoesAwayDuringTheScanIsAnError) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    const char* name;
    bool replaceWithNewFolder;
  };
  for (const Case& c : {Case{"moved-away", false}, Case{"replaced", true}}) {
    SCOPED_TRACE(c.name);
    const QString side = dir.path() + QLatin1Char('/') + QLatin1String(c.name);
    // Three subfolders leave the scan with work to do after the top folder, which is when the side
    // goes away.
    for (int i = 0; i < 3; ++i) writeFile(side + QStringLiteral("/d%1/file.txt").arg(i), "x");
    std::atomic<int> asked{0};
    // The callback answers false throughout, so the scan is never cancelled; it serves only as a
    // way into the middle of the walk. At its second call the side is renamed, and in one case an
    // empty folder takes its name. There the path exists again, so the scanner has to notice that
    // it is no longer the same folder and cannot rely on the path being present.
    const FolderScanner::Result result = FolderScanner::scan(
        QFile::encodeName(side), true,
        [&] {
          // Once the top folder has been read, the side goes away under the scan.
          if (++asked == 2 && QFile::rename(side, side + QStringLiteral(".old")) && c.replaceWithNewFolder)
            QDir().mkdir(side);
          return false;
        },
        1);
    EXPECT_EQ(result.error, ENOENT);
    EXPECT_TRUE(result.items.empty());
  }
}

// Two folders read by one set of readers: each side's list is the one a scan of that folder alone
// gives, none of one side's items lands in the other's list, and a side that cannot be read or goes
// away is that side's error only.
TEST(FolderScanner, TwoFoldersReadTogetherGiveEachItsOwnList) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString sides[2] = {dir.path() + u"/L"_s, dir.path() + u"/R"_s};
  // Left gets d0 to d5 and right d2 to d7, so four folder names occur on both sides. The files are
  // f on one side and g on the other, and sizes are a + c against a * c, so an item that lands in
  // the wrong list shows up.
  for (int a = 0; a < 6; ++a)
    for (int c = 0; c < 4; ++c) {
      writeFile(sides[0] + u"/d%1/f%2.txt"_s.arg(a).arg(c), QByteArray(a + c, 'x'));
      writeFile(sides[1] + u"/d%1/g%2.txt"_s.arg(a + 2).arg(c), QByteArray(a * c, 'y'));
    }
  // Turns each item into its path and size, so that one comparison covers members, order and
  // sizes.
  const auto listed = [](const FolderScanner::Result& result) {
    QStringList seen;
    for (const FolderScanner::Item& item : result.items)
      seen << QString::fromUtf8(result.path(item)) + u" "_s + QString::number(item.size);
    return seen;
  };
  const QString missing = dir.path() + u"/none"_s;
  struct Case {
    const char* name;
    QString folders[2];
    int errors[2];
  };
  // Where one side is missing, the other must still come back complete and without an error.
  const Case cases[] = {{"both", {sides[0], sides[1]}, {0, 0}},
                        {"left missing", {missing, sides[1]}, {ENOENT, 0}},
                        {"right missing", {sides[0], missing}, {0, ENOENT}},
                        {"both missing", {missing, missing}, {ENOENT, ENOENT}}};
  for (const Case& c : cases) {
    for (const bool subfolders : {true, false}) {
      for (const int readers : {1, 4}) {
        SCOPED_TRACE(testing::Message() << c.name << " subfolders " << subfolders << " readers " << readers);
        const QByteArray folders[2] = {QFile::encodeName(c.folders[0]), QFile::encodeName(c.folders[1])};
        const std::array<FolderScanner::Result, 2> together =
            FolderScanner::scanTogether(folders, subfolders, {}, readers);
        for (int side = 0; side < 2; ++side) {
          EXPECT_EQ(together[side].error, c.errors[side]) << "side " << side;
          EXPECT_FALSE(together[side].cancelled);
          // The reference is a scan of that folder alone with a single reader, so sharing readers
          // between the sides may not change either list.
          EXPECT_EQ(listed(together[side]), listed(FolderScanner::scan(folders[side], subfolders, {}, 1)))
              << "side " << side;
        }
      }
    }
  }
  const QByteArray both[2] = {QFile::encodeName(sides[0]), QFile::encodeName(sides[1])};
  const std::array<FolderScanner::Result, 2> stopped = FolderScanner::scanTogether(
      both, true, [] { return true; }, 4);
  EXPECT_TRUE(stopped[0].cancelled && stopped[1].cancelled);

  // The right side goes away once the walk has begun: its list would show every item as left only.
  const QString moved = sides[1] + u".old"_s;
  // Atomic because the callback is run by the scan and counts its own calls. At the second call
  // the right side is renamed while the left one stays, which must fail the right list alone.
  std::atomic<int> asked{0};
  const std::array<FolderScanner::Result, 2> oneGone = FolderScanner::scanTogether(
      both, true,
      [&] {
        if (++asked == 2) QFile::rename(sides[1], moved);
        return false;
      },
      1);
  EXPECT_EQ(oneGone[1].error, ENOENT);
  EXPECT_TRUE(oneGone[1].items.empty());
  EXPECT_EQ(oneGone[0].error, 0);
  // The left list must be whole, not merely free of an error: it has to equal a separate scan of
  // the same folder.
  EXPECT_EQ(listed(oneGone[0]), listed(FolderScanner::scan(both[0], true, {}, 1)));
}

}  // namespace

// Run by AKilledCopyLeavesNothingAfterTheNextStart: copies the file named in the environment over
// the one named there, and stops for good after its first block, until it is killed.
TEST(ComparisonLeftoversChild, DISABLED_CopiesUntilKilled) {
  // Outside its parent test there is nobody to kill the process, and the hook below would sleep
  // for good.
  if (!isChildScenario()) GTEST_SKIP();
  // Tells the parent once and then does not return, so the unfinished copy stays on the disk in
  // the state a sudden end would leave.
  FileCopier::setStepHookForTesting([] {
    tellParent(u"copying"_s);
    for (;;) QThread::sleep(60);
  });
  std::optional<Trash::Entry> replaced;
  // Not expected to return: the process is killed while the hook holds the copy. The last argument
  // is needed only for the call.
  ComparisonItemCopy::copyReplacing(QFile::encodeName(qEnvironmentVariable("KORVALE_SCENARIO_SOURCE")),
                                    QFile::encodeName(qEnvironmentVariable("KORVALE_SCENARIO_TARGET")), &replaced);
}

// Covers a copy that cannot clean up after itself because its process is gone. The next start has
// to remove the leftover, and must do so without taking the user's own files of a similar name.
TEST(ComparisonLeftovers, AKilledCopyLeavesNothingAfterTheNextStart) {
  const QString home = privateHome();
  const QString source = writeFile(home + u"/Left/big.bin"_s, QByteArray(40 * 1024 * 1024, 'x'));
  const QString right = home + u"/Right"_s;
  writeFile(right + u"/big.bin"_s, "the old one");
  writeFile(right + u"/.korvale_copynotes"_s, "the user's");  // named alike, and the user's
  {
    ChildScenario copy(u"ComparisonLeftoversChild.DISABLED_CopiesUntilKilled"_s,
                       {{u"KORVALE_SCENARIO_SOURCE"_s, source}, {u"KORVALE_SCENARIO_TARGET"_s, right + u"/big.bin"_s}});
    // The child may only be killed once it has reported from inside the copy; killed earlier, it
    // might not have created anything to clean up.
    ASSERT_TRUE(copy.waitForLine(u"copying"_s)) << copy.output().toStdString();
    copy.killHard();
  }
  const auto tree = [&right] {
    // Hidden and system entries are included because the leftover's name begins with a dot.
    QStringList names = QDir(right).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
  };
  // Makes sure there is a leftover to remove, since otherwise the final check would prove nothing.
  // The underscore at the end of the pattern matters: .korvale_copynotes lacks it and is not
  // counted.
  ASSERT_EQ(tree().filter(u".korvale_copy_"_s).size(), 1) << tree().join(u' ').toStdString();
  ASSERT_TRUE(cleanUpAsTheNextStartWould());
  // The leftover is gone, while the target and the user's file are both still there.
  EXPECT_EQ(tree(), (QStringList{u".korvale_copynotes"_s, u"big.bin"_s}));
}
