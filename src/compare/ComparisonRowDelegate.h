// Draws one row of the comparison list: a status badge, the item's name with a folder or document
// symbol, and the size and date of the left and of the right item (the newer date stronger). The
// row's buttons are real widgets that ComparisonListView lays over the hovered row's last column.
// Painting keeps a list of a hundred thousand rows light.
#pragma once

#include <QStyledItemDelegate>

#include "compare/ComparisonEntry.h"

namespace korvale {

class ComparisonRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // Column widths; the name takes the rest, at least kNameMinWidth.
  static constexpr int kStatusWidth = 72;
  static constexpr int kNameMinWidth = 160;
  static constexpr int kSideWidth = 140;
  static constexpr int kActionsWidth = 90;
  static constexpr int kHorizontalInset = 14;
  static constexpr int kRowHeight = 34;

  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Where the row's buttons go, inside a row's rectangle.
  static QRect actionsRect(const QRect& rowRect);

  // The texts and colours of a row, for the list and for tests.
  static QString statusTitle(ComparisonStatus status);
  static QString statusSymbol(ComparisonStatus status);
  // The status's colour as a text reads it on the palette's `behind` colour (the list's base, the
  // summary bar's window): the tints themselves read at about 2:1 on a light background.
  static QColor statusColor(ComparisonStatus status, const QPalette& palette,
                            QPalette::ColorRole behind = QPalette::Base, double minimumRatio = 4.5);
  // How far an identical row steps back: its symbols drawn at this opacity, its texts as far
  // towards it as they can go and still read.
  static constexpr qreal kIdenticalOpacity = 0.45;
  // The lines of a side column: size and date, or the dash alone for a missing item.
  static QStringList sideLines(const std::optional<qint64>& size, const std::optional<QDateTime>& date);
};

}  // namespace korvale
