// The one store of saved server connections: the list in the user's defaults, each password in
// the keychain under the connection's id.
#pragma once

#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

#include "platform/Error.h"
#include "remote/RemoteConnection.h"

namespace korvale {

class RemoteConnectionManager : public QObject {
  Q_OBJECT
 public:
  static inline const QString connectionsKey = QStringLiteral("RemoteConnections_v1");
  // Where each stored value that is not a JSON list at all is kept before the next save: a JSON
  // array of them as they were stored, the first found first (bookmarks and recent servers: their
  // key with ".unreadable").
  static inline const QString unreadableConnectionsKey = QStringLiteral("RemoteConnections_v1.unreadable");
  static inline const QString bookmarksKey = QStringLiteral("RemoteBookmarks_v1");
  static inline const QString recentServersKey = QStringLiteral("RemoteRecentServers_v1");
  static constexpr qsizetype maxRecentServers = 20;
  static inline const QString keychainService = QStringLiteral("Korvale");

  static RemoteConnectionManager& shared();
  // Tests: forget the shared instance so that the next shared() loads afresh.
  static void resetSharedForTesting();

  // The saved connections, in the order they were added.
  const QList<RemoteConnection>& connections() const { return connections_; }
  const QList<RemoteBookmark>& bookmarks() const { return bookmarks_; }
  // Newest first, at most maxRecentServers.
  const QList<RecentServer>& recentServers() const { return recentServers_; }
  // A connection that can be opened: a saved one, else one kept for this session only.
  std::optional<RemoteConnection> connection(const QUuid& id) const;
  bool isSaved(const QUuid& id) const;

  // Quick Connect: the connection and its password live in memory until Korvale quits, so that
  // opening, retries and the provider cache find them, while nothing reaches the defaults or the
  // keychain. Its server still becomes a recent server on success. "Save as connection" keeps it
  // here too until it has connected (saveSessionConnection), so that a failed attempt (a wrong
  // password) is never saved.
  // A certificate the user trusted for a server while connecting to it this session is trusted
  // again for the next connection kept for this session to the same server (protocol, host and
  // port), as a saved connection keeps it: in memory only.
  void keepForSession(const RemoteConnection& connection, const QString& password);
  // Saves a connection kept for this session, with its password, as addConnection and
  // savePassword do; the keychain's failure is answered. Nothing for an id not kept.
  std::optional<Error> saveSessionConnection(const QUuid& id);
  // Forgets a connection kept for this session, and its password.
  void forgetSessionConnection(const QUuid& id);
  const QList<RemoteConnection>& sessionConnections() const { return sessionConnections_; }
  // The saved connections, then those kept for this session.
  QList<RemoteConnection> savedAndSessionConnections() const { return connections_ + sessionConnections_; }

  // Appends (without looking for the id), saves, and tells: connectionsDidChange, and the broadcast
  // for the other subsystems (the sidebar).
  void addConnection(const RemoteConnection& connection);
  // Replaces the first connection with the same id, saves and tells; one kept for this session is
  // replaced in memory; nothing for an unknown id.
  void updateConnection(const RemoteConnection& connection);
  // Deletes the password, every connection with the id and their bookmarks, saves and tells. The
  // record goes even when the keychain cannot delete the password: the failure is answered, for
  // the caller to tell the user that the item is still there.
  std::optional<Error> deleteConnection(const QUuid& id);

  // Appends the bookmark under a new id (the caller's id is replaced) and saves; tells nobody.
  void addBookmark(RemoteBookmark bookmark);
  // Removes the bookmark with that id and saves.
  void removeBookmark(const QUuid& id);
  void saveBookmarks();

  // Puts the server at the front of the recent servers (an earlier entry for the same host,
  // protocol and port goes), keeps the newest 20, saves and emits recentServersDidChange. The
  // login and the FTPS kind are those it was reached with.
  void recordRecentServer(const QString& host, NetworkProtocol protocol, qint64 port, const QString& username = {},
                          std::optional<bool> explicitTLS = std::nullopt);
  void recordRecentServer(const RemoteConnection& connection) {
    recordRecentServer(connection.host, connection.protocol, connection.port, connection.username,
                       connection.protocol == NetworkProtocol::ftps ? std::optional<bool>(connection.usesExplicitTLS())
                                                                    : std::nullopt);
  }
  void saveRecentServers();

  // Records kept as they were stored (and written back) because they could not be read.
  qsizetype unreadableConnectionCount() const { return unreadableConnectionCount_; }
  void saveConnections();

  // The keychain account of a connection: "korvale-remote-" + the upper-case UUID.
  static QString keychainAccount(const QUuid& id);
  // Replaces the stored password. A keychain that cannot store it (locked, absent) is logged and
  // answered, so that the caller tells the user; the password is then kept in memory for this run
  // so that connecting still works until Korvale quits.
  std::optional<Error> savePassword(const QString& password, const QUuid& id);
  std::optional<Error> savePassword(const QString& password, const RemoteConnection& connection) {
    return savePassword(password, connection.id);
  }
  // The password kept for this run, else the stored one; nothing when there is none or it cannot
  // be read.
  std::optional<QString> loadPassword(const QUuid& id) const;
  // Removes the stored password (and one kept for this run); a keychain failure is answered.
  std::optional<Error> deletePassword(const QUuid& id);

 Q_SIGNALS:
  // The saved connections changed (added, updated, deleted).
  void connectionsDidChange();
  // The recent servers changed.
  void recentServersDidChange();
  // A connection was kept for this session.
  void sessionConnectionsDidChange();

 private:
  RemoteConnectionManager();
  void connectionsChanged();
  static QString sessionServerKey(const RemoteConnection& connection);
  void loadConnections();
  template <typename Record>
  static QList<Record> loadList(const QString& key, QJsonArray* unreadable);
  template <typename Record>
  static void saveList(const QString& key, const QList<Record>& list, const QJsonArray& unreadable);

  QList<RemoteConnection> connections_;
  QList<RemoteBookmark> bookmarks_;
  QList<RecentServer> recentServers_;
  QList<RemoteConnection> sessionConnections_;
  QHash<QUuid, QString> sessionPasswords_;
  // Certificates trusted this session for connections kept for it, by server (sessionServerKey).
  QHash<QString, QString> sessionCertificates_;
  QJsonArray unreadableBookmarks_;
  QJsonArray unreadableRecentServers_;
  QJsonArray unreadableConnections_;
  qsizetype unreadableConnectionCount_ = 0;
};

}  // namespace korvale
