#include "browser/NameCellDelegate.h"

#include <QPainter>

#include "browser/DetailItemModel.h"
#include "navigation/TagDotsView.h"

namespace korvale {

namespace {

constexpr int kNameTagGap = 6;

int tagCountAt(const QModelIndex& index) {
  return int(index.data(DetailItemModel::TagNamesRole).toStringList().size());
}

}  // namespace

QRect NameCellDelegate::tagDotsRect(const QRect& cell, int tagCount) {
  const int width = TagDotsView::widthFor(tagCount);
  if (width == 0) return {};
  return {cell.right() + 1 - tagTrailingInset - width, cell.top() + (cell.height() - TagDotsView::dotSize) / 2, width,
          TagDotsView::dotSize};
}

QRect NameCellDelegate::contentRect(const QRect& cell, int tagCount) {
  const QRect dots = tagDotsRect(cell, tagCount);
  if (dots.isNull()) return cell;
  QRect content = cell;
  content.setRight(std::max(cell.left(), dots.left() - kNameTagGap));
  return content;
}

void NameCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QStringList tags = index.data(DetailItemModel::TagNamesRole).toStringList();
  if (tags.isEmpty()) return ListCellDelegate::paint(painter, option, index);
  // The row's background under the whole cell, then icon and name in the room the dots leave.
  paintCell(painter, option, index, contentRect(option.rect, int(tags.size())),
            [&](QPainter* p) { TagDotsView::paintDots(p, QRectF(tagDotsRect(option.rect, int(tags.size()))), tags); });
}

void NameCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
  QStyleOptionViewItem narrowed = option;
  narrowed.rect = contentRect(option.rect, tagCountAt(index));
  QStyledItemDelegate::updateEditorGeometry(editor, narrowed, index);
}

}  // namespace korvale

#include "moc_NameCellDelegate.cpp"
