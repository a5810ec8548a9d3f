// Runs due folder-sync profiles unattended: one check when the shell starts it, then one at every
// tick of the shell's repeating 60-second timer (the shell stores it in `timer` and starts the
// scheduler only while `timer` is absent, so one process never runs two sets of checks). A check
// runs each enabled profile that is due, one after the other, moves its schedule on from the
// check's start, and tells the user the outcome by a notice that replaces the profile's last one.
// Main thread only.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <memory>
#include <vector>

namespace korvale {

struct FolderSyncProfile;

class SyncScheduler : public QObject {
  Q_OBJECT
 public:
  using Clock = std::function<QDateTime()>;

  // The one scheduler of the process, made on first use (owned by the application object).
  static SyncScheduler& shared();
  // A scheduler of its own, for tests.
  explicit SyncScheduler(QObject* parent = nullptr);

  // The shell's repeating timer; absent until the shell starts the scheduler.
  QPointer<QTimer> timer;
  // Profiles this scheduler is running now.
  QSet<QUuid> runningIDs;

  // The current time; the system clock unless a test sets another.
  void setClock(Clock clock) { clock_ = std::move(clock); }

  // One check: runs every due profile, one after the other. Returns at once; checkFinished follows.
  void checkDueProfiles();
  // How many checks have begun in this process.
  int checkCount() const { return checkCount_; }

  // The notice of one scheduled run: "Sync Completed — " or "Sync Failed — " and the name.
  static void postSyncNotification(const FolderSyncProfile& profile, bool success, int syncedCount);

 Q_SIGNALS:
  void checkFinished();
  // One profile's run has ended (after its dates were stored and its notice posted).
  void runFinished(const QUuid& id, bool succeeded, int syncedCount);

 private:
  struct Check;
  void runNext(const std::shared_ptr<Check>& check);

  Clock clock_;
  int checkCount_ = 0;
};

}  // namespace korvale
