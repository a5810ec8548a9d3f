// Runs due folder-sync profiles unattended. The shell owns the start: it stores its repeating
// 60-second timer in `timer`, and starts the scheduler only while `timer` is absent, so that one
// process never runs two sets of checks.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>

namespace korvale {

class SyncScheduler : public QObject {
  Q_OBJECT
 public:
  // The one scheduler of the process, made on first use (owned by the application object).
  static SyncScheduler& shared();

  // The shell's repeating timer; absent until the shell starts the scheduler.
  QPointer<QTimer> timer;
  // Profiles being run now.
  QSet<QUuid> runningIDs;

  // Runs every enabled profile that is due and not running, one after the other. No sync profile
  // can be saved yet, so there is nothing due and this returns at once.
  void checkDueProfiles();
  // How many checks have run in this process (for the shell's own bookkeeping and tests).
  int checkCount() const { return checkCount_; }

 private:
  explicit SyncScheduler(QObject* parent);
  int checkCount_ = 0;
};

}  // namespace korvale
