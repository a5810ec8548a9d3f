// The tracker as a caller meets it: the sheet over the window while the job runs, and the job's
// ending told once, after the caller's own follow-up, with the right text or none.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QPointer>
#include <QSignalSpy>
#include <thread>

#include "files/operations/Job.h"
#include "platform/widgets/Alert.h"
#include "support/TestSupport.h"
#include "ui/JobProgressSheet.h"
#include "ui/JobTracker.h"

namespace korvale {
namespace {

using test::waitUntil;

class JobTrackerTest : public ::testing::Test {
 protected:
  JobTrackerTest() {
    window.resize(640, 480);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    Alert::clearShownForTesting();
    Alert::setTestResponder([this](Alert& alert) -> std::optional<int> {
      events << QStringLiteral("alert: ") + alert.informativeText();
      return 0;
    });
  }
  ~JobTrackerTest() override { Alert::setTestResponder({}); }

  QMainWindow window;
  QStringList events;
};

JobResult failedWith(const QStringList& messages) {
  JobResult result;
  for (const QString& message : messages) result.errors.push_back(Error::make(QStringLiteral("Test"), 1, message));
  return result;
}

TEST_F(JobTrackerTest, ShowsTheSheetWhileTheJobRunsAndTellsItsEndAfterTheCallersFollowUp) {
  JobPtr job = Job::create(QStringLiteral("Duplicating"), 1);
  JobTracker* tracker =
      JobTracker::track(job, QStringLiteral("Duplicating..."), QStringLiteral("Processing 1 items..."), &window);
  QSignalSpy done(tracker, &JobTracker::done);
  QObject::connect(job.get(), &Job::finished, &window, [this] { events << QStringLiteral("caller"); });
  QPointer<JobProgressSheet> sheet = tracker->sheet();
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->parentWidget(), &window);

  std::thread([job] { job->finish(failedWith({QStringLiteral("first"), QStringLiteral("second")})); }).join();
  ASSERT_TRUE(done.wait(5000));
  EXPECT_FALSE(sheet && sheet->isVisible());
  // One alert, with the first error, after the caller's own handler.
  EXPECT_EQ(events, (QStringList{QStringLiteral("caller"), QStringLiteral("alert: first")}));
  ASSERT_TRUE(Alert::lastShownForTesting());
  EXPECT_EQ(Alert::lastShownForTesting()->messageText, JobTracker::errorTitle());
  EXPECT_EQ(Alert::lastShownForTesting()->buttons, QStringList{QStringLiteral("OK")});
}

TEST_F(JobTrackerTest, SaysWhatTheEndingNeedsAndNothingMore) {
  JobResult notice;
  notice.notice = QStringLiteral("2 entries were left out.");
  JobResult cancelledWithNotice = notice;
  cancelledWithNotice.cancelled = true;
  const JobTracker::FailureText worded = [](const JobResult& r) {
    return QStringLiteral("Could not duplicate the item: ") + r.errors.front().message;
  };
  const JobTracker::FailureText silent = [](const JobResult&) { return QString(); };
  struct Case {
    const char* what;
    JobResult result;
    JobTracker::FailureText failureText;
    QStringList alerts;
  };
  const Case cases[] = {
      {"success", JobResult{}, {}, {}},
      {"success with a notice", notice, {}, {QStringLiteral("alert: 2 entries were left out.")}},
      {"cancelled: its notice is moot", cancelledWithNotice, {}, {}},
      {"the caller's wording",
       failedWith({QStringLiteral("No space left")}),
       worded,
       {QStringLiteral("alert: Could not duplicate the item: No space left")}},
      {"the caller handles it", failedWith({QStringLiteral("x")}), silent, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    events.clear();
    JobPtr job = Job::create(QStringLiteral("Work"));
    JobTracker* tracker = JobTracker::track(job, QStringLiteral("Working..."), {}, &window, c.failureText);
    QSignalSpy done(tracker, &JobTracker::done);
    job->finish(c.result);
    ASSERT_TRUE(done.wait(5000));
    EXPECT_EQ(events, c.alerts);
  }
}

TEST_F(JobTrackerTest, AJobThatEndedBeforeItWasHandedOverIsStillTold) {
  JobPtr job = Job::create(QStringLiteral("Extracting"));
  job->finish(failedWith({QStringLiteral("Unzip failed (Code: 9).")}));
  JobTracker* tracker = JobTracker::track(job, QStringLiteral("Extracting..."), {}, &window);
  QSignalSpy done(tracker, &JobTracker::done);
  ASSERT_TRUE(done.wait(5000));
  EXPECT_EQ(events, QStringList{QStringLiteral("alert: Unzip failed (Code: 9).")});
}

TEST_F(JobTrackerTest, ADismissedSheetLeavesTheJobRunningAndItsErrorsToldAndTheWindowMayGoFirst) {
  JobPtr job = Job::create(QStringLiteral("Copying"));
  JobTracker* tracker = JobTracker::track(job, QStringLiteral("Copying..."), {}, &window);
  QSignalSpy done(tracker, &JobTracker::done);
  tracker->dismissSheet();
  EXPECT_EQ(tracker->sheet(), nullptr);
  EXPECT_FALSE(job->isCancelled());
  job->finish(failedWith({QStringLiteral("gone")}));
  ASSERT_TRUE(done.wait(5000));
  EXPECT_EQ(events, QStringList{QStringLiteral("alert: gone")});

  // The window closes while a job still runs: the tracker goes with it, the job ends unheard.
  auto other = std::make_unique<QMainWindow>();
  JobPtr running = Job::create(QStringLiteral("Copying"));
  QPointer<JobTracker> orphan = JobTracker::track(running, QStringLiteral("Copying..."), {}, other.get());
  other.reset();
  EXPECT_TRUE(orphan.isNull());
  running->finish(failedWith({QStringLiteral("late")}));
  QCoreApplication::processEvents();
  EXPECT_EQ(events, QStringList{QStringLiteral("alert: gone")});
}

}  // namespace
}  // namespace korvale
