// Makes the snapshots of scheduled jobs unattended: one check when the shell starts it, then one
// at every tick of the shell's 60-second timer. A check runs each enabled job that is due, one
// after the other, moves its schedule on after a success and tells the user of every run; only
// the first check reports a run missed while Korvale was closed. A job that fails is tried again
// after a growing pause (1, 2, 4... minutes, at most an hour or its own interval), not at every
// tick. Main thread only.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <memory>

#include "compare/FolderSnapshotConfig.h"
#include "files/operations/Job.h"

namespace korvale {

class SnapshotScheduler : public QObject {
  Q_OBJECT
 public:
  using Clock = std::function<QDateTime()>;

  // The one scheduler of the process, made on first use (owned by the application object).
  static SnapshotScheduler& shared();
  // A scheduler of its own, for tests.
  explicit SnapshotScheduler(QObject* parent = nullptr);

  // The shell's repeating timer; absent until the shell starts the scheduler.
  QPointer<QTimer> timer;
  // Jobs whose snapshot is being made now.
  QSet<QUuid> runningIDs;
  // True until the first check begins.
  bool isLaunchCheck = true;

  // The current time; the system clock unless a test sets another.
  void setClock(Clock clock) { clock_ = std::move(clock); }

  // The first check of the process, the only one that reports missed runs. Returns at once.
  void checkAtLaunch();
  // One check: runs every due job, one after the other. Returns at once; checkFinished follows.
  void checkDueConfigs();
  int checkCount() const { return checkCount_; }

 Q_SIGNALS:
  void checkFinished();
  // One job's run has ended (after its dates were stored and its notice posted).
  void runFinished(const QUuid& id, bool succeeded);

 private:
  struct Check;
  struct Failure {
    int count = 0;
    QDateTime retryAfter;
    QString sourcePath, destPath;  // a job pointed elsewhere is tried at once
  };
  void runNext(const std::shared_ptr<Check>& check);
  void finishRun(const std::shared_ptr<Check>& check, const FolderSnapshotConfig& config, bool missed,
                 const JobResult& result);
  bool isBackingOff(const FolderSnapshotConfig& config, const QDateTime& now) const;

  Clock clock_;
  QHash<QUuid, Failure> failures_;
  QHash<QUuid, JobPtr> jobs_;  // the snapshots being made, held until they finish
  int checkCount_ = 0;
};

}  // namespace korvale
