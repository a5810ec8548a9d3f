// The rows of the comparison list: the entries the engine's filter lets through, in their order.
#pragma once

#include <QAbstractListModel>
#include <vector>

#include "compare/ComparisonEntry.h"

namespace korvale {

class ComparisonListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;

  void setEntries(std::vector<ComparisonEntry> entries);
  const ComparisonEntry& entry(int row) const { return entries_[static_cast<size_t>(row)]; }

  int rowCount(const QModelIndex& parent = {}) const override;
  // DisplayRole: the item's name; ToolTipRole: its path below the compared folders.
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<ComparisonEntry> entries_;
};

}  // namespace korvale
