// Watches one job over a window for whoever started it: the job's progress sheet while it runs,
// then, when it ends with errors, one alert that says what went wrong (or, when it did its work but
// left something the user should read, that notice). Callers start the work, hand the job over and
// connect to the job's own `finished` for what they do next (list the folder again, select the
// result); the alert comes after those, once the sheet is gone.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "files/operations/Job.h"
#include "ui/JobProgressSheet.h"

class QWidget;

namespace korvale {

class JobTracker : public QObject {
  Q_OBJECT
 public:
  // The text of the alert for a job that ended with errors; an empty text shows none (the caller
  // handles that ending itself). Without one, the alert shows the first error's message.
  using FailureText = std::function<QString(const JobResult& result)>;

  // Shows the sheet over `window` (titled `title`, saying `informativeText`) and follows the job to
  // its end. The tracker belongs to the job's run: it deletes itself after the job ends, or with
  // the window. Main thread.
  static JobTracker* track(const JobPtr& job, const QString& title, const QString& informativeText, QWidget* window,
                           FailureText failureText = {});

  const JobPtr& job() const { return job_; }
  // The sheet while it is open; null once the job has ended or the sheet was dismissed.
  JobProgressSheet* sheet() const { return sheet_; }
  // Closes the sheet early (a newer run's sheet takes its place); the job goes on, and its errors
  // are still told.
  void dismissSheet();

  // The alert's title and button, the same for every failed job.
  static QString errorTitle() { return QStringLiteral("Error"); }

 Q_SIGNALS:
  // After the job's end has been told (the alert closed, or none was needed).
  void done(const korvale::JobResult& result);

 private:
  JobTracker(const JobPtr& job, QWidget* window, FailureText failureText);
  void jobFinished(const JobResult& result);
  void tellEnding(const JobResult& result);

  JobPtr job_;
  QPointer<QWidget> window_;
  QPointer<JobProgressSheet> sheet_;
  FailureText failureText_;
};

}  // namespace korvale
