// The pane's progress sheet: one at a time over the pane's window, following the job of a copy,
// move, Trash, archive, duplicate or rename run; a newer run's sheet replaces it. The sheet cancels
// its own job only: another pane's run goes on.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <functional>

#include "files/operations/Job.h"

class QWidget;

namespace korvale {

class JobProgressSheet;

class PaneProgressSheet : public QObject {
  Q_OBJECT
 public:
  // `pane`: the sheet opens over its window; it owns this object.
  explicit PaneProgressSheet(QWidget* pane);

  // The sheet of a run, following its job, until dismiss().
  void show(const JobPtr& job, const QString& title, const QString& message);
  // The same sheet through a JobTracker, which also tells the job's errors (or its notice) when it
  // ends, in the words of `failureText` when given; `busyAtFirst`: a busy bar until the job reports.
  void track(const JobPtr& job, const QString& title, const QString& message,
             std::function<QString(const JobResult&)> failureText = {}, bool busyAtFirst = false);
  void dismiss();

  QDialog* sheet() const { return sheet_; }
  QLabel* label() const { return label_; }
  QProgressBar* bar() const { return bar_; }

 private:
  void adopt(JobProgressSheet* sheet);

  QWidget* pane_;
  QPointer<QDialog> sheet_;
  QPointer<QLabel> label_;
  QPointer<QProgressBar> bar_;
};

}  // namespace korvale
