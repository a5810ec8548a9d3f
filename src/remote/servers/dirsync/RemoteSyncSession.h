// One local-to-server directory sync: compares a local folder with a server folder through the
// server's provider, proposes an action for every path found on either side, and carries the
// actions out one entry after the other. The window follows its signals; everything it publishes
// changes on the main thread, while the walks and the transfers run on a background worker. A
// scan and a run never overlap: each refuses to start while the other's work has not ended, and
// the session lives until that work has ended, also when its window is closed.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

#include "files/seams/RemoteFileProvider.h"
#include "remote/RemoteConnection.h"
#include "remote/servers/dirsync/RemoteSyncEntry.h"

namespace korvale {

class RemoteSyncSession;
using RemoteSyncSessionPtr = std::shared_ptr<RemoteSyncSession>;

class RemoteSyncSession : public QObject, public std::enable_shared_from_this<RemoteSyncSession> {
  Q_OBJECT
 public:
  // Main thread. Starts idle, with no entries.
  static RemoteSyncSessionPtr create(const RemoteConnection& connection, const RemoteFileProviderPtr& provider,
                                     const QString& localRoot, const QString& remoteRoot);
  ~RemoteSyncSession() override;

  const RemoteConnection& connection() const { return connection_; }
  const RemoteFileProviderPtr& provider() const { return provider_; }
  const QString& localRoot() const { return localRoot_; }
  const QString& remoteRoot() const { return remoteRoot_; }

  const QList<RemoteSyncEntry>& entries() const { return entries_; }
  const RemoteSyncPhase& phase() const { return phase_; }
  double progress() const { return progress_; }
  // What the user should know after a scan (server entries it left out) and after a run (a server
  // that does not keep modification times).
  const QString& notice() const { return notice_; }
  // Whether a scan's or a run's work is still going (after a cancel too, until it has stopped).
  bool isBusy() const { return busy_; }
  bool isCancelled() const { return cancelled_.load(); }

  // Compares both folders anew. Answers false (and does nothing) while earlier work still goes.
  bool scan();
  // Carries out the entries whose action is Upload or Download. Conflicts are left as they are:
  // the user chooses a direction for them first. Answers false while earlier work still goes.
  bool sync();
  // Stops the work after the listing or the entry in progress. A cancelled scan leaves no entries;
  // a cancelled run leaves the entries it did not reach pending.
  void cancel();
  // In the preview only: gives the entry the next action of the click cycle.
  void cycleAction(int index);

  // The entry for one path from what each side knows of it (either may be missing), with its
  // proposed action. Files whose dates the coarser side cannot tell apart get no direction: equal
  // sizes are skipped, others are conflicts. A folder on both sides is skipped.
  static RemoteSyncEntry makeEntry(const QString& localRoot, const QString& remoteRoot,
                                   const std::optional<RemoteSyncFacts>& local,
                                   const std::optional<RemoteSyncFacts>& remote);
  // remoteRoot + "/" + relativePath, without doubling a "/".
  static QString remoteJoin(const QString& remoteRoot, const QString& relativePath);

 Q_SIGNALS:
  void entriesChanged();
  void entryChanged(int index);
  void phaseChanged();
  void progressChanged();
  void busyChanged();

 private:
  struct ScanResult;
  RemoteSyncSession(const RemoteConnection& connection, const RemoteFileProviderPtr& provider, const QString& localRoot,
                    const QString& remoteRoot);
  ScanResult walk() const;
  void scanFinished(ScanResult result);
  RemoteOutcome performEntry(const RemoteSyncEntry& entry) const;
  // The server path of a folder the entry makes there; nullopt for any other entry.
  std::optional<QString> folderToMake(const RemoteSyncEntry& entry) const;
  void setPhase(const RemoteSyncPhase& phase);
  void setProgress(double progress);
  void setBusy(bool busy);
  void setStatus(int index, const RemoteSyncEntryStatus& status);

  const RemoteConnection connection_;
  const RemoteFileProviderPtr provider_;
  const QString localRoot_;
  const QString remoteRoot_;
  QList<RemoteSyncEntry> entries_;
  RemoteSyncPhase phase_;
  double progress_ = 0;
  QString notice_;
  QString leftOutNotice_;  // of the last scan, kept through the run
  bool busy_ = false;
  std::atomic<bool> cancelled_{false};
};

}  // namespace korvale
