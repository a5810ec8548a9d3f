#include "remote/ConnectionStore.h"

#include "remote/ConnectionRowView.h"
#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteMountManager.h"

namespace korvale {

ConnectionStore::ConnectionStore(QObject* parent)
    : QAbstractListModel(parent), connections_(RemoteConnectionManager::shared().connections()) {}

std::optional<RemoteConnection> ConnectionStore::connection(const QUuid& id) const {
  const int row = rowOf(id);
  if (row < 0) return std::nullopt;
  return connections_.at(row);
}

int ConnectionStore::rowOf(const QUuid& id) const {
  for (int row = 0; row < connections_.size(); ++row)
    if (connections_.at(row).id == id) return row;
  return -1;
}

void ConnectionStore::refresh() {
  const QList<RemoteConnection>& fresh = RemoteConnectionManager::shared().connections();
  bool sameRows = fresh.size() == connections_.size();
  for (qsizetype i = 0; sameRows && i < fresh.size(); ++i) sameRows = fresh.at(i).id == connections_.at(i).id;
  if (!sameRows) {
    // Rows came or went: a reset, after which the view puts its selection back by id.
    beginResetModel();
    connections_ = fresh;
    endResetModel();
    return;
  }
  // The same rows in the same order keep the list's selection and scroll position.
  connections_ = fresh;
  if (!connections_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(connections_.size()) - 1));
}

QString ConnectionStore::label(const RemoteConnection& connection) {
  return connection.shownName();
}

QString ConnectionStore::detail(const RemoteConnection& connection) {
  return rawValue(connection.protocol) + QStringLiteral("  ") + connection.host;
}

int ConnectionStore::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(connections_.size());
}

QVariant ConnectionStore::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= connections_.size()) return {};
  const RemoteConnection& c = connections_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return label(c);
    case DetailRole:
      return detail(c);
    case IdRole:
      return c.id;
    case SymbolRole:
      return iconName(c.protocol);
    case StateRole:
      return QVariant::fromValue(RemoteMountManager::shared().state(c.id));
    case StateTextRole:
      return ConnectionRowView::stateText(RemoteMountManager::shared().state(c.id));
    case Qt::AccessibleTextRole:
      return label(c);
    case Qt::AccessibleDescriptionRole:
      // What a sighted user reads off the row and its dot.
      return detail(c) + QStringLiteral(", ") + ConnectionRowView::stateText(RemoteMountManager::shared().state(c.id));
    default:
      return {};
  }
}

}  // namespace korvale

#include "moc_ConnectionStore.cpp"
