#include "compare/ComparisonListModel.h"

#include "compare/ComparisonRowDelegate.h"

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
    case Qt::AccessibleTextRole:
      return accessibleText(e);
    default:
      return {};
  }
}

QString ComparisonListModel::statusWords(ComparisonStatus status) {
  switch (status) {
    case ComparisonStatus::identical:
      return QStringLiteral("identical");
    case ComparisonStatus::different:
      return QStringLiteral("different");
    case ComparisonStatus::leftOnly:
      return QStringLiteral("only on the left");
    case ComparisonStatus::rightOnly:
      return QStringLiteral("only on the right");
  }
  return {};
}

QString ComparisonListModel::accessibleText(const ComparisonEntry& entry) {
  // The symbols and the stronger date say to the eye what these words say to the ear.
  QStringList parts{entry.relativePath(), statusWords(entry.status)};
  const std::optional<ComparisonSide> newer = entry.newerSide();
  for (const ComparisonSide side : {ComparisonSide::left, ComparisonSide::right}) {
    const bool isLeft = side == ComparisonSide::left;
    if (!(isLeft ? entry.hasLeft() : entry.hasRight())) continue;
    QStringList lines = isLeft ? ComparisonRowDelegate::sideLines(entry.leftSize(), entry.leftDate())
                               : ComparisonRowDelegate::sideLines(entry.rightSize(), entry.rightDate());
    if (newer == side) lines << QStringLiteral("newer");
    parts << (isLeft ? QStringLiteral("left ") : QStringLiteral("right ")) + lines.join(QStringLiteral(", "));
  }
  return parts.join(QStringLiteral(", "));
}

}  // namespace korvale

#include "moc_ComparisonListModel.cpp"
