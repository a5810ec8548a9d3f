#include "remote/servers/RemoteServicesBridge.h"

#include <QDir>
#include <QStandardPaths>

#include "files/seams/NotificationNames.h"
#include "platform/Settings.h"
#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteConnector.h"
#include "remote/RemoteMountManager.h"
#include "remote/RemoteProviderManager.h"
#include "remote/ServerTrust.h"
#include "remote/TerminalLauncher.h"
#include "remote/servers/dirsync/RemoteSyncSession.h"
#include "remote/servers/dirsync/RemoteSyncWindowController.h"
#include "remote/servers/liveedit/RemoteLiveEditManager.h"
#include "remote/servers/permissions/RemotePermissionsView.h"
#include "remote/servers/providers/FTPFileProvider.h"
#include "remote/servers/providers/SFTPFileProvider.h"
#include "remote/servers/transfers/RemoteTransferQueue.h"

namespace korvale {

QString RemoteServicesBridge::knownHostsPath() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(folder);
  return folder + QStringLiteral("/known_hosts");
}

void RemoteServicesBridge::installAsRemoteServices() {
  const QString knownHosts = knownHostsPath();
  RemoteProviderManager::shared().setFactory([knownHosts](const RemoteConnection& c) -> RemoteFileProviderPtr {
    switch (c.protocol) {
      case NetworkProtocol::ftp:
      case NetworkProtocol::ftps:
        return std::make_shared<FTPFileProvider>(c);
      case NetworkProtocol::sftp:
        return std::make_shared<SFTPFileProvider>(c, knownHosts);
      default:
        return nullptr;
    }
  });
  ServerTrust::setCertificateKeeper([](const QUuid& connectionId, const QString& fingerprint) {
    RemoteConnectionManager& store = RemoteConnectionManager::shared();
    if (std::optional<RemoteConnection> saved = store.connection(connectionId)) {
      saved->trustedCertificateSHA256 = fingerprint;
      store.updateConnection(*saved);
    }
  });
  static RemoteServicesBridge bridge;
  RemoteServices::install(&bridge);
}

RemoteServicesBridge::RemoteServicesBridge() = default;

namespace {
RemoteServerInfo serverInfo(const RemoteConnection& c) {
  RemoteServerInfo info;
  info.id = c.id;
  info.displayName = c.shownName();
  info.scheme = rawValue(c.protocol).toLower();
  info.host = c.host;
  info.port = c.port;
  info.username = c.username;
  info.remotePath = c.remotePath;
  info.hasProvider = isProviderProtocol(c.protocol);
  info.state = RemoteMountManager::shared().state(c.id);
  return info;
}
}  // namespace

QList<RemoteServerInfo> RemoteServicesBridge::connections() {
  QList<RemoteServerInfo> list;
  for (const RemoteConnection& c : RemoteConnectionManager::shared().connections()) list.append(serverInfo(c));
  return list;
}

QList<RemoteServerInfo> RemoteServicesBridge::sessionConnections() {
  QList<RemoteServerInfo> list;
  for (const RemoteConnection& c : RemoteConnectionManager::shared().sessionConnections()) list.append(serverInfo(c));
  return list;
}

std::optional<RemoteServerInfo> RemoteServicesBridge::connection(const QUuid& connectionId) {
  // Quick Connect's connections kept for this session only are found too.
  const std::optional<RemoteConnection> c = RemoteConnectionManager::shared().connection(connectionId);
  if (!c) return std::nullopt;
  return serverInfo(*c);
}

RemoteFileProviderPtr RemoteServicesBridge::provider(const QUuid& connectionId) {
  return RemoteProviderManager::shared().provider(connectionId);
}

void RemoteServicesBridge::connect(const QUuid& connectionId, ConnectCompletion completion) {
  RemoteConnector::connectProvider(connectionId, std::move(completion));
}

ConnectionState RemoteServicesBridge::state(const QUuid& connectionId) {
  return RemoteMountManager::shared().state(connectionId);
}

void RemoteServicesBridge::mount(const QUuid& connectionId) {
  RemoteMountManager::shared().mount(connectionId);
}

void RemoteServicesBridge::unmount(const QUuid& connectionId, UnmountCompletion completion) {
  RemoteMountManager::shared().unmount(connectionId, std::move(completion));
}

QString RemoteServicesBridge::mountedFolder(const QUuid& connectionId) {
  return RemoteMountManager::shared().mountedFolder(connectionId);
}

std::optional<MountedShareInfo> RemoteServicesBridge::shareHolding(const QString& localPath) {
  const std::optional<std::pair<QUuid, QString>> share = RemoteMountManager::shared().shareHolding(localPath);
  if (!share) return std::nullopt;
  const std::optional<RemoteConnection> c = RemoteConnectionManager::shared().connection(share->first);
  if (!c) return std::nullopt;
  return MountedShareInfo{c->id, c->displayName.isEmpty() ? c->host : c->displayName, share->second};
}

void RemoteServicesBridge::serverUnreachable(const QUuid& connectionId, const QString& reason) {
  const std::optional<RemoteConnection> c = RemoteConnectionManager::shared().connection(connectionId);
  if (!c) return;
  if (isProviderProtocol(c->protocol)) {
    // The provider that lost its server is dropped: a Retry or the next opening connects afresh.
    RemoteMountManager::shared().setState(ConnectionState::failed(reason), connectionId);
    RemoteProviderManager::shared().connectionFailed(connectionId);
  } else {
    RemoteMountManager::shared().shareUnreachable(connectionId, reason);
  }
}

void RemoteServicesBridge::shareReachable(const QUuid& connectionId) {
  RemoteMountManager::shared().shareReachable(connectionId);
}

void RemoteServicesBridge::disconnect(const QUuid& connectionId) {
  // A provider connection is dropped; a share is unmounted and not retried.
  RemoteConnector::disconnect(connectionId);
}

QList<RemoteBookmarkInfo> RemoteServicesBridge::bookmarks(const QUuid& connectionId) {
  QList<RemoteBookmarkInfo> list;
  for (const RemoteBookmark& b : RemoteConnectionManager::shared().bookmarks())
    if (b.connectionID == connectionId) list.append({b.id, b.connectionID, b.label, b.path});
  return list;
}

void RemoteServicesBridge::addBookmark(const QUuid& connectionId, const QString& label, const QString& path) {
  RemoteBookmark bookmark;
  bookmark.connectionID = connectionId;
  bookmark.label = label;
  bookmark.path = path;
  RemoteConnectionManager::shared().addBookmark(bookmark);
}

QString RemoteServicesBridge::openTerminal(const QUuid& connectionId, const QString& folder) {
  const std::optional<RemoteConnection> c = RemoteConnectionManager::shared().connection(connectionId);
  if (!c) return RemoteFileProviderError::notConnected().description();
  // Read at each opening: a terminal chosen in Settings applies to the next one.
  return TerminalLauncher::launch(*c, folder, Settings::value(Settings::terminalApplication), knownHostsPath());
}

void RemoteServicesBridge::enqueueTransfer(RemoteTransferEntry entry) {
  RemoteTransferQueue::shared().enqueue(std::move(entry));
}

void RemoteServicesBridge::startLiveEditing(const QUuid& connectionId, const QString& remotePath,
                                            const RemoteFileProviderPtr& provider, StatusCallback onStatus,
                                            QWidget* window) {
  if (!provider) {
    if (onStatus)
      onStatus(QStringLiteral("Failed to download: ") + RemoteFileProviderError::notConnected().description());
    return;
  }
  RemoteLiveEditManager::shared().startEditing(remotePath, connectionId, provider, std::move(onStatus), window);
}

bool RemoteServicesBridge::isLiveEditing(const QUuid& connectionId, const QString& remotePath) {
  return RemoteLiveEditManager::shared().isEditing(remotePath, connectionId);
}

void RemoteServicesBridge::showPermissionsSheet(QWidget* parent, const QString& itemName,
                                                const std::optional<QString>& permissions,
                                                std::function<void(const QString&)> onApply) {
  RemotePermissionsView::present(permissions, itemName, parent, std::move(onApply));
}

void RemoteServicesBridge::showDirectorySync(const QUuid& connectionId, const QString& remoteFolder,
                                             const QString& localFolder) {
  const std::optional<RemoteConnection> connection = RemoteConnectionManager::shared().connection(connectionId);
  RemoteFileProviderPtr provider = RemoteProviderManager::shared().provider(connectionId);
  if (!connection || !provider) return;
  RemoteSyncWindowController::show(RemoteSyncSession::create(*connection, provider, localFolder, remoteFolder));
}

}  // namespace korvale
