// The rows of the directory sync window: one per entry of its session, with the columns Action,
// Name, Local and Remote. It follows the session: a new list resets it, a changed entry repaints
// that row. Skipped entries are drawn faint; a failed one shows why in its tooltip.
#pragma once

#include <QAbstractTableModel>
#include <QDateTime>

namespace korvale {

class RemoteSyncSession;

class RemoteSyncTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { actionColumn, nameColumn, localColumn, remoteColumn, columnCount_ };

  explicit RemoteSyncTableModel(RemoteSyncSession& session, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // A modification date as the Local and Remote columns write it: the locale's short date and time.
  static QString dateText(const QDateTime& date);

 private:
  RemoteSyncSession& session_;
};

}  // namespace korvale
