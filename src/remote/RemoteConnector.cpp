#include "remote/RemoteConnector.h"

#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteMountManager.h"
#include "remote/RemoteProviderManager.h"

namespace korvale {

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
  states.setState(ConnectionState::connecting(), connectionId);
  const std::optional<QString> password = RemoteConnectionManager::shared().loadPassword(connectionId);
  RemoteProviderManager::shared().connect(
      provider, password, connectionId,
      [connectionId, completion = std::move(completion)](RemoteResult<RemoteFileProviderPtr> result) {
        if (auto* error = std::get_if<RemoteFileProviderError>(&result)) {
          RemoteMountManager::shared().setState(ConnectionState::failed(error->description()), connectionId);
          RemoteProviderManager::shared().connectionFailed(connectionId);
        } else {
          RemoteMountManager::shared().setState(ConnectionState::connected(), connectionId);
        }
        if (completion) completion(result);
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
