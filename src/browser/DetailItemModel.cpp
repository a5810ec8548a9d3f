#include "browser/DetailItemModel.h"

#include <QLocale>

namespace korvale {

void DetailItemModel::setItems(const FileItemList& items) {
  beginResetModel();
  items_ = items;
  endResetModel();
}

FileItemPtr DetailItemModel::itemAt(int row) const {
  return row >= 0 && row < static_cast<int>(items_.size()) ? items_[row] : nullptr;
}

int DetailItemModel::rowOfItem(const FileItem& item) const {
  for (int row = 0; row < static_cast<int>(items_.size()); ++row)
    if (*items_[row] == item) return row;
  return -1;
}

int DetailItemModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

int DetailItemModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant DetailItemModel::data(const QModelIndex& index, int role) const {
  const FileItemPtr item = itemAt(index.row());
  if (!item) return {};
  if (role == ItemIdRole) return item->id;
  switch (index.column()) {
    case NameColumn:
      if (role == Qt::DisplayRole || role == Qt::EditRole) return item->name;
      if (role == Qt::DecorationRole) return item->cachedIcon ? *item->cachedIcon : item->icon();
      if (role == Qt::ToolTipRole) return item->url.isLocalFile() ? item->url.toLocalFile() : item->url.toString();
      break;
    case DateColumn:
      if (role == Qt::DisplayRole)
        return item->dateModified ? QLocale().toString(item->dateModified->toLocalTime(), QLocale::ShortFormat)
                                  : QStringLiteral("--");
      break;
    case SizeColumn:
      if (role == Qt::DisplayRole)
        return item->isDirectory || !item->size ? QStringLiteral("--") : QLocale().formattedDataSize(*item->size);
      if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
      break;
    case KindColumn:
      if (role == Qt::DisplayRole) return item->kind;
      break;
    case LocationColumn:
      if (role == Qt::DisplayRole) return item->url.deletingLastPathComponent().path();
      break;
    default:
      break;
  }
  return {};
}

bool DetailItemModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const FileItemPtr item = itemAt(index.row());
  if (!item || index.column() != NameColumn || role != Qt::EditRole) return false;
  const QString name = value.toString();
  if (name == item->name) return false;
  // The row keeps its old record: the listing that follows a rename brings the new one.
  Q_EMIT renameRequested(item, name);
  return false;
}

Qt::ItemFlags DetailItemModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.isValid() && index.column() == NameColumn) f |= Qt::ItemIsEditable;
  return f;
}

QVariant DetailItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case NameColumn:
      return QStringLiteral("Name");
    case DateColumn:
      return QStringLiteral("Date Modified");
    case SizeColumn:
      return QStringLiteral("Size");
    case KindColumn:
      return QStringLiteral("Kind");
    case LocationColumn:
      return QStringLiteral("Location");
    default:
      return {};
  }
}

}  // namespace korvale
