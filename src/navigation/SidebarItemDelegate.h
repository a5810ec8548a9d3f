// Draws the sidebar's rows: section headers in small grey capitals, hairline dividers, empty
// spacers, and place rows with their icon, name, Quick Access pin and a saved server's status dot;
// a faint background under the pointer and the selection colour on the selected row.
#pragma once

#include <QStyledItemDelegate>

namespace korvale {

class SidebarItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Where the icon, the badge and the dot of a row drawn in `rect` sit (tests read the drawn pixels
  // there).
  static QRect iconRect(const QRect& rect);
  static QRect pinRect(const QRect& rect);
  static QRect dotRect(const QRect& rect);
};

}  // namespace korvale
