// The progress sheet of long work: a window-modal sheet that watches one job. It shows the job's
// title, what it is doing now and how far it is (a busy bar while that is not known), offers
// Cancel while the job can stop, and closes itself when the job ends. Any job can be watched:
// copy, move, Trash, archives, transfers, checksums.
#pragma once

#include <QDialog>
#include <QPointer>

#include "files/operations/Job.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace korvale {

class JobProgressSheet : public QDialog {
  Q_OBJECT
 public:
  // `title` heads the sheet ("Copying..."); `informativeText` says what the job is about
  // ("Processing 3 items...").
  JobProgressSheet(JobPtr job, const QString& title, const QString& informativeText, QWidget* parent);
  ~JobProgressSheet() override;

  // Makes a sheet over the window and opens it when the window is shown (a hidden window gets none
  // on screen, but the sheet still follows the job). It deletes itself when the job ends.
  static JobProgressSheet* watch(JobPtr job, const QString& title, const QString& informativeText, QWidget* window);

  const JobPtr& job() const { return job_; }
  QLabel* messageLabel() const { return messageLabel_; }
  QProgressBar* progressBar() const { return progressBar_; }
  QPushButton* cancelButton() const { return cancelButton_; }

  // A fraction in 0...1 fills the bar; a negative one makes it a busy bar.
  void showFraction(double fraction);

 protected:
  // Escape presses Cancel, as in an alert, instead of closing the sheet under running work.
  void reject() override;
  void changeEvent(QEvent* event) override;

 private:
  // Shows what the work does now, in as many lines as it takes.
  void showMessage(const QString& message);
  // Gives the message the secondary label colour of the sheet's palette.
  void showDimmedMessage();
  void cancelJob();
  void showStopping();
  void jobFinished();

  JobPtr job_;
  QWidget* accessory_ = nullptr;
  QLabel* messageLabel_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};

}  // namespace korvale
