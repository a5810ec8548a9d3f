#include "remote/RemoteMountManager.h"

#include <QPointer>
#include <cmath>
#include <memory>

#include "files/seams/NotificationNames.h"
#include "platform/Dispatch.h"
#include "remote/RemoteConnectionManager.h"
#include "remote/ServerTrust.h"
#include "remote/TlsCertificateProbe.h"

namespace korvale {

namespace {

std::unique_ptr<RemoteMountManager>& sharedMountManager() {
  static std::unique_ptr<RemoteMountManager> manager;
  return manager;
}

}  // namespace

RemoteMountManager& RemoteMountManager::shared() {
  if (!sharedMountManager())
    sharedMountManager() = std::make_unique<RemoteMountManager>(Clock::system(), ShareMounter::system());
  return *sharedMountManager();
}

void RemoteMountManager::resetSharedForTesting(Clock* clock, ShareMounter* mounter) {
  sharedMountManager().reset();
  if (clock || mounter)
    sharedMountManager() = std::make_unique<RemoteMountManager>(clock ? *clock : Clock::system(),
                                                                mounter ? *mounter : ShareMounter::system());
}

RemoteMountManager::RemoteMountManager(Clock& clock, ShareMounter& mounter) : clock_(clock), mounter_(mounter) {
  connect(&mounter_, &ShareMounter::mounted, this, &RemoteMountManager::shareMounted);
  connect(&mounter_, &ShareMounter::unmounted, this, &RemoteMountManager::shareUnmounted);
  connect(&mounter_, &ShareMounter::mountFailed, this, &RemoteMountManager::attemptFailed);
}

QString RemoteMountManager::providerProtocolReason(NetworkProtocol protocol) {
  return rawValue(protocol) +
         QStringLiteral(" servers are not mounted as shares: Korvale opens them in a pane itself.");
}

QString RemoteMountManager::nfsReason(const RemoteConnection& connection) {
  const QString path = connection.remotePath.startsWith(QLatin1Char('/')) ? connection.remotePath
                                                                          : QLatin1Char('/') + connection.remotePath;
  // The kernel mounts an NFS export for root only, and gvfs's own NFS client speaks from a port
  // above 1023, which an export refuses unless it is marked "insecure": the user mounts it once
  // with the system and opens the folder like any other.
  return QStringLiteral(
             "Korvale does not mount NFS exports. Mount this one as root (or with an /etc/fstab entry), "
             "then open its folder in Korvale:") +
         QLatin1Char('\n') + QStringLiteral("mount -t nfs ") + connection.host + QLatin1Char(':') + path +
         QStringLiteral(" /mnt/") + connection.host;
}

ConnectionState RemoteMountManager::state(const QUuid& connectionId) const {
  return states_.value(connectionId, ConnectionState::disconnected());
}

void RemoteMountManager::setState(const ConnectionState& state, const QUuid& connectionId) {
  if (!isMainThread()) {
    QPointer<RemoteMountManager> self(this);
    runOnMain([self, state, connectionId] {
      if (self) self->setState(state, connectionId);
    });
    return;
  }
  const bool changed = this->state(connectionId) != state;
  states_.insert(connectionId, state);
  if (changed) Notifications::postRemoteConnectionStateDidChange(connectionId, state);
}

void RemoteMountManager::mount(const QUuid& connectionId) {
  const std::optional<RemoteConnection> connection = RemoteConnectionManager::shared().connection(connectionId);
  if (!connection) return;
  cancelReconnect(connectionId);
  // Connecting again is the user's word that the share is wanted after all.
  disconnectedByUser_.remove(connectionId);
  setState(ConnectionState::connecting(), connectionId);
  if (isProviderProtocol(connection->protocol)) {
    setState(ConnectionState::failed(providerProtocolReason(connection->protocol)), connectionId);
    return;
  }
  // Read afresh on every attempt, retries included: the user may have mended it meanwhile.
  std::optional<QString> password;
  if (connection->credentialsInMountURL()) password = RemoteConnectionManager::shared().loadPassword(connectionId);
  certificateChecks_.remove(connectionId);
  if (connection->protocol == NetworkProtocol::webdavs) return checkCertificateThenMount(*connection, password);
  openMountURL(*connection, password);
}

void RemoteMountManager::checkCertificateThenMount(const RemoteConnection& connection,
                                                   const std::optional<QString>& password) {
  // gvfs asks about an untrusted certificate only by its SHA-1 and without its dates or issuer,
  // and a refusal there comes back as a bare "Unacceptable TLS certificate": the certificate is
  // looked at first, shown whole, and only the very one trusted is accepted at gvfs's question.
  const quint64 check = nextToken_++;
  certificateChecks_.insert(connection.id, check);
  QPointer<RemoteMountManager> self(this);
  runInBackground([self, connection, password, check] {
    QString error;
    const int timeoutMs = int(std::max(connection.connectTimeoutSeconds, 5.0) * 1000);
    const std::optional<TlsCertificateInfo> presented = TlsCertificateProbe::fetch(
        connection.host, connection.port, TlsCertificateProbe::Start::implicitTLS, timeoutMs, &error);
    QString accepted;
    QString refusal;
    // A server that cannot be reached is left to the mount, which says so in its own words.
    if (presented && !presented->distrust.isEmpty()) {
      if (!connection.trustedCertificateSHA256.isEmpty() &&
          presented->fingerprint == connection.trustedCertificateSHA256) {
        accepted = presented->sha1Fingerprint;
      } else {
        ServerTrustQuestion question;
        question.kind = connection.trustedCertificateSHA256.isEmpty() ? ServerTrustQuestion::Kind::untrustedCertificate
                                                                      : ServerTrustQuestion::Kind::changedCertificate;
        question.connectionId = connection.id;
        question.host = connection.host;
        question.port = connection.port;
        question.fingerprint = presented->fingerprint;
        question.previousFingerprint = connection.trustedCertificateSHA256;
        question.subject = presented->subject;
        question.issuer = presented->issuer;
        question.validFrom = presented->validFrom;
        question.validUntil = presented->validUntil;
        question.reason = presented->distrust;
        if (ServerTrust::ask(question) == ServerTrustAnswer::trust) {
          ServerTrust::keepCertificate(connection.id, presented->fingerprint);
          accepted = presented->sha1Fingerprint;
        } else {
          refusal = ServerTrust::refusal(question);
        }
      }
    }
    runOnMain([self, connection, password, check, accepted, refusal] {
      if (!self || self->certificateChecks_.value(connection.id) != check) return;
      self->certificateChecks_.remove(connection.id);
      if (self->state(connection.id).kind != ConnectionState::Kind::connecting) return;
      if (!refusal.isEmpty()) {
        // The same certificate would be refused again: no retry.
        self->reconnectAttempts_.remove(connection.id);
        self->setState(ConnectionState::failed(refusal), connection.id);
        return;
      }
      self->openMountURL(connection, password, accepted);
    });
  });
}

void RemoteMountManager::openMountURL(const RemoteConnection& connection, const std::optional<QString>& password,
                                      const QString& acceptedCertificateSHA1) {
  const QUuid id = connection.id;
  if (connection.protocol == NetworkProtocol::nfs) {
    setState(ConnectionState::failed(nfsReason(connection)), id);
    return;
  }
  const std::optional<QUrl> location = connection.mountURL();
  if (!location) {
    setState(ConnectionState::failed(QStringLiteral("Cannot build mount URL for ") + rawValue(connection.protocol)),
             id);
    return;
  }
  // An attempt still under way for this connection gives way to this one.
  abandonAttempt(id);
  mounter_.startWatching();
  // A share that is mounted already (by an earlier run, or by another program) is simply used.
  for (const ShareMount& mounted : mounter_.mounts()) {
    if (!ShareMounter::rootCovers(mounted.root, *location)) continue;
    connectedTo(id, mounted);
    return;
  }
  ShareMountRequest request;
  request.location = *location;
  request.password = password.value_or(QString());
  request.anonymous = connection.guestAccess || connection.authMethod == RemoteAuthMethod::anonymous;
  request.acceptedCertificateSHA1 = acceptedCertificateSHA1;
  Pending pending;
  pending.token = nextToken_++;
  pending.location = *location;
  pending.connection = connection;
  pending.attempt = mounter_.mount(request);
  pendingMounts_.insert(id, pending);

  const double timeout = std::max(connection.connectTimeoutSeconds, 5.0);
  QPointer<RemoteMountManager> self(this);
  clock_.schedule(timeout, [self, id, token = pending.token] {
    if (self) self->handleMountTimeout(id, token);
  });
}

void RemoteMountManager::handleMountTimeout(const QUuid& connectionId, quint64 token) {
  const auto it = pendingMounts_.constFind(connectionId);
  // Only the attempt that armed this time-out may be ended by it.
  if (it == pendingMounts_.constEnd() || it->token != token) return;
  if (state(connectionId).kind != ConnectionState::Kind::connecting) return;
  const Pending pending = it.value();
  pendingMounts_.remove(connectionId);
  mounter_.cancelMount(pending.attempt);
  handleMountFailure(connectionId, pending.connection, timedOutReason);
}

void RemoteMountManager::attemptFailed(ShareMounter::Attempt attempt, const QString& reason, bool authentication) {
  for (auto it = pendingMounts_.begin(); it != pendingMounts_.end(); ++it) {
    if (it->attempt != attempt) continue;
    const QUuid id = it.key();
    const RemoteConnection connection = it->connection;
    pendingMounts_.erase(it);
    if (authentication) {
      // The same user name and password would be refused again (and could lock the account).
      reconnectAttempts_.remove(id);
      setState(ConnectionState::failed(reason), id);
    } else {
      handleMountFailure(id, connection, reason);
    }
    return;
  }
}

void RemoteMountManager::handleMountFailure(const QUuid& connectionId, const RemoteConnection& connection,
                                            const QString& reason) {
  const qint64 done = reconnectAttempts_.value(connectionId, 0);
  if (connection.autoReconnect && done < connection.maxReconnectAttempts) {
    const double delay = connection.reconnectDelaySeconds * std::pow(2.0, static_cast<double>(done));
    reconnectAttempts_.insert(connectionId, done + 1);
    setState(ConnectionState::reconnecting(done + 1), connectionId);
    scheduleReconnect(delay, connectionId);
    return;
  }
  setState(ConnectionState::failed(reason), connectionId);
  reconnectAttempts_.remove(connectionId);
}

void RemoteMountManager::scheduleReconnect(double delaySeconds, const QUuid& connectionId) {
  cancelReconnect(connectionId);
  QPointer<RemoteMountManager> self(this);
  reconnectTimers_.insert(connectionId, clock_.schedule(delaySeconds, [self, connectionId] {
    if (!self) return;
    self->reconnectTimers_.remove(connectionId);
    self->mount(connectionId);
  }));
}

void RemoteMountManager::cancelReconnect(const QUuid& connectionId) {
  const auto it = reconnectTimers_.constFind(connectionId);
  if (it == reconnectTimers_.constEnd()) return;
  clock_.cancel(it.value());
  reconnectTimers_.remove(connectionId);
}

void RemoteMountManager::abandonAttempt(const QUuid& connectionId) {
  const auto it = pendingMounts_.constFind(connectionId);
  if (it == pendingMounts_.constEnd()) return;
  const ShareMounter::Attempt attempt = it->attempt;
  pendingMounts_.remove(connectionId);
  mounter_.cancelMount(attempt);
}

void RemoteMountManager::shareMounted(const ShareMount& mount) {
  // Every attempt waiting for this very share has it now; a share that no attempt covers (another
  // port, another share of the host, a look-alike name) is nobody's.
  QList<QUuid> arrived;
  for (auto it = pendingMounts_.cbegin(); it != pendingMounts_.cend(); ++it)
    if (ShareMounter::rootCovers(mount.root, it->location)) arrived << it.key();
  for (const QUuid& id : arrived) {
    pendingMounts_.remove(id);
    connectedTo(id, mount);
  }
}

void RemoteMountManager::connectedTo(const QUuid& connectionId, const ShareMount& mount) {
  reconnectAttempts_.insert(connectionId, 0);
  mounts_.insert(connectionId, mount);
  RemoteConnectionManager& store = RemoteConnectionManager::shared();
  if (std::optional<RemoteConnection> saved = store.connection(connectionId)) {
    saved->lastConnectedAt = QDateTime::currentDateTimeUtc();
    store.updateConnection(*saved);
    store.recordRecentServer(*saved);
  }
  setState(ConnectionState::connected(), connectionId);
}

void RemoteMountManager::shareUnmounted(const ShareMount& mount) {
  for (auto it = mounts_.begin(); it != mounts_.end();) {
    if (it->root == mount.root)
      it = mounts_.erase(it);
    else
      ++it;
  }
  for (const RemoteConnection& connection : RemoteConnectionManager::shared().savedAndSessionConnections()) {
    if (isProviderProtocol(connection.protocol)) continue;
    const std::optional<QUrl> location = connection.mountURL();
    if (!location || !ShareMounter::rootCovers(mount.root, *location)) continue;
    const QUuid id = connection.id;
    if (disconnectedByUser_.contains(id) || !connection.autoReconnect) {
      setState(ConnectionState::disconnected(), id);
    } else {
      reconnectAttempts_.insert(id, 0);
      handleMountFailure(id, connection, lostReason);
    }
    return;
  }
}

void RemoteMountManager::unmount(const QUuid& connectionId, std::function<void(const QString& failure)> completion) {
  const auto finish = [completion](const QString& failure) {
    if (completion) completion(failure);
  };
  cancelReconnect(connectionId);
  certificateChecks_.remove(connectionId);
  // Until the next mount, a loss of this share is what the user asked for, not a reason to retry.
  disconnectedByUser_.insert(connectionId);
  abandonAttempt(connectionId);
  const std::optional<RemoteConnection> connection = RemoteConnectionManager::shared().connection(connectionId);
  const std::optional<QUrl> location = connection ? connection->mountURL() : std::nullopt;
  std::optional<ShareMount> mount;
  if (mounts_.contains(connectionId)) mount = mounts_.value(connectionId);
  if (!mount && location && connection->protocol != NetworkProtocol::nfs) {
    mounter_.startWatching();
    for (const ShareMount& mounted : mounter_.mounts())
      if (ShareMounter::rootCovers(mounted.root, *location)) mount = mounted;
  }
  if (!mount) {
    setState(ConnectionState::disconnected(), connectionId);
    finish(QString());
    return;
  }
  QPointer<RemoteMountManager> self(this);
  mounter_.unmount(*mount, [self, connectionId, finish](const QString& failure) {
    if (!self) return;
    if (!failure.isEmpty()) {
      // The share is still there and still this connection's: it stays connected, and the caller
      // tells the user why.
      self->disconnectedByUser_.remove(connectionId);
      finish(failure);
      return;
    }
    self->mounts_.remove(connectionId);
    self->setState(ConnectionState::disconnected(), connectionId);
    finish(QString());
  });
}

QString RemoteMountManager::mountedFolder(const QUuid& connectionId) const {
  if (state(connectionId).kind != ConnectionState::Kind::connected || !mounts_.contains(connectionId)) return {};
  const ShareMount mount = mounts_.value(connectionId);
  const std::optional<RemoteConnection> connection = RemoteConnectionManager::shared().connection(connectionId);
  const std::optional<QUrl> location = connection ? connection->mountURL() : std::nullopt;
  if (mount.localFolder.isEmpty() || !location) return {};
  return mount.localFolder + ShareMounter::pathBelowRoot(mount.root, *location);
}

std::optional<std::pair<QUuid, QString>> RemoteMountManager::shareHolding(const QString& localPath) const {
  for (auto it = mounts_.cbegin(); it != mounts_.cend(); ++it) {
    const QString& top = it->localFolder;
    if (top.isEmpty()) continue;
    if (localPath == top || localPath.startsWith(top + QLatin1Char('/'))) return std::pair{it.key(), top};
  }
  return std::nullopt;
}

void RemoteMountManager::shareUnreachable(const QUuid& connectionId, const QString& reason) {
  if (!mounts_.contains(connectionId)) return;
  setState(ConnectionState::failed(reason), connectionId);
}

void RemoteMountManager::shareReachable(const QUuid& connectionId) {
  if (!mounts_.contains(connectionId) || state(connectionId).kind == ConnectionState::Kind::connected) return;
  // Only a share that was failed for want of an answer: one on its way or given up by the user is
  // left to its own course.
  if (state(connectionId).kind != ConnectionState::Kind::failed) return;
  setState(ConnectionState::connected(), connectionId);
}

}  // namespace korvale

#include "moc_RemoteMountManager.cpp"
