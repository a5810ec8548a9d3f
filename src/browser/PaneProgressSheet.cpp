#include "browser/PaneProgressSheet.h"

#include <QWidget>

#include "ui/JobProgressSheet.h"
#include "ui/JobTracker.h"

namespace korvale {

PaneProgressSheet::PaneProgressSheet(QWidget* pane) : QObject(pane), pane_(pane) {}

void PaneProgressSheet::show(const JobPtr& job, const QString& title, const QString& message) {
  if (sheet_) dismiss();
  adopt(JobProgressSheet::watch(job, title, message, pane_->window()));
}

void PaneProgressSheet::adopt(JobProgressSheet* sheet) {
  sheet_ = sheet;
  label_ = sheet->messageLabel();
  bar_ = sheet->progressBar();
}

void PaneProgressSheet::track(const JobPtr& job, const QString& title, const QString& message,
                              std::function<QString(const JobResult&)> failureText, bool busyAtFirst) {
  if (sheet_) dismiss();
  JobTracker* tracker = JobTracker::track(job, title, message, pane_->window(), std::move(failureText));
  JobProgressSheet* sheet = tracker->sheet();
  if (!sheet || job->isFinished()) return;
  adopt(sheet);
  // Work that cannot tell how far it is before it has looked (an archive): a busy bar until then.
  if (busyAtFirst && job->fraction() < 0) sheet->showFraction(-1);
  // Forgotten as the job ends, before its follow-ups and its alert.
  connect(job.get(), &Job::finished, this, [this, shown = QPointer<QDialog>(sheet)] {
    if (sheet_ == shown) dismiss();
  });
}

void PaneProgressSheet::dismiss() {
  if (sheet_) {
    sheet_->hide();
    sheet_->deleteLater();
  }
  sheet_ = nullptr;
  bar_ = nullptr;
}

}  // namespace korvale

#include "moc_PaneProgressSheet.cpp"
