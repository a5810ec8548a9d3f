// The job type on real threads: reports in order, conflict questions answered through a reply at
// once, later, never or by cancelling, and a result given exactly once.
#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <thread>

#include "files/operations/Job.h"
#include "platform/Dispatch.h"
#include "support/TestSupport.h"

namespace korvale {
namespace {

using test::waitUntil;

struct Watch {
  std::vector<std::pair<QString, double>> reports;
  std::vector<JobResult> results;
  int cancelRequests = 0;
};

std::shared_ptr<Watch> watch(const JobPtr& job) {
  auto w = std::make_shared<Watch>();
  QObject::connect(job.get(), &Job::progressChanged, job.get(),
                   [w](const QString& message, double fraction) { w->reports.emplace_back(message, fraction); });
  QObject::connect(job.get(), &Job::finished, job.get(), [w](const JobResult& r) { w->results.push_back(r); });
  QObject::connect(job.get(), &Job::cancelRequested, job.get(), [w] { ++w->cancelRequests; });
  return w;
}

TEST(JobTest, ReportsReachTheMainThreadInOrderAndStopAtTheEnd) {
  JobPtr job = Job::create(QStringLiteral("Copying"));
  auto w = watch(job);
  std::thread worker([job] {
    for (int i = 1; i <= 50; ++i) job->setProgress(QStringLiteral("Item %1").arg(i), i / 50.0);
    job->setMessage(QStringLiteral("Finishing"));
    JobResult result;
    result.processed.push_back(Url::fromLocalFile(QStringLiteral("/tmp/a")));
    job->finish(result);
    job->setProgress(QStringLiteral("too late"), 0.1);  // after the end: dropped
    job->finish(JobResult{});                           // only the first end counts
  });
  worker.join();
  ASSERT_TRUE(waitUntil([&] { return !w->results.empty(); }));
  test::waitUntil([] { return false; }, 50);  // anything still queued arrives now

  ASSERT_EQ(w->reports.size(), 51u);
  for (int i = 1; i <= 50; ++i) {
    EXPECT_EQ(w->reports[static_cast<size_t>(i - 1)].first, QStringLiteral("Item %1").arg(i));
    EXPECT_DOUBLE_EQ(w->reports[static_cast<size_t>(i - 1)].second, i / 50.0);
  }
  // A message alone keeps the fraction last reported.
  EXPECT_EQ(w->reports.back().first, QStringLiteral("Finishing"));
  EXPECT_DOUBLE_EQ(w->reports.back().second, 1.0);
  EXPECT_EQ(job->message(), QStringLiteral("Finishing"));

  ASSERT_EQ(w->results.size(), 1u);
  EXPECT_TRUE(job->isFinished());
  EXPECT_TRUE(job->result().succeeded());
  ASSERT_EQ(job->result().processed.size(), 1u);
  EXPECT_EQ(job->result().processed[0].path(), QStringLiteral("/tmp/a"));
}

TEST(JobTest, AFreshJobKnowsNoFraction) {
  JobPtr job = Job::create(QStringLiteral("Compressing"));
  EXPECT_EQ(job->title(), QStringLiteral("Compressing"));
  EXPECT_LT(job->fraction(), 0.0);
  EXPECT_FALSE(job->isFinished());
  EXPECT_FALSE(job->isCancelled());
}

// How the watcher deals with the question, and what the waiting worker hears.
enum class Watcher { answersAtOnce, answersLater, neverListens, dropsTheReply };

TEST(JobTest, ConflictQuestionsAreAnsweredThroughTheReply) {
  const struct {
    Watcher watcher;
    ConflictResolution expected;
    bool applyToAll;
  } cases[] = {
      {Watcher::answersAtOnce, ConflictResolution::replace, true},
      {Watcher::answersLater, ConflictResolution::keepBoth, false},
      {Watcher::neverListens, ConflictResolution::skip, false},
      {Watcher::dropsTheReply, ConflictResolution::skip, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.watcher));
    JobPtr job = Job::create(QStringLiteral("Copying"));
    QStringList asked;
    if (c.watcher != Watcher::neverListens) {
      QObject::connect(job.get(), &Job::conflict, job.get(), [&asked, &c](JobConflictReply* reply) {
        asked << reply->name();
        switch (c.watcher) {
          case Watcher::answersAtOnce:
            reply->answer({c.expected, c.applyToAll});
            break;
          case Watcher::answersLater:
            QTimer::singleShot(30, reply, [reply, &c] { reply->answer({c.expected, c.applyToAll}); });
            break;
          case Watcher::dropsTheReply:
            delete reply;
            break;
          case Watcher::neverListens:
            break;
        }
      });
    }
    std::atomic<bool> answered{false};
    ConflictAnswer heard;
    std::thread worker([&] {
      heard = job->askConflict(QStringLiteral("report.txt"));
      answered = true;
    });
    EXPECT_TRUE(waitUntil([&] { return answered.load(); }));
    worker.join();
    EXPECT_EQ(heard.resolution, c.expected);
    EXPECT_EQ(heard.applyToAll, c.applyToAll);
    if (c.watcher != Watcher::neverListens) {
      EXPECT_EQ(asked, QStringList{QStringLiteral("report.txt")});
    }
  }
}

TEST(JobTest, CancellingReleasesAWorkerWaitingForAnAnswer) {
  // Cancelled through the job (a sheet's button) or through its progress object alone (old callers).
  for (const bool throughProgressObject : {false, true}) {
    SCOPED_TRACE(throughProgressObject);
    JobPtr job = Job::create(QStringLiteral("Moving"));
    auto w = watch(job);
    QPointer<JobConflictReply> pending;
    QObject::connect(job.get(), &Job::conflict, job.get(), [&pending](JobConflictReply* reply) { pending = reply; });
    std::atomic<bool> answered{false};
    ConflictAnswer heard{ConflictResolution::replace, true};
    std::thread worker([&] {
      heard = job->askConflict(QStringLiteral("a.txt"));
      answered = true;
      job->finish(JobResult{});
    });
    ASSERT_TRUE(waitUntil([&] { return !pending.isNull(); }));
    if (throughProgressObject)
      job->progress()->cancel();
    else
      job->cancel();
    ASSERT_TRUE(waitUntil([&] { return !w->results.empty(); }));
    worker.join();
    EXPECT_EQ(heard.resolution, ConflictResolution::cancelOperation);
    EXPECT_FALSE(heard.applyToAll);
    EXPECT_TRUE(job->isCancelled());
    EXPECT_TRUE(w->results[0].cancelled);  // the worker did not say so; the job knows
    EXPECT_FALSE(w->results[0].succeeded());
    EXPECT_EQ(w->cancelRequests, throughProgressObject ? 0 : 1);
    // A late answer changes nothing.
    if (pending) pending->answer({ConflictResolution::replace, false});
    job->cancel();  // after the end: nothing more
    EXPECT_EQ(w->cancelRequests, throughProgressObject ? 0 : 1);
  }
}

TEST(JobTest, AskingAfterACancelAnswersCancelWithoutAQuestion) {
  JobPtr job = Job::create(QStringLiteral("Copying"));
  int questions = 0;
  QObject::connect(job.get(), &Job::conflict, job.get(), [&questions](JobConflictReply*) { ++questions; });
  job->cancel();
  ConflictAnswer heard;
  std::thread worker([&] { heard = job->askConflict(QStringLiteral("b")); });
  worker.join();
  EXPECT_EQ(heard.resolution, ConflictResolution::cancelOperation);
  test::waitUntil([] { return false; }, 50);
  EXPECT_EQ(questions, 0);
}

TEST(JobTest, FailuresAndNoticesTravelInTheResult) {
  JobPtr job = Job::create(QStringLiteral("Extracting"));
  auto w = watch(job);
  runInBackground([job] {
    JobResult result;
    result.errors.push_back(Error::make(QStringLiteral("Archive"), 2, QStringLiteral("Extraction failed.")));
    result.notice = QStringLiteral("2 entries were left out.");
    job->finish(result);
  });
  ASSERT_TRUE(waitUntil([&] { return !w->results.empty(); }));
  EXPECT_FALSE(w->results[0].succeeded());
  EXPECT_FALSE(w->results[0].cancelled);
  ASSERT_EQ(w->results[0].errors.size(), 1u);
  EXPECT_EQ(w->results[0].errors[0].message, QStringLiteral("Extraction failed."));
  EXPECT_EQ(w->results[0].notice, QStringLiteral("2 entries were left out."));
}

TEST(JobTest, AWorkerMayOutliveEveryWatcher) {
  // The watcher lets go at once; the worker's hold keeps the job alive to its end, and the object
  // goes away on the main thread afterwards.
  std::atomic<bool> done{false};
  QPointer<Job> object;
  {
    JobPtr job = Job::create(QStringLiteral("Checksum"));
    object = job.get();
    runInBackground([job, &done] {
      job->setProgress(QStringLiteral("Reading"), 0.5);
      job->finish(JobResult{});
      done = true;
    });
  }
  ASSERT_TRUE(waitUntil([&] { return done.load() && object.isNull(); }));
}

}  // namespace
}  // namespace korvale
