#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>
#include <atomic>

#include "compare/CompareTestSupport.h"
#include "compare/SnapshotJob.h"
#include "compare/SnapshotOperations.h"
#include "files/operations/FileCopier.h"

using namespace korvale;
using namespace korvale::test;
using namespace Qt::StringLiterals;

namespace {

QDateTime localTime(int year, int month, int day, int hour, int minute) {
  return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
}

class SnapshotOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source = makeFolder(privateHome() + QStringLiteral("/Projects"));
    writeFile(source + QStringLiteral("/plan.txt"), "plan");
    writeFile(source + QStringLiteral("/.hidden"), "kept too");
    writeFile(source + QStringLiteral("/Sub/deep.txt"), "deep");
    dest = privateHome() + QStringLiteral("/Backups");
    config = FolderSnapshotConfig::makeDefault();
    config.name = QStringLiteral("Projects");
    config.sourcePath = source;
    config.destPath = dest;
  }

  QStringList listedNames() const {
    QStringList names;
    for (const SnapshotFolder& s : SnapshotOperations::listSnapshots(config)) names << s.name;
    return names;
  }

  QStringList destEntries() const {
    return QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }

  QString source, dest;
  FolderSnapshotConfig config;
};

TEST_F(SnapshotOperationsTest, NamesCarryASortableStampAndANumberWhenTaken) {
  EXPECT_EQ(SnapshotOperations::snapshotName(QStringLiteral("Projects"), localTime(2026, 6, 3, 12, 35), 1),
            QStringLiteral("Projects (2026-06-03 12.35)"));
  EXPECT_EQ(SnapshotOperations::snapshotName(QStringLiteral("Projects"), localTime(2026, 6, 3, 0, 5), 3),
            QStringLiteral("Projects (2026-06-03 00.05) 3"));

  const QDateTime now = localTime(2026, 6, 3, 12, 35);
  QStringList made;
  for (int i = 0; i < 3; ++i) {
    const SnapshotResult result = createSnapshotNow(config, now);
    ASSERT_TRUE(result.succeeded()) << result.error->message.toStdString();
    made << result.snapshot->name;
  }
  EXPECT_EQ(made, QStringList({u"Projects (2026-06-03 12.35)"_s, u"Projects (2026-06-03 12.35) 2"_s,
                               u"Projects (2026-06-03 12.35) 3"_s}));
  // A file bearing the next name counts as taken too.
  writeFile(dest + QStringLiteral("/Projects (2026-06-03 12.35) 4"), "in the way");
  EXPECT_EQ(createSnapshotNow(config, now).snapshot->name, QStringLiteral("Projects (2026-06-03 12.35) 5"));
}

TEST_F(SnapshotOperationsTest, ASnapshotIsAWholeCopyWithHiddenFilesAndTimes) {
  QFile::setPermissions(source + QStringLiteral("/plan.txt"), QFile::ReadOwner);
  setModified(source + QStringLiteral("/plan.txt"), 1'600'000'000);
  const SnapshotResult result = createSnapshotNow(config, localTime(2026, 1, 2, 3, 4));
  ASSERT_TRUE(result.succeeded()) << result.error->message.toStdString();
  const QString snapshot = QFile::decodeName(result.snapshot->path);
  EXPECT_EQ(snapshot, dest + QStringLiteral("/Projects (2026-01-02 03.04)"));
  EXPECT_TRUE(QFile::exists(snapshot + QStringLiteral("/.hidden")));
  EXPECT_TRUE(QFile::exists(snapshot + QStringLiteral("/Sub/deep.txt")));
  EXPECT_EQ(QFileInfo(snapshot + QStringLiteral("/plan.txt")).lastModified().toSecsSinceEpoch(), 1'600'000'000);
  EXPECT_EQ(destEntries(), QStringList({u"Projects (2026-01-02 03.04)"_s})) << "no temporary item is left";
}

TEST_F(SnapshotOperationsTest, EmptyPathsAndADestinationInsideTheSourceAreRefused) {
  const QString invalid = QStringLiteral("Please select both a source and a destination folder.");
  FolderSnapshotConfig noSource = config;
  noSource.sourcePath.clear();
  FolderSnapshotConfig noDest = config;
  noDest.destPath.clear();
  EXPECT_EQ(createSnapshotNow(noSource, QDateTime::currentDateTime()).error->message, invalid);
  EXPECT_EQ(createSnapshotNow(noDest, QDateTime::currentDateTime()).error->message, invalid);

  for (const QString& inside : {source, source + QStringLiteral("/"), source + QStringLiteral("/Sub/Backups")}) {
    SCOPED_TRACE(inside.toStdString());
    FolderSnapshotConfig nested = config;
    nested.destPath = inside;
    const SnapshotResult result = createSnapshotNow(nested, QDateTime::currentDateTime());
    ASSERT_FALSE(result.succeeded());
    EXPECT_EQ(result.error->code, SnapshotError::destinationInsideSource);
  }
  // Through a link to the source, too.
  QFile::link(source, privateHome() + QStringLiteral("/link-to-projects"));
  FolderSnapshotConfig viaLink = config;
  viaLink.destPath = privateHome() + QStringLiteral("/link-to-projects/Backups");
  EXPECT_FALSE(createSnapshotNow(viaLink, QDateTime::currentDateTime()).succeeded());
  EXPECT_FALSE(QFileInfo::exists(source + QStringLiteral("/Sub/Backups")));
  EXPECT_FALSE(QFileInfo::exists(source + QStringLiteral("/Backups")));
  EXPECT_FALSE(QFileInfo::exists(dest));
}

TEST_F(SnapshotOperationsTest, AMissingDestinationIsMadeAndAMissingSourceFails) {
  config.destPath = dest + QStringLiteral("/deep/er");
  EXPECT_TRUE(createSnapshotNow(config, QDateTime::currentDateTime()).succeeded());
  config.sourcePath = privateHome() + QStringLiteral("/Gone");
  config.destPath = privateHome() + QStringLiteral("/Fresh");
  const SnapshotResult result = createSnapshotNow(config, QDateTime::currentDateTime());
  ASSERT_FALSE(result.succeeded());
  EXPECT_EQ(result.error->message, QStringLiteral("\u201CGone\u201D couldn't be copied because it no longer exists."));
  EXPECT_TRUE(QFileInfo(config.destPath).isDir()) << "the destination made before the copy stays";
}

TEST_F(SnapshotOperationsTest, ListsOnlyTheJobsOwnSnapshotsNewestFirst) {
  // Snapshots taken at three times, made in an order and with modification times that disagree
  // with the names: only the time in the name counts.
  for (const QString& name :
       {QStringLiteral("Projects (2026-06-03 12.35) 2"), QStringLiteral("Projects (2025-12-31 23.59)"),
        QStringLiteral("Projects (2026-06-03 12.35)"), QStringLiteral("Projects (2026-06-04 09.00)")}) {
    makeFolder(dest + QLatin1Char('/') + name);
    setModified(dest + QLatin1Char('/') + name, 1'000'000'000);
  }
  // Decoys: a user's folders named almost like a snapshot, another job's snapshot, a file, a
  // link and a hidden folder of the right form.
  for (const char* decoy : {"Projects (old)", "projects (2026-06-05 10.00)", "Projects-(2026-06-05 10.00)",
                            "Projects (2026-06-05 10.00) copy", "Projects (2026-06-05 10.00) 01",
                            "Projects (2026-13-05 10.00)", "Projects (2026-06-05 10.00)x", "Photos (2026-06-05 10.00)",
                            ".Projects (2026-06-05 10.00)", "Projects (2026-06-05 10.00) (2026-06-05 10.00)"})
    makeFolder(dest + QLatin1Char('/') + QLatin1String(decoy));
  writeFile(dest + QStringLiteral("/Projects (2026-06-06 10.00)"), "a file");
  QFile::link(source, dest + QStringLiteral("/Projects (2026-06-07 10.00)"));

  EXPECT_EQ(listedNames(), QStringList({u"Projects (2026-06-04 09.00)"_s, u"Projects (2026-06-03 12.35) 2"_s,
                                        u"Projects (2026-06-03 12.35)"_s, u"Projects (2025-12-31 23.59)"_s}));

  config.destPath = dest + QStringLiteral("/missing");
  EXPECT_TRUE(listedNames().isEmpty());
  config.destPath.clear();
  EXPECT_TRUE(listedNames().isEmpty());
}

TEST_F(SnapshotOperationsTest, PruningKeepsTheNewestAndNeverTouchesDecoys) {
  const QStringList snapshots = {u"Projects (2026-06-01 08.00)"_s, u"Projects (2026-06-02 08.00)"_s,
                                 u"Projects (2026-06-03 08.00)"_s};
  const QStringList decoys = {u"Projects (old)"_s, u"Photos (2026-01-01 08.00)"_s,
                              u"Projects (2020-01-01 08.00) copy"_s};
  for (const QString& name : snapshots + decoys) writeFile(dest + QLatin1Char('/') + name + QStringLiteral("/f"), "x");
  QFile::link(source, dest + QStringLiteral("/Projects (2019-01-01 08.00)"));
  // A read-only folder inside a snapshot does not stop its deletion.
  QFile::setPermissions(dest + QStringLiteral("/Projects (2026-06-01 08.00)"), QFile::ReadOwner | QFile::ExeOwner);

  config.maxKeep = 0;
  EXPECT_EQ(SnapshotOperations::pruneSnapshots(config), 0);
  EXPECT_EQ(listedNames().size(), 3);

  config.maxKeep = 1;
  EXPECT_EQ(SnapshotOperations::pruneSnapshots(config), 0);
  EXPECT_EQ(listedNames(), QStringList({u"Projects (2026-06-03 08.00)"_s}));
  for (const QString& decoy : decoys)
    EXPECT_TRUE(QFileInfo(dest + QLatin1Char('/') + decoy).isDir()) << decoy.toStdString();
  EXPECT_TRUE(QFileInfo(dest + QStringLiteral("/Projects (2019-01-01 08.00)")).isSymLink());
  EXPECT_TRUE(QFile::exists(source + QStringLiteral("/plan.txt"))) << "a link's target is never deleted";
}

TEST_F(SnapshotOperationsTest, AFailedCopyLeavesNothingAndPrunesNothing) {
  writeFile(source + QStringLiteral("/big.bin"), QByteArray(512 * 1024, 'b'));
  makeFolder(dest + QStringLiteral("/Projects (2026-06-01 08.00)"));
  config.maxKeep = 1;
  SnapshotResult result;
  {
    FileSizeLimit limit(64 * 1024);
    result = createSnapshotNow(config, localTime(2026, 6, 2, 8, 0));
  }
  ASSERT_FALSE(result.succeeded());
  EXPECT_TRUE(result.error->message.startsWith(QStringLiteral("\u201CProjects\u201D couldn't be copied")))
      << result.error->message.toStdString();
  EXPECT_EQ(destEntries(), QStringList({u"Projects (2026-06-01 08.00)"_s}));
}

TEST_F(SnapshotOperationsTest, AFullDiskRemovesThePartialSnapshotAndKeepsTheOlderOnes) {
  makeFolder(dest);
  if (::mount("tmpfs", QFile::encodeName(dest).constData(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here; the write limit test covers the failure";
  struct Unmount {
    QByteArray path;
    ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
  } unmount{QFile::encodeName(dest)};
  writeFile(source + QStringLiteral("/big.bin"), QByteArray(1024 * 1024, 'b'));
  writeFile(dest + QStringLiteral("/Projects (2026-06-01 08.00)/f"), "older");
  config.maxKeep = 1;
  const SnapshotResult result = createSnapshotNow(config, localTime(2026, 6, 2, 8, 0));
  ASSERT_FALSE(result.succeeded());
  EXPECT_TRUE(result.error->message.contains(QStringLiteral("there isn't enough space")))
      << result.error->message.toStdString();
  EXPECT_EQ(destEntries(), QStringList({u"Projects (2026-06-01 08.00)"_s}));
}

TEST_F(SnapshotOperationsTest, AJobReportsThroughItsSignalsAndCanBeCancelled) {
  const JobPtr job = startSnapshotJob(config, localTime(2026, 6, 2, 8, 0));
  EXPECT_EQ(job->title(), u"Creating Snapshot"_s);
  EXPECT_EQ(job->message(), u"Creating snapshot\u2026"_s);
  QSignalSpy finished(job.get(), &Job::finished);
  ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
  ASSERT_TRUE(job->result().succeeded());
  ASSERT_EQ(job->result().processed.size(), 1u);
  EXPECT_EQ(job->result().processed[0].toLocalFile(), dest + u"/Projects (2026-06-02 08.00)"_s);

  // The copy waits after its first file until the job has been cancelled.
  std::atomic<bool> cancelSent{false};
  FileCopier::setStepHookForTesting([&] {
    for (int i = 0; i < 500 && !cancelSent.load(); ++i) QThread::msleep(10);
  });
  const JobPtr cancelled = startSnapshotJob(config, localTime(2026, 6, 2, 9, 0));
  cancelled->cancel();
  cancelSent = true;
  QSignalSpy cancelledFinished(cancelled.get(), &Job::finished);
  ASSERT_TRUE(waitUntil([&] { return cancelledFinished.count() == 1; }));
  EXPECT_TRUE(cancelled->result().cancelled);
  EXPECT_TRUE(cancelled->result().processed.empty());
  FileCopier::setStepHookForTesting({});
  EXPECT_EQ(destEntries(), QStringList({u"Projects (2026-06-02 08.00)"_s})) << "a cancelled copy leaves nothing";
}

}  // namespace
