#include "remote/RemoteConnectionManager.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "common/NotificationNames.h"
#include "common/Settings.h"
#include "platform/Keychain.h"
#include "platform/Log.h"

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

void RemoteConnectionManager::resetSharedForTesting() {
  instance().reset();
}

RemoteConnectionManager::RemoteConnectionManager() {
  loadConnections();
}

// The list is stored as the UTF-8 text of one JSON array; one undecodable record empties it.
void RemoteConnectionManager::loadConnections() {
  const std::optional<QByteArray> data = Settings::storedValue(Settings::remoteConnections);
  if (!data) return;
  const QJsonDocument document = QJsonDocument::fromJson(*data);
  if (!document.isArray()) return;
  QList<RemoteConnection> loaded;
  for (const QJsonValue& value : document.array()) {
    if (!value.isObject()) return;
    std::optional<RemoteConnection> connection = RemoteConnection::fromJson(value.toObject());
    if (!connection) return;
    loaded.append(*connection);
  }
  connections_ = loaded;
}

void RemoteConnectionManager::saveConnections() {
  QJsonArray array;
  for (const RemoteConnection& connection : std::as_const(connections_)) array.append(connection.toJson());
  Settings::setValue(Settings::remoteConnections, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

std::optional<RemoteConnection> RemoteConnectionManager::connection(const QUuid& id) const {
  for (const RemoteConnection& c : connections_)
    if (c.id == id) return c;
  return std::nullopt;
}

void RemoteConnectionManager::addConnection(const RemoteConnection& connection) {
  connections_.append(connection);
  saveConnections();
  Notifications::postRemoteConnectionsDidChange();
}

void RemoteConnectionManager::updateConnection(const RemoteConnection& connection) {
  for (RemoteConnection& existing : connections_) {
    if (existing.id != connection.id) continue;
    existing = connection;
    saveConnections();
    Notifications::postRemoteConnectionsDidChange();
    return;
  }
}

void RemoteConnectionManager::deleteConnection(const QUuid& id) {
  deletePassword(id);
  connections_.removeIf([&](const RemoteConnection& c) { return c.id == id; });
  saveConnections();
  Notifications::postRemoteConnectionsDidChange();
}

QString RemoteConnectionManager::keychainAccount(const QUuid& id) {
  return QStringLiteral("korvale-remote-") + uuidString(id);
}

void RemoteConnectionManager::savePassword(const QString& password, const QUuid& id) {
  const QString account = keychainAccount(id);
  if (const std::optional<Error> error = Keychain::deletePassword(keychainService, account))
    Log::write(QStringLiteral("[Korvale] Keychain delete unexpected status: %1").arg(error->code));
  if (const std::optional<Error> error = Keychain::setPassword(keychainService, account, password))
    Log::write(
        QStringLiteral("[Korvale] Keychain save failed for connection %1: %2").arg(uuidString(id)).arg(error->code));
}

std::optional<QString> RemoteConnectionManager::loadPassword(const QUuid& id) const {
  return Keychain::readPassword(keychainService, keychainAccount(id)).value();
}

void RemoteConnectionManager::deletePassword(const QUuid& id) {
  Keychain::deletePassword(keychainService, keychainAccount(id));
}

}  // namespace korvale
