#include "compare/ComparisonListModel.h"

namespace korvale {

void ComparisonListModel::setEntries(std::vector<ComparisonEntry> entries) {
  beginResetModel();
  entries_ = std::move(entries);
  endResetModel();
}

int ComparisonListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant ComparisonListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ComparisonEntry& e = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
      // The path under the compared folders: with subfolders two "plan.txt" rows are told apart.
      return e.relativePath();
    case Qt::ToolTipRole:
      return e.relativePath();
    default:
      return {};
  }
}

}  // namespace korvale

#include "moc_ComparisonListModel.cpp"
