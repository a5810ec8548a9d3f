// Takes scheduled folder snapshots. The shell owns the start: it stores its repeating 60-second
// timer in `timer`, and starts the scheduler only while `timer` is absent.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>

namespace korvale {

class SnapshotScheduler : public QObject {
  Q_OBJECT
 public:
  // The one scheduler of the process, made on first use (owned by the application object).
  static SnapshotScheduler& shared();

  // The shell's repeating timer; absent until the shell starts the scheduler.
  QPointer<QTimer> timer;
  // Snapshot configurations being run now.
  QSet<QUuid> runningIDs;
  // True until the launch check has run.
  bool isLaunchCheck = true;

  // The check at launch, the only one that reports runs missed while Korvale was not running.
  // No snapshot configuration can be saved yet, so nothing is due or missed.
  void checkAtLaunch();
  // The periodic check: runs the configurations that are due and not running (none yet).
  void checkDueConfigs();
  int checkCount() const { return checkCount_; }

 private:
  explicit SnapshotScheduler(QObject* parent);
  int checkCount_ = 0;
};

}  // namespace korvale
