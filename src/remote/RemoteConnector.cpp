#include "remote/RemoteConnector.h"

#include <QHash>
#include <QList>

#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteMountManager.h"
#include "remote/RemoteProviderManager.h"

namespace korvale {

namespace {

// A provider's connect on its way, and everyone waiting for it: a second opener of the same
// connection (two panes following one edit, a row opened twice) waits for that connect rather than
// running the provider's connect beside it. Main thread only.
struct PendingProviderConnect {
  RemoteFileProviderPtr provider;
  QList<RemoteConnector::ProviderCompletion> completions;
};

QHash<QUuid, PendingProviderConnect>& pendingProviderConnects() {
  static QHash<QUuid, PendingProviderConnect> pending;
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
  QHash<QUuid, PendingProviderConnect>& pending = pendingProviderConnects();
  if (auto waiting = pending.find(connectionId); waiting != pending.end() && waiting->provider == provider) {
    if (completion) waiting->completions.append(std::move(completion));
    return;
  }
  pending.insert(connectionId, {provider, {}});
  if (completion) pending[connectionId].completions.append(std::move(completion));
  states.setState(ConnectionState::connecting(), connectionId);
  const std::optional<QString> password = RemoteConnectionManager::shared().loadPassword(connectionId);
  RemoteProviderManager::shared().connect(
      provider, password, connectionId, [connectionId, provider](RemoteResult<RemoteFileProviderPtr> result) {
        QList<ProviderCompletion> waiting;
        QHash<QUuid, PendingProviderConnect>& connects = pendingProviderConnects();
        if (auto it = connects.find(connectionId); it != connects.end() && it->provider == provider) {
          waiting = std::move(it->completions);
          connects.erase(it);
        }
        if (auto* error = std::get_if<RemoteFileProviderError>(&result)) {
          RemoteMountManager::shared().setState(ConnectionState::failed(error->description()), connectionId);
          RemoteProviderManager::shared().connectionFailed(connectionId);
        } else {
          RemoteMountManager::shared().setState(ConnectionState::connected(), connectionId);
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
