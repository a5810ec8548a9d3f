#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>

#include "SyncTestSupport.h"
#include "files/operations/FileCopier.h"
#include "platform/UserNotifications.h"
#include "support/NotificationServiceMock.h"
#include "sync/FolderSyncProfileStore.h"
#include "sync/SyncScheduler.h"

using namespace korvale;
using namespace korvale::test;
using namespace Qt::StringLiterals;

namespace {

// The scheduler runs on a fake clock; checks are called by the test, as the shell's timer would.
class SyncSchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(notifications.isReady()) << notifications.failure().toStdString();
    UserNotifications::setSharedBusForTesting(notifications.bus());
    now = QDateTime(QDate(2026, 6, 3), QTime(12, 0), Qt::UTC);
    scheduler.setClock([this] { return now; });
  }
  void TearDown() override { HeldCopies::uninstall(); }

  // A scheduled profile between two new folders, stored.
  FolderSyncProfile addProfile(const QString& name, std::optional<QDateTime> nextRun,
                               SyncSchedule::Frequency frequency = SyncSchedule::Frequency::everyHour,
                               bool enabled = true) {
    const QString base = dir.path() + u"/"_s + name;
    QDir().mkpath(base + u"/left"_s);
    QDir().mkpath(base + u"/right"_s);
    FolderSyncProfile profile =
        syncProfile(SyncEndpoint::local(base + u"/left"_s), SyncEndpoint::local(base + u"/right"_s));
    profile.name = name;
    profile.schedule = SyncSchedule{enabled, frequency, std::nullopt, nextRun};
    FolderSyncProfileStore::shared().upsert(profile);
    return profile;
  }

  QString side(const FolderSyncProfile& profile, const char* which, const QString& relative = {}) const {
    return dir.path() + u"/"_s + profile.name + u"/"_s + QLatin1String(which) + u"/"_s + relative;
  }

  void check() {
    QSignalSpy finished(&scheduler, &SyncScheduler::checkFinished);
    scheduler.checkDueProfiles();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 30000));
  }

  static FolderSyncProfile stored(const FolderSyncProfile& profile) {
    return FolderSyncProfileStore::shared().profile(profile.id).value();
  }

  NotificationServiceMock notifications;
  SyncScheduler scheduler;
  QDateTime now;
  QTemporaryDir dir;
};

}  // namespace

TEST_F(SyncSchedulerTest, RunsDueProfilesInOrderAndMovesTheirSchedulesOnFromTheCheck) {
  const auto overdue = addProfile(u"Overdue"_s, now.addDays(-3));
  writeFile(side(overdue, "left", u"a.txt"_s), "a");
  const auto never = addProfile(u"Never"_s, std::nullopt, SyncSchedule::Frequency::everyWeek);
  writeFile(side(never, "left", u"1.txt"_s), "1");
  writeFile(side(never, "right", u"2.txt"_s), "2");
  writeFile(side(never, "right", u"3.txt"_s), "3");
  const auto later = addProfile(u"Later"_s, now.addSecs(60));
  const auto off = addProfile(u"Off"_s, now.addDays(-1), SyncSchedule::Frequency::everyDay, false);
  check();

  EXPECT_EQ(readFile(side(overdue, "right", u"a.txt"_s)), "a");
  EXPECT_EQ(stored(overdue).schedule->lastRunDate, now);
  EXPECT_EQ(stored(overdue).schedule->nextRunDate, now.addSecs(3600));
  EXPECT_EQ(stored(never).schedule->lastRunDate, now) << "every profile of a check gets the check's time";
  EXPECT_EQ(stored(never).schedule->nextRunDate, now.addSecs(604800));
  EXPECT_TRUE(stored(never).lastRunDate.has_value()) << "the run's own date, set by the engine";
  EXPECT_EQ(stored(later).schedule, later.schedule);
  EXPECT_EQ(stored(off).schedule, off.schedule);
  EXPECT_TRUE(treeOf(side(later, "right")).isEmpty());

  ASSERT_TRUE(notifications.waitForNotices(2));
  const auto notices = notifications.notices();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].title, u"Sync Completed \u2014 \u2068Overdue\u2069"_s);
  EXPECT_EQ(notices[0].body, u"1 item synced successfully."_s);
  EXPECT_EQ(notices[1].title, u"Sync Completed \u2014 \u2068Never\u2069"_s);
  EXPECT_EQ(notices[1].body, u"3 items synced successfully."_s);
  EXPECT_EQ(notices[0].hints.value(u"x-korvale-identifier"_s).toString(),
            u"korvale.sync."_s + overdue.id.toString(QUuid::WithoutBraces).toUpper());
}

// The desktop draws the notice as plain text: a profile's name (often a folder's) goes isolated, its
// bidirectional controls shown, so that it reorders none of Korvale's words in the title.
TEST_F(SyncSchedulerTest, ANameInANoticeKeepsToItselfAndShowsItsControls) {
  addProfile(u"invoice\u202Egpj \u2067x"_s, std::nullopt);
  check();
  ASSERT_TRUE(notifications.waitForNotices(1));
  EXPECT_EQ(notifications.notices()[0].title,
            u"Sync Completed \u2014 \u2068invoice\u2039RLO\u203Agpj \u2039RLI\u203Ax\u2069"_s);
}

TEST_F(SyncSchedulerTest, NoticesOfOneProfileReplaceEachOther) {
  const auto profile = addProfile(u"Docs"_s, std::nullopt);
  check();
  ASSERT_TRUE(notifications.waitForNotices(1));
  EXPECT_EQ(notifications.notices()[0].body, u"Everything is already up to date."_s);
  EXPECT_EQ(notifications.notices()[0].replacesID, 0u);
  const QString identifier = u"korvale.sync."_s + profile.id.toString(QUuid::WithoutBraces).toUpper();
  ASSERT_TRUE(waitUntil([&] { return UserNotifications::shared().shownID(identifier) != 0; }));
  now = now.addSecs(3600);
  check();
  ASSERT_TRUE(notifications.waitForNotices(2));
  EXPECT_EQ(notifications.notices()[1].replacesID, UserNotifications::shared().shownID(identifier));
  EXPECT_NE(notifications.notices()[1].replacesID, 0u);
}

TEST_F(SyncSchedulerTest, FailedEntriesOrAFailedScanAreAFailureAndConflictsAreNotCounted) {
  const auto conflicted = addProfile(u"Conflicted"_s, std::nullopt);
  writeFile(side(conflicted, "left", u"c.txt"_s), "left");
  writeFile(side(conflicted, "right", u"c.txt"_s), "right side");
  const QDateTime same = QFileInfo(side(conflicted, "left", u"c.txt"_s)).lastModified();
  ASSERT_TRUE(setModified(side(conflicted, "right", u"c.txt"_s), same));
  FolderSyncProfile nested = addProfile(u"Nested"_s, std::nullopt);
  nested.rightEndpoint = SyncEndpoint::local(side(nested, "left", u"inner"_s));
  FolderSyncProfileStore::shared().upsert(nested);
  const auto broken = addProfile(u"Broken"_s, std::nullopt);
  writeFile(side(broken, "left", u"sub/x.txt"_s), "x");
  // A file where the run needs a folder: "sub" is a conflict, and the copy into it fails.
  writeFile(side(broken, "right", u"sub"_s), "not a folder");
  check();

  ASSERT_TRUE(notifications.waitForNotices(3));
  const auto notices = notifications.notices();
  EXPECT_EQ(notices[0].title, u"Sync Completed \u2014 \u2068Conflicted\u2069"_s);
  EXPECT_EQ(notices[0].body, u"Everything is already up to date."_s) << "a conflict is no synced item";
  EXPECT_EQ(notices[1].title, u"Sync Failed \u2014 \u2068Nested\u2069"_s);
  EXPECT_EQ(notices[1].body, u"Open Folder Sync for details."_s);
  EXPECT_EQ(notices[2].title, u"Sync Failed \u2014 \u2068Broken\u2069"_s);
  EXPECT_EQ(stored(nested).schedule->nextRunDate, now.addSecs(3600)) << "a failed run is tried one interval later";
}

TEST_F(SyncSchedulerTest, AScheduledRunAndAPanelRunOfOneProfileNeverOverlap) {
  const auto profile = addProfile(u"Shared"_s, std::nullopt);
  writeFile(side(profile, "left", u"a.txt"_s), "a");
  auto held = std::make_unique<HeldCopies>();
  QSignalSpy finished(&scheduler, &SyncScheduler::checkFinished);
  scheduler.checkDueProfiles();
  ASSERT_TRUE(held->waitForCopy());
  // The panel's engine, on the same profile, may preview but not run.
  FolderSyncEngine panel(profile);
  ASSERT_TRUE(scanToPreview(panel));
  panel.startSync();
  EXPECT_TRUE(panel.phase().is(SyncPhase::Kind::failed));
  // A second check meanwhile does not start it again.
  QSignalSpy runs(&scheduler, &SyncScheduler::runFinished);
  scheduler.checkDueProfiles();
  held->release();
  ASSERT_TRUE(waitUntil([&] { return finished.count() == 2; }, 30000));
  EXPECT_EQ(runs.count(), 1);

  // And the other way round: while the panel runs it, a check leaves it due.
  writeFile(side(profile, "left", u"b.txt"_s), "b");
  FolderSyncEngine again(stored(profile));
  ASSERT_TRUE(scanToPreview(again));
  held = std::make_unique<HeldCopies>();
  again.startSync();
  ASSERT_TRUE(held->waitForCopy());
  now = now.addSecs(7200);
  const auto before = stored(profile).schedule;
  check();
  EXPECT_EQ(runs.count(), 1);
  EXPECT_EQ(stored(profile).schedule, before);
  held->release();
  ASSERT_TRUE(waitForPhase(again, SyncPhase::Kind::completed));
}

TEST_F(SyncSchedulerTest, AProfileDeletedOrSwitchedOffDuringItsRunStaysSo) {
  const auto deleted = addProfile(u"Deleted"_s, std::nullopt);
  writeFile(side(deleted, "left", u"a.txt"_s), "a");
  const auto switchedOff = addProfile(u"SwitchedOff"_s, std::nullopt);
  writeFile(side(switchedOff, "left", u"b.txt"_s), "b");
  HeldCopies held;
  QSignalSpy finished(&scheduler, &SyncScheduler::checkFinished);
  QSignalSpy runs(&scheduler, &SyncScheduler::runFinished);
  scheduler.checkDueProfiles();
  ASSERT_TRUE(held.waitForCopy());
  FolderSyncProfileStore::shared().remove(deleted.id);
  FolderSyncProfile off = stored(switchedOff);
  off.schedule->isEnabled = false;
  FolderSyncProfileStore::shared().upsert(off);
  held.release();
  ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 30000));
  EXPECT_FALSE(FolderSyncProfileStore::shared().profile(deleted.id));
  EXPECT_EQ(runs.count(), 1) << "the profile switched off before its turn did not run";
  EXPECT_FALSE(stored(switchedOff).schedule->isEnabled);
  EXPECT_TRUE(treeOf(side(switchedOff, "right")).isEmpty());
}

// A scheduled run has no preview, and its scan comes just before its run: what changes between the
// two is still left alone. Here the user saves "notes.txt" while the run copies "a.txt".
TEST_F(SyncSchedulerTest, AScheduledRunActsOnlyOnWhatItsScanSaw) {
  const auto profile = addProfile(u"Notes"_s, std::nullopt);
  writeFile(side(profile, "left", u"a.txt"_s), "a");
  writeFile(side(profile, "left", u"notes.txt"_s), "notes");
  ASSERT_TRUE(setModified(side(profile, "left", u"notes.txt"_s), now.addSecs(-3600)));
  writeFile(side(profile, "right", u"notes.txt"_s), "newer notes");
  HeldCopies held;
  QSignalSpy finished(&scheduler, &SyncScheduler::checkFinished);
  scheduler.checkDueProfiles();
  ASSERT_TRUE(held.waitForCopy());
  writeFile(side(profile, "left", u"notes.txt"_s), "my edit, saved during the run");
  held.release();
  ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 30000));
  EXPECT_EQ(readFile(side(profile, "left", u"notes.txt"_s)), "my edit, saved during the run");
  EXPECT_EQ(readFile(side(profile, "right", u"a.txt"_s)), "a");
  ASSERT_TRUE(notifications.waitForNotices(1));
  EXPECT_EQ(notifications.notices()[0].title, u"Sync Failed \u2014 \u2068Notes\u2069"_s);
}
