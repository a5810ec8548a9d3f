// What a killed copy leaves in its destination (its hidden partial item) goes at the next start, or
// when a later copy goes into that folder; only our own work items, only those of an earlier run,
// never through a link.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>

#include "FileOperationTestSupport.h"
#include "files/operations/FileCopier.h"
#include "platform/PartialsLedger.h"
#include "support/ChildScenario.h"
#include "support/SmallDisk.h"

namespace korvale::test {
namespace {

using fileops::leftoversIn;
using fileops::makeFolder;

// Whether the ledger of leftovers records the folder (whatever the name prefix and file system).
bool ledgerLists(const QString& folder) {
  QFile ledger(PartialsLedger::shared().filePath());
  if (!ledger.open(QIODevice::ReadOnly)) return false;
  const QByteArray recorded = QFile::encodeName(folder).toPercentEncoding("/");
  for (const QByteArray& line : ledger.readAll().split('\n'))
    if (line.split(' ').front() == recorded) return true;
  return false;
}

int mountCommand(const QStringList& arguments) {
  return QProcess::execute(QStringLiteral("mount"), arguments);
}

}  // namespace

// Run by AKilledCopyLeavesNoPartialForLong: copies the file named in the environment into the folder
// named there, and stops for good after its first block, until it is killed.
TEST(PartialLeftoversChild, DISABLED_CopiesUntilKilled) {
  if (!isChildScenario()) GTEST_SKIP();
  FileCopier::setStepHookForTesting([] {
    tellParent(QStringLiteral("copying"));
    for (;;) QThread::sleep(60);
  });
  fileops::runOperation({fileops::fileUrl(qEnvironmentVariable("KORVALE_SCENARIO_SOURCE"))},
                        qEnvironmentVariable("KORVALE_SCENARIO_DESTINATION"), fileops::OperationType::copy);
}

// Run by AKilledCopyLeavesNoPartialForLong: a later copy into the folder, by a later run.
TEST(PartialLeftoversChild, DISABLED_CopiesOnce) {
  if (!isChildScenario()) GTEST_SKIP();
  const fileops::RunRecord run =
      fileops::runOperation({fileops::fileUrl(qEnvironmentVariable("KORVALE_SCENARIO_SOURCE"))},
                            qEnvironmentVariable("KORVALE_SCENARIO_DESTINATION"), fileops::OperationType::copy);
  tellParent(run.errors.empty() ? QStringLiteral("copied") : QStringLiteral("failed"));
}

TEST(PartialLeftovers, AKilledCopyLeavesNoPartialForLong) {
  for (const bool byNextStart : {true, false}) {
    SCOPED_TRACE(byNextStart ? "the next start" : "a later copy into the folder");
    const QString source =
        writeFile(makeFolder(QStringLiteral("from")) + QStringLiteral("/big.bin"), QByteArray(40 * 1024 * 1024, 'x'));
    const QString destination = makeFolder(byNextStart ? QStringLiteral("to-start") : QStringLiteral("to-copy"));
    {
      ChildScenario copy(QStringLiteral("PartialLeftoversChild.DISABLED_CopiesUntilKilled"),
                         {{QStringLiteral("KORVALE_SCENARIO_SOURCE"), source},
                          {QStringLiteral("KORVALE_SCENARIO_DESTINATION"), destination}});
      ASSERT_TRUE(copy.waitForLine(QStringLiteral("copying"))) << copy.output().toStdString();
      copy.killHard();
    }
    ASSERT_EQ(leftoversIn(destination).size(), 1) << "the killed copy left no partial item to find";
    if (byNextStart) {
      ASSERT_TRUE(cleanUpAsTheNextStartWould());
    } else {
      const QString small = writeFile(privateHome() + QStringLiteral("/from/small.txt"), "small");
      ChildScenario later(QStringLiteral("PartialLeftoversChild.DISABLED_CopiesOnce"),
                          {{QStringLiteral("KORVALE_SCENARIO_SOURCE"), small},
                           {QStringLiteral("KORVALE_SCENARIO_DESTINATION"), destination}});
      ASSERT_TRUE(later.waitForLine(QStringLiteral("copied"))) << later.output().toStdString();
    }
    EXPECT_EQ(leftoversIn(destination), QStringList());
    EXPECT_EQ(QDir(destination).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              byNextStart ? QStringList() : QStringList{QStringLiteral("small.txt")});
  }
}

TEST(PartialLeftovers, OnlyOurOwnWorkItemsOfAnEarlierRunGoAndNeverThroughALink) {
  const QString recorded = makeFolder(QStringLiteral("recorded"));
  const QString unrecorded = makeFolder(QStringLiteral("unrecorded"));
  const QString outside = makeFolder(QStringLiteral("outside"));
  writeFile(outside + QStringLiteral("/keep.txt"), "the user's");
  struct Item {
    QString name;
    bool removed;
  };
  const QList<Item> items = {
      {QStringLiteral(".korvale_partial_0A1B"), true},                                     // a copy's partial item
      {QStringLiteral(".korvale_unzip_2C3D"), true},                                       // a ZIP's staging
      {QStringLiteral(".notes.txt.korvale-0123456789abcdef0123456789abcdef.part"), true},  // a download
      {QStringLiteral(".korvale_replaced_4E5F"), false},  // the user's old item, set aside
      {QStringLiteral(".korvale_moving_6A7B"), false},    // the user's item on its way
      {QStringLiteral(".korvale_partialnotes"), false},
      {QStringLiteral("visible.txt"), false},
  };
  for (const Item& item : items) writeFile(recorded + u'/' + item.name + QStringLiteral("/inside"), "x");
  ASSERT_TRUE(QFile::link(outside, recorded + QStringLiteral("/.korvale_partial_LINK")));
  writeFile(unrecorded + QStringLiteral("/.korvale_partial_8C9D/inside"), "x");

  // Held while the next start runs, as a killed run left the folder in the ledger.
  const PartialsLedger::Registration registration = PartialsLedger::shared().record(QFile::encodeName(recorded));
  // Of this run: not stale.
  EXPECT_EQ(PartialsLedger::removeStaleItems(QFile::encodeName(recorded)), 0);

  ASSERT_TRUE(cleanUpAsTheNextStartWould());

  QStringList expected;
  for (const Item& item : items)
    if (!item.removed) expected << item.name;
  expected.sort();
  QStringList left = QDir(recorded).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  left.sort();
  EXPECT_EQ(left, expected);
  EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/keep.txt")));
  EXPECT_TRUE(QFileInfo::exists(unrecorded + QStringLiteral("/.korvale_partial_8C9D/inside")));
}

// A killed run's leftovers on a disk that is not there at the next starts (a drive taken out, a
// share not mounted: the folder is missing) stay recorded, and go at the first start that finds
// the disk back; the user's items beside them stay.
TEST(PartialLeftovers, LeftoversOnADiskAbsentAtAStartGoOnceItIsBack) {
  const QString disk = makeFolder(QStringLiteral("usb-drive"));
  const QString folder = disk + QStringLiteral("/work");
  writeFile(folder + QStringLiteral("/.korvale_partial_1A2B/inside"), "x");
  writeFile(folder + QStringLiteral("/kept.txt"), "the user's");
  {
    // The killed run's record: written when the item was begun, never taken back.
    const PartialsLedger::Registration registration = PartialsLedger::shared().record(QFile::encodeName(folder));
  }
  ASSERT_TRUE(ledgerLists(folder));

  ASSERT_TRUE(QDir().rename(disk, disk + QStringLiteral("-away")));  // the disk is taken out
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    ASSERT_TRUE(cleanUpAsTheNextStartWould());
    EXPECT_TRUE(ledgerLists(folder));
  }
  ASSERT_TRUE(QDir().rename(disk + QStringLiteral("-away"), disk));  // and back
  ASSERT_TRUE(cleanUpAsTheNextStartWould());
  EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("kept.txt")});
  EXPECT_FALSE(ledgerLists(folder));
}

// A killed run's leftovers at the top of a disk (a stick copied to) whose mount folder stays, empty,
// while the disk is out: that folder is reached, but on another file system, so nothing is said of
// the leftovers yet; the record stays, and they go at the first start that finds the disk back.
TEST(PartialLeftovers, LeftoversOnADiskWhoseEmptyMountFolderRemainsGoOnceItIsBack) {
  const SmallDisk disk(1024 * 1024);
  ASSERT_TRUE(disk.error().isEmpty()) << disk.error().toStdString();
  const QString folder = makeFolder(QStringLiteral("media-stick"));
  ASSERT_EQ(mountCommand({QStringLiteral("--bind"), disk.path(), folder}), 0) << "this case needs root";
  auto mounted = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {QStringLiteral("--lazy"), folder}); });
  writeFile(folder + QStringLiteral("/.korvale_partial_1A2B/inside"), "x");
  writeFile(folder + QStringLiteral("/kept.txt"), "the user's");
  {
    // The killed run's record: written when the item was begun, never taken back.
    const PartialsLedger::Registration registration = PartialsLedger::shared().record(QFile::encodeName(folder));
  }
  ASSERT_TRUE(ledgerLists(folder));

  ASSERT_EQ(QProcess::execute(QStringLiteral("umount"), {folder}), 0);  // the stick is taken out
  ASSERT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    ASSERT_TRUE(cleanUpAsTheNextStartWould());
    EXPECT_TRUE(ledgerLists(folder));
  }
  ASSERT_EQ(mountCommand({QStringLiteral("--bind"), disk.path(), folder}), 0);  // and back
  ASSERT_TRUE(cleanUpAsTheNextStartWould());
  EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("kept.txt")});
  EXPECT_FALSE(ledgerLists(folder));
}

}  // namespace korvale::test
