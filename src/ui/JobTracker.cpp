#include "ui/JobTracker.h"

#include <QWidget>

#include "platform/widgets/Alert.h"
#include "ui/JobProgressSheet.h"

namespace korvale {

JobTracker::JobTracker(const JobPtr& job, QWidget* window, FailureText failureText)
    : QObject(window), job_(job), window_(window), failureText_(std::move(failureText)) {}

JobTracker* JobTracker::track(const JobPtr& job, const QString& title, const QString& informativeText, QWidget* window,
                              FailureText failureText) {
  auto* tracker = new JobTracker(job, window, std::move(failureText));
  tracker->sheet_ = JobProgressSheet::watch(job, title, informativeText, window);
  if (job->isFinished()) {
    // Nothing more will be heard of a job that has already ended: tell its end now, after the
    // caller has connected what it does next.
    QMetaObject::invokeMethod(
        tracker, [tracker] { tracker->jobFinished(tracker->job_->result()); }, Qt::QueuedConnection);
  } else {
    connect(job.get(), &Job::finished, tracker, &JobTracker::jobFinished);
  }
  return tracker;
}

void JobTracker::dismissSheet() {
  if (!sheet_) return;
  sheet_->hide();
  sheet_->deleteLater();
  sheet_ = nullptr;
}

void JobTracker::jobFinished(const JobResult& result) {
  dismissSheet();
  // Queued: whoever started the job hears its end first (a folder listed again, the result
  // selected), and only then does the alert wait for the user.
  QMetaObject::invokeMethod(
      this, [this, result] { tellEnding(result); }, Qt::QueuedConnection);
}

void JobTracker::tellEnding(const JobResult& result) {
  QString text;
  if (!result.errors.empty())
    text = failureText_ ? failureText_(result) : result.errors.front().message;
  else if (!result.cancelled)
    text = result.notice;
  if (!text.isEmpty()) {
    Alert alert(errorTitle(), text, {QStringLiteral("OK")}, Alert::Style::Warning);
    alert.runModal(window_);
  }
  Q_EMIT done(result);
  deleteLater();
}

}  // namespace korvale

#include "moc_JobTracker.cpp"
