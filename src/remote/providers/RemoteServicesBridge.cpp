#include "remote/providers/RemoteServicesBridge.h"

#include <QDir>
#include <QStandardPaths>

#include "files/seams/NotificationNames.h"
#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteProviderManager.h"
#include "remote/TerminalLauncher.h"
#include "remote/providers/FTPFileProvider.h"
#include "remote/providers/SFTPFileProvider.h"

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
  static RemoteServicesBridge bridge;
  RemoteServices::install(&bridge);
}

RemoteServicesBridge::RemoteServicesBridge() = default;

QList<RemoteServerInfo> RemoteServicesBridge::connections() {
  QList<RemoteServerInfo> list;
  for (const RemoteConnection& c : RemoteConnectionManager::shared().connections()) {
    RemoteServerInfo info;
    info.id = c.id;
    info.displayName = c.displayName;
    info.scheme = rawValue(c.protocol).toLower();
    info.host = c.host;
    info.port = c.port;
    info.remotePath = c.remotePath.isEmpty() ? QStringLiteral("/") : c.remotePath;
    info.hasProvider = isProviderProtocol(c.protocol);
    const auto state = states_.value(c.id, {RemoteConnectionStatus::disconnected, QString()});
    info.status = state.first;
    info.failureReason = state.second;
    list.append(info);
  }
  return list;
}

RemoteFileProviderPtr RemoteServicesBridge::provider(const QUuid& connectionId) {
  return RemoteProviderManager::shared().provider(connectionId);
}

void RemoteServicesBridge::connect(const QUuid& connectionId, ConnectCompletion completion) {
  RemoteFileProviderPtr provider = RemoteProviderManager::shared().provider(connectionId);
  if (!provider) {
    setState(connectionId, RemoteConnectionStatus::failed, RemoteFileProviderError::notConnected().description());
    completion(RemoteFileProviderError::notConnected());
    return;
  }
  if (provider->isConnected()) {
    setState(connectionId, RemoteConnectionStatus::connected);
    completion(provider);
    return;
  }
  setState(connectionId, RemoteConnectionStatus::connecting);
  const std::optional<QString> password = RemoteConnectionManager::shared().loadPassword(connectionId);
  RemoteProviderManager::shared().connect(
      provider, password, connectionId,
      [this, connectionId, completion = std::move(completion)](RemoteResult<RemoteFileProviderPtr> result) {
        if (auto* error = std::get_if<RemoteFileProviderError>(&result)) {
          setState(connectionId, RemoteConnectionStatus::failed, error->description());
          // The next attempt starts with a new provider.
          RemoteProviderManager::shared().connectionFailed(connectionId);
        } else {
          setState(connectionId, RemoteConnectionStatus::connected);
        }
        completion(result);
      });
}

void RemoteServicesBridge::setState(const QUuid& connectionId, RemoteConnectionStatus status, const QString& reason) {
  const std::pair<RemoteConnectionStatus, QString> state{status, reason};
  const auto known = states_.constFind(connectionId);
  const bool changed = known == states_.constEnd() ? status != RemoteConnectionStatus::disconnected : *known != state;
  states_.insert(connectionId, state);
  if (changed) Notifications::postRemoteConnectionStateDidChange();
}

void RemoteServicesBridge::disconnect(const QUuid& connectionId) {
  RemoteProviderManager::shared().disconnect(connectionId);
  setState(connectionId, RemoteConnectionStatus::disconnected);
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

QString RemoteServicesBridge::openTerminal(const QUuid& connectionId) {
  const std::optional<RemoteConnection> c = RemoteConnectionManager::shared().connection(connectionId);
  if (!c) return RemoteFileProviderError::notConnected().description();
  return TerminalLauncher::launch(*c, terminalCommand_, knownHostsPath());
}

}  // namespace korvale
