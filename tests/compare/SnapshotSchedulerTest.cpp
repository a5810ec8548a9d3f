#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include "compare/CompareTestSupport.h"
#include "compare/FolderSnapshotConfigStore.h"
#include "compare/SnapshotOperations.h"
#include "compare/SnapshotScheduler.h"
#include "platform/UserDefaults.h"
#include "support/NotificationServiceMock.h"

using namespace korvale;
using namespace korvale::test;
using namespace Qt::StringLiterals;

namespace {

// The scheduler runs on a fake clock; checks are called by the test, as the shell's timer would.
class SnapshotSchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(notifications.isReady()) << notifications.failure().toStdString();
    now = QDateTime(QDate(2026, 6, 3), QTime(12, 0), Qt::UTC);
    scheduler.setClock([this] { return now; });
    source = makeFolder(privateHome() + u"/Projects"_s);
    writeFile(source + u"/plan.txt"_s, "plan");
  }

  FolderSnapshotConfig addJob(const QString& name, SnapshotScheduleFrequency frequency,
                              std::optional<QDateTime> nextRun) {
    FolderSnapshotConfig config = FolderSnapshotConfig::makeDefault();
    config.name = name;
    config.sourcePath = source;
    config.destPath = privateHome() + u"/Backups/"_s + name;
    config.scheduleEnabled = true;
    config.scheduleFrequency = frequency;
    config.nextRunDate = nextRun;
    FolderSnapshotConfigStore::shared().upsert(config);
    return config;
  }

  // Runs one check to its end.
  void check(bool atLaunch = false) {
    QSignalSpy finished(&scheduler, &SnapshotScheduler::checkFinished);
    if (atLaunch)
      scheduler.checkAtLaunch();
    else
      scheduler.checkDueConfigs();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 20000));
  }

  static FolderSnapshotConfig stored(const FolderSnapshotConfig& config) {
    return FolderSnapshotConfigStore::shared().config(config.id).value();
  }

  static int snapshotCount(const FolderSnapshotConfig& config) {
    return static_cast<int>(SnapshotOperations::listSnapshots(config).size());
  }

  QStringList titles() const {
    QStringList result;
    for (const auto& notice : notifications.notices()) result << notice.title;
    return result;
  }

  NotificationServiceMock notifications;
  SnapshotScheduler scheduler;
  QDateTime now;
  QString source;
};

TEST_F(SnapshotSchedulerTest, TheLaunchCheckCatchesUpAMissedRunOnce) {
  const auto recent = addJob(u"Recent"_s, SnapshotScheduleFrequency::hourly, now.addSecs(-600));
  const auto missed = addJob(u"Missed"_s, SnapshotScheduleFrequency::hourly, now.addSecs(-7200));
  const auto exact = addJob(u"Exact"_s, SnapshotScheduleFrequency::daily, now.addSecs(-86400));
  check(/*atLaunch=*/true);
  EXPECT_FALSE(scheduler.isLaunchCheck);

  ASSERT_TRUE(notifications.waitForNotices(3));
  const auto notices = notifications.notices();
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[0].title, u"Snapshot Completed"_s);
  EXPECT_EQ(notices[0].body, u"\"\u2068Recent\u2069\" \u2014 new snapshot created successfully."_s);
  EXPECT_EQ(notices[1].title, u"Missed Snapshot Caught Up"_s);
  EXPECT_EQ(notices[1].body,
            u"\"\u2068Missed\u2069\" was scheduled while Korvale was closed. A snapshot has been created now."_s);
  EXPECT_EQ(notices[2].title, u"Snapshot Completed"_s) << "exactly one interval overdue is not missed";
  EXPECT_TRUE(notices[1]
                  .hints.value(u"x-korvale-identifier"_s)
                  .toString()
                  .startsWith(u"korvale.snapshot."_s + missed.id.toString(QUuid::WithoutBraces).toUpper() + u"."_s));

  EXPECT_EQ(snapshotCount(missed), 1) << "many missed runs are made up by one snapshot";
  EXPECT_EQ(stored(missed).lastRunDate, now);
  EXPECT_EQ(stored(missed).nextRunDate, now.addSecs(3600)) << "counted from the check, not the old date";
  EXPECT_EQ(stored(exact).nextRunDate, now.addSecs(86400));
  EXPECT_EQ(stored(recent).lastRunDate, now) << "every job of a check gets the check's time";

  // The same overdue state found by a later check is an ordinary run.
  FolderSnapshotConfig again = stored(missed);
  again.nextRunDate = now.addSecs(-7200);
  FolderSnapshotConfigStore::shared().upsert(again);
  check();
  ASSERT_TRUE(notifications.waitForNotices(4));
  EXPECT_EQ(titles().last(), u"Snapshot Completed"_s);
}

TEST_F(SnapshotSchedulerTest, OnlyEnabledDueJobsWithBothFoldersRun) {
  const auto fresh = addJob(u"Fresh"_s, SnapshotScheduleFrequency::daily, std::nullopt);
  const auto future = addJob(u"Future"_s, SnapshotScheduleFrequency::daily, now.addSecs(60));
  auto disabled = addJob(u"Disabled"_s, SnapshotScheduleFrequency::daily, now.addSecs(-60));
  disabled.scheduleEnabled = false;
  FolderSnapshotConfigStore::shared().upsert(disabled);
  auto noDest = addJob(u"NoDest"_s, SnapshotScheduleFrequency::daily, now.addSecs(-60));
  noDest.destPath.clear();
  FolderSnapshotConfigStore::shared().upsert(noDest);

  check(/*atLaunch=*/true);
  ASSERT_TRUE(notifications.waitForNotices(1));
  QTest::qWait(100);
  EXPECT_EQ(titles(), QStringList({u"Snapshot Completed"_s})) << "a job never run before is not a missed run";
  EXPECT_EQ(snapshotCount(fresh), 1);
  EXPECT_EQ(snapshotCount(future), 0);
  EXPECT_EQ(snapshotCount(disabled), 0);
  EXPECT_EQ(stored(disabled).nextRunDate, now.addSecs(-60)) << "a disabled job's dates stay";
  EXPECT_FALSE(stored(disabled).lastRunDate.has_value());
}

TEST_F(SnapshotSchedulerTest, AFailingJobIsRetriedWithGrowingPauses) {
  auto job = addJob(u"Broken"_s, SnapshotScheduleFrequency::hourly, now.addSecs(-60));
  job.sourcePath = privateHome() + u"/Missing"_s;
  FolderSnapshotConfigStore::shared().upsert(job);

  // Checks every minute for a quarter of an hour: tries at 0, 1, 3, 7 and 15 minutes.
  QList<int> triedAt;
  QSignalSpy runs(&scheduler, &SnapshotScheduler::runFinished);
  for (int minute = 0; minute <= 15; ++minute) {
    const int before = static_cast<int>(runs.count());
    check(minute == 0);
    if (runs.count() > before) triedAt << minute;
    now = now.addSecs(60);
  }
  EXPECT_EQ(triedAt, QList<int>({0, 1, 3, 7, 15}));
  ASSERT_TRUE(notifications.waitForNotices(5));
  const auto notices = notifications.notices();
  EXPECT_EQ(notices[0].title, u"Snapshot Failed"_s);
  EXPECT_EQ(
      notices[0].body,
      u"\"\u2068Broken\u2069\": \u201C\u2068Missing\u2069\u201D couldn't be copied because it no longer exists."_s);
  EXPECT_EQ(stored(job).nextRunDate, job.nextRunDate) << "a failed run leaves the job due";
  EXPECT_FALSE(stored(job).lastRunDate.has_value());

  // Pointed at a folder that exists, it is tried at the very next check.
  job.sourcePath = source;
  FolderSnapshotConfigStore::shared().upsert(job);
  check();
  ASSERT_TRUE(notifications.waitForNotices(6));
  EXPECT_EQ(titles().last(), u"Snapshot Completed"_s);
}

TEST_F(SnapshotSchedulerTest, ADestinationInsideTheSourceIsRefused) {
  auto job = addJob(u"Nested"_s, SnapshotScheduleFrequency::daily, std::nullopt);
  job.destPath = source + u"/Backups"_s;
  FolderSnapshotConfigStore::shared().upsert(job);
  check();
  ASSERT_TRUE(notifications.waitForNotices(1));
  EXPECT_EQ(notifications.notices()[0].title, u"Snapshot Failed"_s);
  EXPECT_FALSE(QFileInfo::exists(job.destPath));
}

TEST_F(SnapshotSchedulerTest, AJobRemovedOrChangedDuringItsRunIsNotWrittenBackStale) {
  const auto removed = addJob(u"Removed"_s, SnapshotScheduleFrequency::daily, std::nullopt);
  const auto edited = addJob(u"Edited"_s, SnapshotScheduleFrequency::daily, std::nullopt);
  QSignalSpy finished(&scheduler, &SnapshotScheduler::checkFinished);
  scheduler.checkDueConfigs();  // the first job's copy is under way now
  ASSERT_TRUE(scheduler.runningIDs.contains(removed.id));

  // While it copies, the stored list changes: the first job goes, the second is switched off.
  // (The store has no removal; a fresh store over a rewritten value stands for one.)
  FolderSnapshotConfig off = edited;
  off.scheduleEnabled = false;
  off.maxKeep = 7;
  UserDefaults::standard().setData(FolderSnapshotConfigStore::key,
                                   QJsonDocument(QJsonArray({off.toJson()})).toJson(QJsonDocument::Compact));
  UserDefaults::resetStandardForTesting();
  ASSERT_EQ(FolderSnapshotConfigStore::shared().configs().size(), 1u);

  ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 20000));
  EXPECT_FALSE(FolderSnapshotConfigStore::shared().config(removed.id).has_value()) << "not brought back";
  const FolderSnapshotConfig after = stored(edited);
  EXPECT_FALSE(after.scheduleEnabled) << "switched off during the check: not run, not re-enabled";
  EXPECT_EQ(after.maxKeep, 7);
  EXPECT_EQ(snapshotCount(edited), 0);
  EXPECT_TRUE(scheduler.runningIDs.isEmpty());
}

TEST_F(SnapshotSchedulerTest, OverlappingChecksDoNotRunAJobTwice) {
  const auto job = addJob(u"Once"_s, SnapshotScheduleFrequency::daily, std::nullopt);
  QSignalSpy finished(&scheduler, &SnapshotScheduler::checkFinished);
  scheduler.checkDueConfigs();
  scheduler.checkDueConfigs();  // a tick while the first copy runs
  ASSERT_TRUE(waitUntil([&] { return finished.count() == 2; }, 20000));
  scheduler.checkDueConfigs();  // and one after it, still within the minute
  ASSERT_TRUE(waitUntil([&] { return finished.count() == 3; }, 20000));
  EXPECT_EQ(snapshotCount(job), 1);
  EXPECT_EQ(scheduler.checkCount(), 3);
}

}  // namespace
