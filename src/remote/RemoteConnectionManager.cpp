#include "remote/RemoteConnectionManager.h"

namespace korvale {

namespace {
std::unique_ptr<RemoteConnectionManager>& instance() {
  static std::unique_ptr<RemoteConnectionManager> manager;
  return manager;
}
}  // namespace

RemoteConnectionManager& RemoteConnectionManager::shared() {
  if (!instance()) instance().reset(new RemoteConnectionManager);
  return *instance();
}
void RemoteConnectionManager::resetSharedForTesting() { instance().reset(); }
RemoteConnectionManager::RemoteConnectionManager() {}
std::optional<RemoteConnection> RemoteConnectionManager::connection(const QUuid&) const { return std::nullopt; }
void RemoteConnectionManager::addConnection(const RemoteConnection& c) { connections_.append(c); }
void RemoteConnectionManager::updateConnection(const RemoteConnection&) {}
void RemoteConnectionManager::deleteConnection(const QUuid&) {}
void RemoteConnectionManager::saveConnections() {}
QString RemoteConnectionManager::keychainAccount(const QUuid& id) {
  return QStringLiteral("korvale-remote-") + uuidString(id);
}
void RemoteConnectionManager::savePassword(const QString&, const QUuid&) {}
std::optional<QString> RemoteConnectionManager::loadPassword(const QUuid&) const { return std::nullopt; }
void RemoteConnectionManager::deletePassword(const QUuid&) {}
void RemoteConnectionManager::loadConnections() {}

}  // namespace korvale
