// The rows of a browser pane: one FileItem per row, with the columns Name, Date Modified, Size,
// Kind and (while searching) Location. Sorting is the pane's business; the model shows the order
// it is given.
#pragma once

#include <QAbstractTableModel>
#include <functional>

#include "files/model/FileItem.h"

namespace korvale {

class DetailItemModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { NameColumn, DateColumn, SizeColumn, KindColumn, LocationColumn, ColumnCount };
  static constexpr int ItemIdRole = Qt::UserRole + 1;

  using QAbstractTableModel::QAbstractTableModel;

  void setItems(const FileItemList& items);
  const FileItemList& items() const { return items_; }
  FileItemPtr itemAt(int row) const;
  int rowOfItem(const FileItem& item) const;

  // Inline rename of a name cell: the pane does the work and answers whether it succeeded.
  std::function<bool(const FileItemPtr& item, const QString& newName)> onRename;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  FileItemList items_;
};

}  // namespace korvale
