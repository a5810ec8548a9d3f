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
  // DisplayRole and ToolTipRole: the item's path below the compared folders; AccessibleTextRole:
  // what a screen reader says of the row (see accessibleText).
  QVariant data(const QModelIndex& index, int role) const override;

  // The row as a screen reader says it: the path, the status in words, then each side's size and
  // date ("newer" after the later one); a side without the item is left out, as the status tells.
  static QString accessibleText(const ComparisonEntry& entry);
  static QString statusWords(ComparisonStatus status);

 private:
  std::vector<ComparisonEntry> entries_;
};

}  // namespace korvale
