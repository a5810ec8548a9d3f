// The one keeper of every saved connection's live state, and the mounter of share connections
// (WebDAV, WebDAVS, SMB, AFP). A state changes only through setState, on the main thread, and each
// change is announced once with the connection's id (Notifications::postRemoteConnectionStateDidChange).
//
// A mount is asked of the platform's ShareMounter and waits for the share to arrive; after
// max(connectTimeoutSeconds, 5) seconds the attempt is given up, and a failed or lost share is
// tried again after reconnectDelaySeconds x 2^n seconds, at most maxReconnectAttempts times, when
// the connection reconnects automatically. A user's Disconnect stops all of that until the next
// mount. Only a share whose root URL has the connection's scheme, host, port and share counts as
// the connection's.
//
// A WebDAVS server's certificate is looked at before the mount: one the system does not trust is
// shown to the user at once (ServerTrust) and, trusted, kept with the connection; the mount then
// accepts that certificate alone. A certificate the user does not trust fails the connection at
// once, with no retry.
//
// Who waits for a share: observe the state broadcast first, then call mount(); connected means
// mountedFolder() has the folder to show.
#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <functional>
#include <optional>
#include <utility>

#include "files/seams/ConnectionState.h"
#include "platform/Clock.h"
#include "platform/ShareMounter.h"
#include "remote/RemoteConnection.h"

namespace korvale {

class RemoteMountManager : public QObject {
  Q_OBJECT
 public:
  static RemoteMountManager& shared();
  // Tests: a fresh shared manager on these parts (nullptr: the system's).
  static void resetSharedForTesting(Clock* clock = nullptr, ShareMounter* mounter = nullptr);

  RemoteMountManager(Clock& clock, ShareMounter& mounter);

  // The state of a connection; disconnected when none was recorded in this run.
  ConnectionState state(const QUuid& connectionId) const;
  const QHash<QUuid, ConnectionState>& states() const { return states_; }
  // Records and announces a state; from another thread it is recorded later on the main thread.
  // A state equal to the recorded one is not announced again.
  void setState(const ConnectionState& state, const QUuid& connectionId);

  // Starts mounting the saved connection (nothing for an id that is not saved); see the top.
  void mount(const QUuid& connectionId);
  // The user's Disconnect: stops retries and any attempt under way, unmounts the connection's
  // share, and records disconnected once it is gone. A share that will not unmount stays
  // connected; the completion (main thread) gets the reason, or an empty text.
  void unmount(const QUuid& connectionId, std::function<void(const QString& failure)> completion = {});
  // The local folder of the connection's remote path on its mounted share; empty unless connected.
  QString mountedFolder(const QUuid& connectionId) const;
  // The connection whose mounted share's local folder holds the path, with that share's local top
  // folder, whatever the connection's state (a share whose server stopped stays mounted).
  std::optional<std::pair<QUuid, QString>> shareHolding(const QString& localPath) const;
  // What the panes learn by reading a share's folder: its server cannot be reached (the connection
  // fails with the reason; the share stays mounted, as gvfs keeps it, for a Retry), or it answers
  // again (a share still mounted is connected again).
  void shareUnreachable(const QUuid& connectionId, const QString& reason);
  void shareReachable(const QUuid& connectionId);

  // The failure reasons of connections that cannot be mounted.
  static QString providerProtocolReason(NetworkProtocol protocol);
  static QString nfsReason(const RemoteConnection& connection);
  static inline const QString timedOutReason = QStringLiteral("Connection timed out");
  static inline const QString lostReason = QStringLiteral("Volume unmounted unexpectedly");

 private:
  struct Pending {
    quint64 token = 0;  // this attempt's, so that an older attempt's time-out ends nothing
    ShareMounter::Attempt attempt = 0;
    QUrl location;
    RemoteConnection connection;  // as it was when the attempt began
  };

  // WebDAVS: the certificate is looked at on a worker (and the user asked) before the mount.
  void checkCertificateThenMount(const RemoteConnection& connection, const std::optional<QString>& password);
  void openMountURL(const RemoteConnection& connection, const std::optional<QString>& password,
                    const QString& acceptedCertificateSHA1 = {});
  void handleMountTimeout(const QUuid& connectionId, quint64 token);
  void handleMountFailure(const QUuid& connectionId, const RemoteConnection& connection, const QString& reason);
  void scheduleReconnect(double delaySeconds, const QUuid& connectionId);
  void cancelReconnect(const QUuid& connectionId);
  void abandonAttempt(const QUuid& connectionId);
  void shareMounted(const ShareMount& mount);
  void shareUnmounted(const ShareMount& mount);
  void attemptFailed(ShareMounter::Attempt attempt, const QString& reason, bool authentication);
  void connectedTo(const QUuid& connectionId, const ShareMount& mount);

  Clock& clock_;
  ShareMounter& mounter_;
  QHash<QUuid, ConnectionState> states_;
  QHash<QUuid, Clock::TimerId> reconnectTimers_;
  QHash<QUuid, qint64> reconnectAttempts_;
  QHash<QUuid, Pending> pendingMounts_;
  QHash<QUuid, ShareMount> mounts_;  // the share each connected share connection is on
  QSet<QUuid> disconnectedByUser_;   // until their next mount
  // The certificate check under way for a connection; a newer mount or an unmount ends its say.
  QHash<QUuid, quint64> certificateChecks_;
  quint64 nextToken_ = 1;
};

}  // namespace korvale
