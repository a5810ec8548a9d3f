// The engine behind the folder-sync panel and the scheduler's unattended runs: one profile, its
// scan and plan (a preview whose actions the user may change), and the run of that plan, with the
// progress the panel follows. Scans and runs are jobs; their workers do every file operation, so
// nothing blocks the main thread. All members are for the main thread.
//
// One profile runs once at a time in the process: a run started while another run of the same
// profile goes on (the scheduler's, or a panel's that was closed) is refused.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "files/operations/Job.h"
#include "sync/FolderSyncProfile.h"
#include "sync/SyncEntry.h"
#include "sync/SyncFileSystem.h"

namespace korvale {

class FolderSyncEngine : public QObject {
  Q_OBJECT
 public:
  explicit FolderSyncEngine(const FolderSyncProfile& profile, QObject* parent = nullptr);
  ~FolderSyncEngine() override;

  const FolderSyncProfile& profile() const { return profile_; }
  // Replaces the profile. Unless a scan or run is going on, the plan goes and the phase is idle.
  void setProfile(const FolderSyncProfile& profile);

  const std::vector<SyncEntry>& entries() const { return entries_; }
  const SyncPhase& phase() const { return phase_; }
  double progress() const { return progress_; }
  const QString& scanProgressMessage() const { return scanProgressMessage_; }
  const QString& currentTransferName() const { return currentTransferName_; }
  double currentTransferProgress() const { return currentTransferProgress_; }
  bool isCancelled() const { return isCancelled_; }
  // What the preview tells beside its rows: the drive's own documents the plan left out, and why.
  // Empty when there is nothing to tell; set with each plan.
  const QString& planNote() const { return planNote_; }
  // A scan or run, perhaps cancelled, is still finishing its work: a new scan waits for its end.
  bool isBusy() const { return job_ != nullptr; }
  // The job of the scan or run in flight, or null.
  JobPtr job() const { return job_; }

  // Scans both endpoints and plans. Refused while busy.
  void scan();
  // Runs the plan (preview only).
  void startSync();
  // Stops the scan or run: the phase shows idle at once; a run ends after the entry in flight.
  void cancel();
  // Preview only: the user's choice for one entry. Answers whether it changed.
  bool setEntryAction(int index, SyncAction action);
  // Scans and runs the whole plan as planned; `done` runs on the main thread when it is over
  // (phase completed or failed). Only the run's date is written back to the stored profile.
  void runUnattended(std::function<void()> done);

  // Whether a run of the profile is going on in this process.
  static bool isRunning(const QUuid& profileID);
  // Whether a run of any profile is going on in this process.
  static bool isAnyRunning();

 Q_SIGNALS:
  void profileChanged();
  void phaseChanged();
  // The list was replaced.
  void entriesReset();
  // Entries in [first, last] changed in place (status or action).
  void entriesChanged(int first, int last);
  // progress, currentTransferName or currentTransferProgress.
  void progressChanged();
  void scanProgressMessageChanged();
  void busyChanged(bool busy);

 private:
  struct Mailbox;
  void setPhase(const SyncPhase& phase);
  void setEntries(std::vector<SyncEntry> entries);
  void setBusy(const JobPtr& job);
  void applyReports();
  void finishScan(quint64 generation, const JobResult& result, std::vector<SyncEntry> plan, int documentsLeftOut,
                  SyncFileSystemPtr left, SyncFileSystemPtr right);
  void finishRun(quint64 generation);
  void endUnattended();
  bool claimRun();
  void releaseRun();

  FolderSyncProfile profile_;
  std::vector<SyncEntry> entries_;
  SyncPhase phase_;
  double progress_ = 0;
  QString scanProgressMessage_;
  QString planNote_;
  QString currentTransferName_;
  double currentTransferProgress_ = 0;
  bool isCancelled_ = false;

  JobPtr job_;
  quint64 generation_ = 0;
  std::shared_ptr<Mailbox> mailbox_;
  // The scan's file systems, which know what the scan found (a cloud side's item ids): the run
  // works on them.
  SyncFileSystemPtr leftFS_, rightFS_;
  bool holdsRun_ = false;
  bool wasStored_ = false;  // the profile was in the store when the run started
  std::function<void()> unattendedDone_;
  bool unattended_ = false;
};

}  // namespace korvale
