// The one store of saved server connections: the list in the user's defaults, each password in
// the keychain under the connection's id.
#pragma once

#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

#include "remote/RemoteConnection.h"

namespace korvale {

class RemoteConnectionManager {
 public:
  static inline const QString keychainService = QStringLiteral("Korvale");

  static RemoteConnectionManager& shared();
  // Tests: forget the shared instance so that the next shared() loads afresh.
  static void resetSharedForTesting();

  const QList<RemoteConnection>& connections() const { return connections_; }
  std::optional<RemoteConnection> connection(const QUuid& id) const;

  // Appends (without looking for the id), saves, posts "RemoteConnectionsDidChange".
  void addConnection(const RemoteConnection& connection);
  // Replaces the first connection with the same id, saves and posts; nothing for an unknown id.
  void updateConnection(const RemoteConnection& connection);
  // Deletes the password and every connection with the id, saves and posts.
  void deleteConnection(const QUuid& id);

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

 private:
  RemoteConnectionManager();
  void loadConnections();
  QList<RemoteConnection> connections_;
};

}  // namespace korvale
