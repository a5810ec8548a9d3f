// The pane's progress sheet (one per running copy, move, Trash or archive run) and its error alerts.
#include <QLabel>
#include <QProgressBar>
#include <algorithm>

#include "browser/DetailViewController.h"
#include "browser/FileCommands.h"
#include "platform/Dispatch.h"
#include "platform/widgets/Alert.h"
#include "ui/JobProgressSheet.h"

namespace korvale {

// ---- Progress sheet and errors

void DetailViewController::showJobProgressSheet(const JobPtr& job, const QString& title, const QString& message) {
  if (progressSheet_) dismissProgressSheet();
  // The sheet cancels its own job only: another pane's run goes on.
  JobProgressSheet* sheet = JobProgressSheet::watch(job, title, message, window());
  progressSheet_ = sheet;
  progressLabel_ = sheet->messageLabel();
  progressBar_ = sheet->progressBar();
}

void DetailViewController::showProgressSheet(const QString& title, const QString& message) {
  // Work that reports through the pane's progress calls below (a batch rename): the same sheet,
  // over a job of its own that never reports; no Cancel, since that work cannot stop early.
  JobPtr shown = Job::create(title);
  shown->setCancellable(false);
  showJobProgressSheet(shown, title, message);
}

void DetailViewController::setProgressBar(double fraction) {
  if (!progressBar_) return;
  progressBar_->setRange(0, 100);
  progressBar_->setValue(qRound(std::clamp(fraction, 0.0, 1.0) * 100.0));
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

void DetailViewController::setProgressLabelText(const QString& text) {
  if (progressLabel_) progressLabel_->setText(text);
}

void DetailViewController::setProgressBarIndeterminate() {
  if (progressBar_) progressBar_->setRange(0, 0);
}

}  // namespace korvale
