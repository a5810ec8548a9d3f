#include "remote/RemoteConnectionManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

#include "files/seams/NotificationNames.h"
#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/SetAsideFiles.h"
#include "platform/StoredRecords.h"
#include "platform/UserDefaults.h"

namespace korvale {

namespace {
std::unique_ptr<RemoteConnectionManager>& sharedConnectionManager() {
  static std::unique_ptr<RemoteConnectionManager> manager;
  return manager;
}
}  // namespace

RemoteConnectionManager& RemoteConnectionManager::shared() {
  if (!sharedConnectionManager()) sharedConnectionManager().reset(new RemoteConnectionManager);
  return *sharedConnectionManager();
}

void RemoteConnectionManager::resetSharedForTesting() {
  sharedConnectionManager().reset();
}

RemoteConnectionManager::RemoteConnectionManager() {
  loadConnections();
  bookmarks_ = loadList<RemoteBookmark>(bookmarksKey, &unreadableBookmarks_);
  recentServers_ = loadList<RecentServer>(recentServersKey, &unreadableRecentServers_);
}

// Record by record, as for connections; what cannot be read is kept and written back.
template <typename Record>
QList<Record> RemoteConnectionManager::loadList(const QString& key, QJsonArray* unreadable) {
  QList<Record> list;
  UserDefaults& defaults = UserDefaults::standard();
  if (!defaults.contains(key)) return list;
  const std::optional<QByteArray> data = defaults.dataValue(key);
  const QJsonDocument document = data ? QJsonDocument::fromJson(*data) : QJsonDocument();
  if (!document.isArray()) {
    // Kept beside the copies kept at earlier starts, before a save replaces it.
    StoredRecords::keepAside(defaults, key + QStringLiteral(".unreadable"), defaults.rawValue(key));
    return list;
  }
  for (const QJsonValue& value : document.array()) {
    std::optional<Record> record;
    if (value.isObject()) record = Record::fromJson(value.toObject());
    if (record)
      list.append(*record);
    else
      unreadable->append(value);
  }
  return list;
}

template <typename Record>
void RemoteConnectionManager::saveList(const QString& key, const QList<Record>& list, const QJsonArray& unreadable) {
  QJsonArray array;
  for (const Record& record : list) array.append(record.toJson());
  for (const QJsonValue& kept : unreadable) array.append(kept);
  UserDefaults::standard().setData(key, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

void RemoteConnectionManager::addBookmark(RemoteBookmark bookmark) {
  bookmark.id = QUuid::createUuid();
  bookmarks_.append(bookmark);
  saveBookmarks();
}

void RemoteConnectionManager::removeBookmark(const QUuid& id) {
  bookmarks_.removeIf([&](const RemoteBookmark& b) { return b.id == id; });
  saveBookmarks();
}

void RemoteConnectionManager::saveBookmarks() {
  saveList(bookmarksKey, bookmarks_, unreadableBookmarks_);
}

void RemoteConnectionManager::recordRecentServer(const QString& host, NetworkProtocol protocol, qint64 port,
                                                 const QString& username, std::optional<bool> explicitTLS) {
  RecentServer entry;
  entry.host = host;
  entry.protocol = protocol;
  entry.port = port;
  entry.username = username;
  entry.explicitTLS = explicitTLS;
  recentServers_.removeIf(
      [&](const RecentServer& r) { return r.host == host && r.protocol == protocol && r.port == port; });
  recentServers_.prepend(entry);
  if (recentServers_.size() > maxRecentServers) recentServers_.resize(maxRecentServers);
  saveRecentServers();
  Q_EMIT recentServersDidChange();
}

void RemoteConnectionManager::saveRecentServers() {
  saveList(recentServersKey, recentServers_, unreadableRecentServers_);
}

// The list is stored as the UTF-8 text of one JSON array. Records are read one by one: a record
// that cannot be read (written by a newer version, or damaged) is kept aside and written back with
// every save, so that one bad record never costs the user the others or itself.
void RemoteConnectionManager::loadConnections() {
  UserDefaults& defaults = UserDefaults::standard();
  if (!defaults.contains(connectionsKey)) return;
  const std::optional<QByteArray> data = defaults.dataValue(connectionsKey);
  const QJsonDocument document = data ? QJsonDocument::fromJson(*data) : QJsonDocument();
  if (!document.isArray()) {
    // Not even a list: keep the whole value under a second key before a save replaces it, beside
    // the values kept there at earlier starts (a second damage must not cost the first copy).
    StoredRecords::keepAside(defaults, unreadableConnectionsKey, defaults.rawValue(connectionsKey));
    unreadableConnectionCount_ = 1;
    Log::write(QStringLiteral("[Korvale] The saved server connections could not be read; they were kept under %1.")
                   .arg(unreadableConnectionsKey));
    SetAsideFiles::recordKeptRecords(QStringLiteral("saved server connections"), unreadableConnectionsKey);
    return;
  }
  for (const QJsonValue& value : document.array()) {
    std::optional<RemoteConnection> connection;
    if (value.isObject()) connection = RemoteConnection::fromJson(value.toObject());
    if (connection) {
      connections_.append(*connection);
    } else {
      unreadableConnections_.append(value);
      ++unreadableConnectionCount_;
    }
  }
  if (unreadableConnectionCount_ > 0) {
    Log::write(QStringLiteral("[Korvale] %1 saved server connection(s) could not be read and were kept as they are.")
                   .arg(unreadableConnectionCount_));
    // They stay in the list, written back with every save, and are told at each start while there.
    SetAsideFiles::recordKeptRecords(QStringLiteral("saved server connections"), connectionsKey);
  }
}

void RemoteConnectionManager::saveConnections() {
  QJsonArray array;
  for (const RemoteConnection& connection : std::as_const(connections_)) array.append(connection.toJson());
  for (const QJsonValue& kept : std::as_const(unreadableConnections_)) array.append(kept);
  UserDefaults::standard().setData(connectionsKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

std::optional<RemoteConnection> RemoteConnectionManager::connection(const QUuid& id) const {
  for (const RemoteConnection& c : connections_)
    if (c.id == id) return c;
  for (const RemoteConnection& c : sessionConnections_)
    if (c.id == id) return c;
  return std::nullopt;
}

bool RemoteConnectionManager::isSaved(const QUuid& id) const {
  return std::any_of(connections_.cbegin(), connections_.cend(), [&](const RemoteConnection& c) { return c.id == id; });
}

QString RemoteConnectionManager::sessionServerKey(const RemoteConnection& connection) {
  return rawValue(connection.protocol) + u' ' + connection.host.toLower() + u' ' + QString::number(connection.port);
}

void RemoteConnectionManager::keepForSession(const RemoteConnection& connection, const QString& password) {
  sessionConnections_.removeIf([&](const RemoteConnection& c) { return c.id == connection.id; });
  sessionConnections_.append(connection);
  // Quick Connect makes a new connection at each connect: the user's word on the server's
  // certificate, given this session, is not asked for again. A different certificate is still asked
  // about, as one that changed.
  RemoteConnection& kept = sessionConnections_.last();
  if (kept.trustedCertificateSHA256.isEmpty())
    kept.trustedCertificateSHA256 = sessionCertificates_.value(sessionServerKey(kept));
  if (password.isEmpty())
    sessionPasswords_.remove(connection.id);
  else
    sessionPasswords_.insert(connection.id, password);
  Q_EMIT sessionConnectionsDidChange();
}

std::optional<Error> RemoteConnectionManager::saveSessionConnection(const QUuid& id) {
  const auto kept = std::find_if(sessionConnections_.cbegin(), sessionConnections_.cend(),
                                 [&](const RemoteConnection& c) { return c.id == id; });
  if (kept == sessionConnections_.cend()) return std::nullopt;
  // Only a connection that connected is saved (see keepForSession): it connected just now.
  RemoteConnection connection = *kept;
  connection.lastConnectedAt = QDateTime::currentDateTimeUtc();
  const QString password = sessionPasswords_.value(id);
  // Saved before it leaves the session's list, so that the provider it connected through is found
  // under its id throughout and goes on serving it.
  addConnection(connection);
  sessionConnections_.removeIf([&](const RemoteConnection& c) { return c.id == id; });
  sessionPasswords_.remove(id);
  Q_EMIT sessionConnectionsDidChange();
  if (password.isEmpty()) return std::nullopt;
  return savePassword(password, id);
}

void RemoteConnectionManager::forgetSessionConnection(const QUuid& id) {
  if (!sessionConnections_.removeIf([&](const RemoteConnection& c) { return c.id == id; })) return;
  sessionPasswords_.remove(id);
  Q_EMIT sessionConnectionsDidChange();
}

void RemoteConnectionManager::addConnection(const RemoteConnection& connection) {
  connections_.append(connection);
  saveConnections();
  connectionsChanged();
}

void RemoteConnectionManager::updateConnection(const RemoteConnection& connection) {
  for (RemoteConnection& existing : connections_) {
    if (existing.id != connection.id) continue;
    existing = connection;
    saveConnections();
    connectionsChanged();
    return;
  }
  // One kept for this session takes the change in memory: a certificate trusted while it
  // connected goes with it when it is saved afterwards.
  for (RemoteConnection& kept : sessionConnections_) {
    if (kept.id != connection.id) continue;
    kept = connection;
    if (!connection.trustedCertificateSHA256.isEmpty())
      sessionCertificates_.insert(sessionServerKey(connection), connection.trustedCertificateSHA256);
    Q_EMIT sessionConnectionsDidChange();
    return;
  }
}

std::optional<Error> RemoteConnectionManager::deleteConnection(const QUuid& id) {
  const std::optional<Error> passwordFailure = deletePassword(id);
  connections_.removeIf([&](const RemoteConnection& c) { return c.id == id; });
  bookmarks_.removeIf([&](const RemoteBookmark& b) { return b.connectionID == id; });
  saveConnections();
  saveBookmarks();
  connectionsChanged();
  return passwordFailure;
}

void RemoteConnectionManager::connectionsChanged() {
  // The provider cache of this subsystem hears the signal; the sidebar, in another, the broadcast.
  Q_EMIT connectionsDidChange();
  Notifications::postRemoteConnectionsDidChange();
}

QString RemoteConnectionManager::keychainAccount(const QUuid& id) {
  return QStringLiteral("korvale-remote-") + uuidString(id);
}

std::optional<Error> RemoteConnectionManager::savePassword(const QString& password, const QUuid& id) {
  const QString account = keychainAccount(id);
  if (const std::optional<Error> error = Keychain::deletePassword(keychainService, account))
    Log::write(QStringLiteral("[Korvale] Keychain delete unexpected status: %1").arg(error->code));
  const std::optional<Error> error = Keychain::setPassword(keychainService, account, password);
  if (error) {
    Log::write(
        QStringLiteral("[Korvale] Keychain save failed for connection %1: %2").arg(uuidString(id)).arg(error->code));
    // Connecting in this run must not fail for want of a password the user has just typed.
    sessionPasswords_.insert(id, password);
  } else {
    sessionPasswords_.remove(id);
  }
  return error;
}

std::optional<QString> RemoteConnectionManager::loadPassword(const QUuid& id) const {
  if (const auto kept = sessionPasswords_.constFind(id); kept != sessionPasswords_.constEnd()) return kept.value();
  return Keychain::readPassword(keychainService, keychainAccount(id)).value();
}

std::optional<Error> RemoteConnectionManager::deletePassword(const QUuid& id) {
  sessionPasswords_.remove(id);
  return Keychain::deletePassword(keychainService, keychainAccount(id));
}

}  // namespace korvale

#include "moc_RemoteConnectionManager.cpp"
