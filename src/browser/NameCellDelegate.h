// The Name column of the pane's list: the item's icon and name as the view draws them, with the
// item's tag dots at the cell's trailing edge (the name is cut short before them, never drawn under
// them). A cut entry is dimmed as in the other columns.
#pragma once

#include "browser/ListCellDelegate.h"

namespace korvale {

class NameCellDelegate : public ListCellDelegate {
  Q_OBJECT
 public:
  static constexpr int tagTrailingInset = 4;

  using ListCellDelegate::ListCellDelegate;

  // Where the dots of `tagCount` tags lie in a cell (empty for none), and the room left for the
  // icon and the name.
  static QRect tagDotsRect(const QRect& cell, int tagCount);
  static QRect contentRect(const QRect& cell, int tagCount);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
};

}  // namespace korvale
