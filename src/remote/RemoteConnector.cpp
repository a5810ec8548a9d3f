#include "remote/RemoteConnector.h"

#include <QHash>
#include <QList>

#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteMountManager.h"
#include "remote/RemoteProviderManager.h"

namespace korvale {

namespace {

// The connects on their way, by provider, and everyone waiting for each: a second opener of the
// same connection (two panes, a row opened twice) waits for that connect rather than running the
// provider's connect beside it. By provider, not by connection: a provider dropped while it
// connects (a disconnect) is followed by a new one for the same connection, and those waiting for
// the first are still answered when its connect ends. The provider is held by its connect until
// then, so its address names no other meanwhile. Main thread only.
QHash<const RemoteFileProvider*, QList<RemoteConnector::ProviderCompletion>>& pendingProviderConnects() {
  static QHash<const RemoteFileProvider*, QList<RemoteConnector::ProviderCompletion>> pending;
  return pending;
}

}  // namespace

void RemoteConnector::connectProvider(const QUuid& connectionId, ProviderCompletion completion) {
  RemoteMountManager& states = RemoteMountManager::shared();
  RemoteFileProviderPtr provider = RemoteProviderManager::shared().provider(connectionId);
  if (!provider) {
    states.setState(ConnectionState::failed(RemoteFileProviderError::notConnected().description()), connectionId);
    if (completion) completion(RemoteFileProviderError::notConnected());
    return;
  }
  if (provider->isConnected()) {
    states.setState(ConnectionState::connected(), connectionId);
    if (completion) completion(provider);
    return;
  }
  auto& pending = pendingProviderConnects();
  if (auto connecting = pending.find(provider.get()); connecting != pending.end()) {
    if (completion) connecting->append(std::move(completion));
    return;
  }
  QList<ProviderCompletion>& openers = pending[provider.get()];
  if (completion) openers.append(std::move(completion));
  states.setState(ConnectionState::connecting(), connectionId);
  const std::optional<QString> password = RemoteConnectionManager::shared().loadPassword(connectionId);
  RemoteProviderManager::shared().connect(
      provider, password, connectionId, [connectionId, provider](RemoteResult<RemoteFileProviderPtr> result) {
        const QList<ProviderCompletion> waiting = pendingProviderConnects().take(provider.get());
        // A provider dropped while it connected (a Disconnect, an edit, a deleted connection) no
        // longer speaks for its connection: its late result changes neither the connection's
        // state nor the provider that took its place, which a failure here would drop.
        if (RemoteProviderManager::shared().isCurrent(connectionId, provider)) {
          if (auto* error = std::get_if<RemoteFileProviderError>(&result)) {
            RemoteMountManager::shared().setState(ConnectionState::failed(error->description()), connectionId);
            RemoteProviderManager::shared().connectionFailed(connectionId);
          } else {
            RemoteMountManager::shared().setState(ConnectionState::connected(), connectionId);
          }
        }
        for (const ProviderCompletion& done : waiting) done(result);
      });
}

void RemoteConnector::connect(const QUuid& connectionId) {
  const std::optional<RemoteConnection> connection = RemoteConnectionManager::shared().connection(connectionId);
  if (!connection) return;
  if (isProviderProtocol(connection->protocol))
    connectProvider(connectionId, {});
  else
    RemoteMountManager::shared().mount(connectionId);
}

void RemoteConnector::disconnect(const QUuid& connectionId, DisconnectCompletion completion) {
  RemoteProviderManager::shared().disconnect(connectionId);
  RemoteMountManager::shared().unmount(connectionId, std::move(completion));
}

}  // namespace korvale
