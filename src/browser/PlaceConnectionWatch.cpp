#include "browser/PlaceConnectionWatch.h"

#include "files/seams/NotificationNames.h"
#include "files/seams/RemoteServices.h"

namespace korvale {

PlaceConnectionWatch::PlaceConnectionWatch(QObject* parent) : QObject(parent) {
  Notifications::observeRemoteConnectionStateDidChange(
      this, [this](const QUuid& id, const ConnectionState& state) { stateChanged(id, state); });
}

void PlaceConnectionWatch::placeShown(const FileItemPtr& folder, const RemoteFileProviderPtr& provider) {
  connection_.reset();
  serverName_.clear();
  shareTop_.clear();
  RemoteServices* services = RemoteServices::installed();
  if (!folder || !services) return;
  if (provider) {
    connection_ = provider->connectionId();
    const std::optional<RemoteServerInfo> server = services->connection(provider->connectionId());
    serverName_ = !server ? provider->host() : server->displayName.isEmpty() ? server->host : server->displayName;
    return;
  }
  if (!folder->url.isLocalFile()) return;
  if (const std::optional<MountedShareInfo> share = services->shareHolding(folder->url.toLocalFile())) {
    connection_ = share->connectionId;
    serverName_ = share->name;
    shareTop_ = share->rootFolder;
  }
}

bool PlaceConnectionWatch::holds(const Url& url) const {
  if (!connection_) return false;
  if (!shareTop_.isEmpty()) {
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    return path == shareTop_ || path.startsWith(shareTop_ + u'/');
  }
  RemoteServices* services = RemoteServices::installed();
  const std::optional<RemoteServerInfo> server = services ? services->connection(*connection_) : std::nullopt;
  return server && server->holds(url);
}

FileItemPtr PlaceConnectionWatch::named(const FileItemPtr& folder) {
  RemoteServices* services = RemoteServices::installed();
  if (!folder || !services || !folder->url.isLocalFile()) return folder;
  const QString path = folder->url.toLocalFile();
  const std::optional<MountedShareInfo> share = services->shareHolding(path);
  if (!share || share->rootFolder != path || folder->name == share->name) return folder;
  return FileItem::make(folder->url, share->name, folder->isDirectory, folder->dateModified, folder->kind, folder->size,
                        share->name, folder->dateCreated);
}

void PlaceConnectionWatch::stateChanged(const QUuid& connectionId, const ConnectionState& state) {
  if (!connection_ || *connection_ != connectionId) return;
  bool gone = state.kind == ConnectionState::Kind::disconnected;
  // A share that went away by itself (unmounted elsewhere) while its connection tries again: its
  // folder is no more, whatever the connection becomes.
  if (!gone && onShare() && state.kind != ConnectionState::Kind::connected) {
    RemoteServices* services = RemoteServices::installed();
    gone = !services || !services->shareHolding(shareTop_);
  }
  if (gone) Q_EMIT placeGone();
}

}  // namespace korvale

#include "moc_PlaceConnectionWatch.cpp"
