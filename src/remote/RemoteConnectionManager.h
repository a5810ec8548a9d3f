// The one store of saved server connections: the list in the user's defaults, each password in
// the keychain under the connection's id.
#pragma once

#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

#include "remote/RemoteConnection.h"

namespace korvale {

class RemoteConnectionManager : public QObject {
  Q_OBJECT
 public:
  static inline const QString connectionsKey = QStringLiteral("RemoteConnections_v1");
  // Where a stored value that is not a JSON list at all is kept before the next save.
  static inline const QString unreadableConnectionsKey = QStringLiteral("RemoteConnections_v1.unreadable");
  static inline const QString bookmarksKey = QStringLiteral("RemoteBookmarks_v1");
  static inline const QString recentServersKey = QStringLiteral("RemoteRecentServers_v1");
  static constexpr qsizetype maxRecentServers = 20;
  static inline const QString keychainService = QStringLiteral("Korvale");

  static RemoteConnectionManager& shared();
  // Tests: forget the shared instance so that the next shared() loads afresh.
  static void resetSharedForTesting();

  const QList<RemoteConnection>& connections() const { return connections_; }
  const QList<RemoteBookmark>& bookmarks() const { return bookmarks_; }
  // Newest first, at most maxRecentServers.
  const QList<RecentServer>& recentServers() const { return recentServers_; }
  std::optional<RemoteConnection> connection(const QUuid& id) const;

  // Appends (without looking for the id), saves, and tells: connectionsDidChange, and the broadcast
  // for the other subsystems (the sidebar).
  void addConnection(const RemoteConnection& connection);
  // Replaces the first connection with the same id, saves and tells; nothing for an unknown id.
  void updateConnection(const RemoteConnection& connection);
  // Deletes the password, every connection with the id and their bookmarks, saves and tells.
  void deleteConnection(const QUuid& id);

  // Appends the bookmark under a new id (the caller's id is replaced) and saves; tells nobody.
  void addBookmark(RemoteBookmark bookmark);
  // Removes the bookmark with that id and saves.
  void removeBookmark(const QUuid& id);
  void saveBookmarks();

  // Puts the server at the front of the recent servers (an earlier entry for the same host,
  // protocol and port goes), keeps the newest 20, saves and emits recentServersDidChange.
  void recordRecentServer(const QString& host, NetworkProtocol protocol, qint64 port);
  void saveRecentServers();

  // Records kept as they were stored (and written back) because they could not be read.
  qsizetype unreadableConnectionCount() const { return unreadableConnectionCount_; }
  void saveConnections();

  // The keychain account of a connection: "korvale-remote-" + the upper-case UUID.
  static QString keychainAccount(const QUuid& id);
  // Replaces the stored password; failures go to the log, not to the caller.
  void savePassword(const QString& password, const QUuid& id);
  void savePassword(const QString& password, const RemoteConnection& connection) {
    savePassword(password, connection.id);
  }
  // The stored password, or nothing when there is none or it cannot be read.
  std::optional<QString> loadPassword(const QUuid& id) const;
  void deletePassword(const QUuid& id);

 Q_SIGNALS:
  // The saved connections changed (added, updated, deleted).
  void connectionsDidChange();
  // The recent servers changed.
  void recentServersDidChange();

 private:
  RemoteConnectionManager();
  void connectionsChanged();
  void loadConnections();
  template <typename Record>
  static QList<Record> loadList(const QString& key, QJsonArray* unreadable);
  template <typename Record>
  static void saveList(const QString& key, const QList<Record>& list, const QJsonArray& unreadable);

  QList<RemoteConnection> connections_;
  QList<RemoteBookmark> bookmarks_;
  QList<RecentServer> recentServers_;
  QJsonArray unreadableBookmarks_;
  QJsonArray unreadableRecentServers_;
  QJsonArray unreadableConnections_;
  qsizetype unreadableConnectionCount_ = 0;
};

}  // namespace korvale
