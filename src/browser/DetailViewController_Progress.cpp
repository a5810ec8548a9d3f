// The pane's progress sheet (one per running copy, move, Trash, archive, duplicate or rename run) and
// its error alerts.
#include <QLabel>
#include <QProgressBar>

#include "browser/DetailViewController.h"
#include "browser/FileCommands.h"
#include "platform/Dispatch.h"
#include "platform/widgets/Alert.h"
#include "ui/JobProgressSheet.h"
#include "ui/JobTracker.h"

namespace korvale {

// ---- Progress sheet and errors

void DetailViewController::showJobProgressSheet(const JobPtr& job, const QString& title, const QString& message) {
  if (progressSheet_) dismissProgressSheet();
  // The sheet cancels its own job only: another pane's run goes on.
  adoptProgressSheet(JobProgressSheet::watch(job, title, message, window()));
}

void DetailViewController::adoptProgressSheet(JobProgressSheet* sheet) {
  progressSheet_ = sheet;
  progressLabel_ = sheet->messageLabel();
  progressBar_ = sheet->progressBar();
}

void DetailViewController::trackJob(const JobPtr& job, const QString& title, const QString& message,
                                    std::function<QString(const JobResult&)> failureText, bool busyAtFirst) {
  if (progressSheet_) dismissProgressSheet();
  JobTracker* tracker = JobTracker::track(job, title, message, window(), std::move(failureText));
  JobProgressSheet* sheet = tracker->sheet();
  if (!sheet || job->isFinished()) return;
  adoptProgressSheet(sheet);
  // Work that cannot tell how far it is before it has looked (an archive): a busy bar until then.
  if (busyAtFirst && job->fraction() < 0) sheet->showFraction(-1);
  // Forgotten as the job ends, before its follow-ups and its alert.
  connect(job.get(), &Job::finished, this, [this, shown = QPointer<QDialog>(sheet)] {
    if (progressSheet_ == shown) dismissProgressSheet();
  });
}

void DetailViewController::dismissProgressSheet() {
  if (progressSheet_) {
    progressSheet_->hide();
    progressSheet_->deleteLater();
  }
  progressSheet_ = nullptr;
  progressBar_ = nullptr;
}

void DetailViewController::showError(const QString& message) {
  if (!isMainThread()) {
    QPointer<DetailViewController> weak(this);
    runOnMain([weak, message] {
      if (weak) weak->showError(message);
    });
    return;
  }
  Alert alert(QStringLiteral("Error"), message, {QStringLiteral("OK")}, Alert::Style::Warning);
  alert.runModal(window());
}

}  // namespace korvale
