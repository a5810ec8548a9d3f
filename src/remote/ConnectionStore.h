// The connection list's own copy of the saved connections, as a list model: one row per connection
// in the store's order, each with its label, its detail line and its live state. The copy changes
// only when its view refreshes it; reading it never touches the keychain.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QUuid>
#include <optional>

#include "remote/RemoteConnection.h"

namespace korvale {

class ConnectionStore : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    DetailRole,     // "SFTP  files.example.org": protocol and host, no port
    StateRole,      // the connection's ConnectionState
    StateTextRole,  // ConnectionRowView::stateText of that state
    SymbolRole,     // the protocol's symbol name
  };

  explicit ConnectionStore(QObject* parent = nullptr);

  const QList<RemoteConnection>& connections() const { return connections_; }
  std::optional<RemoteConnection> connection(const QUuid& id) const;
  int rowOf(const QUuid& id) const;  // -1 when not listed

  // Takes a fresh copy of the saved connections and redraws every row (their states are read
  // again when drawn).
  void refresh();

  // The name under which a connection is listed: its display name, else what it connects to.
  static QString label(const RemoteConnection& connection);
  static QString detail(const RemoteConnection& connection);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QList<RemoteConnection> connections_;
};

}  // namespace korvale
