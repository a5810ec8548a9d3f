// Opening a saved (or session-only Quick Connect) connection in a tab. FTP, FTPS and SFTP are
// connected through their shared provider and shown in the tab's active pane; shares are mounted
// and their mounted folder shown in the left pane once the mount reports it. The remote services
// record each connection's state whatever becomes of the tab, so a tab closed while its connection
// is on its way never leaves the connection "connecting".
#pragma once

#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QUuid>
#include <functional>

#include "files/seams/ConnectionState.h"

namespace korvale {

class MainSplitViewController;
struct RemoteServerInfo;

class RemoteConnectionOpener : public QObject {
  Q_OBJECT
 public:
  explicit RemoteConnectionOpener(MainSplitViewController& split);
  ~RemoteConnectionOpener() override;

  // Told once whether the connection was made (a server connected, a share mounted) or not.
  using Outcome = std::function<void(bool connected)>;

  // The sidebar's row or Quick Connect: an id nothing knows is ignored, and nothing is told.
  void open(const QUuid& connectionId, Outcome outcome = {});
  // Whether the tab waits for the connection's mount.
  bool isWaitingFor(const QUuid& connectionId) const { return mountObservers_.contains(connectionId); }

  static QString displayName(const RemoteServerInfo& server);

  // A share's FUSE folder can appear a moment after the mount is reported: the folder is looked
  // for again every poll, for this long, before the tab says it cannot be found.
  static constexpr int kMountedFolderGraceMs = 5000;
  static constexpr int kMountedFolderPollMs = 100;
  // A shorter look, for the tests of a folder that never appears (each would wait the whole grace).
  static void setMountedFolderGraceForTesting(int milliseconds);

 private:
  void openProviderConnection(const RemoteServerInfo& server, Outcome outcome);
  // Waits for the share's mount: registered before the mount is asked for, so that a failure the
  // mount records at once is heard too.
  void observeConnectionState(const QUuid& connectionId, Outcome outcome);
  void handleConnectionStateChange(const QUuid& connectionId, const ConnectionState& state);
  void stopObserving(const QUuid& connectionId);
  // The folder the mount reported for this very connection, in the left pane; waitedMs is how
  // long it has been looked for already.
  void openMountedFolder(const QUuid& connectionId, int waitedMs = 0);
  void showConnectionError(const QString& name, const QString& text);

  MainSplitViewController& split_;
  QHash<QUuid, QMetaObject::Connection> mountObservers_;
  QHash<QUuid, QList<Outcome>> mountOutcomes_;
};

}  // namespace korvale
