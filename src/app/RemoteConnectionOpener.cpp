#include "app/RemoteConnectionOpener.h"

#include <QPointer>
#include <QTimer>

#include "app/MainSplitViewController.h"
#include "files/seams/NotificationNames.h"
#include "files/seams/RemoteServices.h"
#include "platform/widgets/Alert.h"

namespace korvale {

namespace {
int g_mountedFolderGraceMs = RemoteConnectionOpener::kMountedFolderGraceMs;
}  // namespace

void RemoteConnectionOpener::setMountedFolderGraceForTesting(int milliseconds) {
  g_mountedFolderGraceMs = milliseconds;
}

RemoteConnectionOpener::RemoteConnectionOpener(MainSplitViewController& split) : QObject(&split), split_(split) {}

RemoteConnectionOpener::~RemoteConnectionOpener() {
  for (const QMetaObject::Connection& observer : std::as_const(mountObservers_)) disconnect(observer);
}

QString RemoteConnectionOpener::displayName(const RemoteServerInfo& server) {
  return server.displayName.isEmpty() ? server.host : server.displayName;
}

void RemoteConnectionOpener::open(const QUuid& connectionId, Outcome outcome) {
  RemoteServices* services = RemoteServices::installed();
  if (!services) return;
  const std::optional<RemoteServerInfo> server = services->connection(connectionId);
  if (!server) return;
  if (server->hasProvider) return openProviderConnection(*server, std::move(outcome));
  switch (services->state(connectionId).kind) {
    case ConnectionState::Kind::connected:
      if (outcome) outcome(true);
      return openMountedFolder(connectionId);
    case ConnectionState::Kind::connecting:
    case ConnectionState::Kind::reconnecting:
      return observeConnectionState(connectionId, std::move(outcome));
    case ConnectionState::Kind::disconnected:
    case ConnectionState::Kind::failed:
      observeConnectionState(connectionId, std::move(outcome));
      services->mount(connectionId);
      return;
  }
}

void RemoteConnectionOpener::openProviderConnection(const RemoteServerInfo& server, Outcome outcome) {
  RemoteServices* services = RemoteServices::installed();
  QPointer<RemoteConnectionOpener> self(this);
  const QString name = displayName(server);
  // The services record connecting, then connected or failed, whether or not this tab lives on;
  // the outcome is told either way.
  services->connect(server.id, [self, name, outcome](RemoteResult<RemoteFileProviderPtr> result) {
    const auto* error = std::get_if<RemoteFileProviderError>(&result);
    if (self && error) self->showConnectionError(name, error->description());
    if (outcome) outcome(!error);
    if (!self || error) return;
    const RemoteFileProviderPtr provider = std::get<RemoteFileProviderPtr>(result);
    if (DetailViewController* pane = self->split_.activeDetailVC())
      pane->openRemoteLocation(provider, provider->startFolder());
  });
}

void RemoteConnectionOpener::observeConnectionState(const QUuid& connectionId, Outcome outcome) {
  if (outcome) mountOutcomes_[connectionId].append(std::move(outcome));
  if (mountObservers_.contains(connectionId)) return;
  mountObservers_.insert(connectionId, Notifications::observeRemoteConnectionStateDidChange(
                                           this, [this, connectionId](const QUuid& id, const ConnectionState& state) {
                                             if (id == connectionId) handleConnectionStateChange(id, state);
                                           }));
}

void RemoteConnectionOpener::stopObserving(const QUuid& connectionId) {
  disconnect(mountObservers_.take(connectionId));
}

void RemoteConnectionOpener::handleConnectionStateChange(const QUuid& connectionId, const ConnectionState& state) {
  if (state.kind == ConnectionState::Kind::connected) {
    stopObserving(connectionId);
    for (const Outcome& outcome : mountOutcomes_.take(connectionId)) outcome(true);
    openMountedFolder(connectionId);
  } else if (state.kind == ConnectionState::Kind::failed) {
    stopObserving(connectionId);
    RemoteServices* services = RemoteServices::installed();
    const std::optional<RemoteServerInfo> server = services ? services->connection(connectionId) : std::nullopt;
    if (server) showConnectionError(displayName(*server), state.reason);
    for (const Outcome& outcome : mountOutcomes_.take(connectionId)) outcome(false);
  }
}

void RemoteConnectionOpener::openMountedFolder(const QUuid& connectionId, int waitedMs) {
  RemoteServices* services = RemoteServices::installed();
  const std::optional<RemoteServerInfo> server = services ? services->connection(connectionId) : std::nullopt;
  if (!server) return;
  // Only the folder the mount reported for this connection: another share's volume that happens
  // to hold the host's name is another place.
  const QString folder = services->mountedFolder(connectionId);
  const FileItemPtr item = folder.isEmpty() ? nullptr : FileItem::fromLocalURL(Url::fromLocalFile(folder));
  // gvfs reports the mount before its FUSE folder can be listed; while the connection stays
  // mounted, the folder is given a moment to appear rather than being called gone.
  if ((!item || !item->isDirectory) && !folder.isEmpty() && waitedMs < g_mountedFolderGraceMs &&
      services->state(connectionId).kind == ConnectionState::Kind::connected) {
    QTimer::singleShot(kMountedFolderPollMs, this, [this, connectionId, waitedMs] {
      openMountedFolder(connectionId, waitedMs + kMountedFolderPollMs);
    });
    return;
  }
  if (!item || !item->isDirectory)
    return showConnectionError(displayName(*server),
                               QStringLiteral("The mounted folder of this connection cannot be found."));
  split_.navigateLeftPane(item, true);
}

void RemoteConnectionOpener::showConnectionError(const QString& name, const QString& text) {
  Alert alert(QStringLiteral("Cannot connect to \"%1\"").arg(name), text, {QStringLiteral("OK")},
              Alert::Style::Warning);
  alert.runModal(split_.window());
}

}  // namespace korvale

#include "moc_RemoteConnectionOpener.cpp"
