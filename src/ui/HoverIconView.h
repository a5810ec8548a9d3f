// The faint rounded highlight behind an icon cell while the pointer is over it and the cell is not
// selected (the cell's owner draws the selection). The icon view's cells are painted by a delegate,
// so this is what a delegate keeps and paints per cell rather than a widget of its own: the owner
// sets the two flags (from the cell's style option, or directly when the selection changes or the
// cell is reused) and paints it behind the cell's content.
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QPalette;
class QStyleOptionViewItem;

namespace korvale {

class HoverIconView {
 public:
  static constexpr qreal cornerRadius = 5;
  static constexpr qreal hoverAlpha = 0.05;

  bool isSelected = false;
  bool isHovering = false;

  // The flags as the view reports them for a cell it is about to paint: the pointer over it, and
  // whether it is selected.
  void takeState(const QStyleOptionViewItem& option);
  // Whether paint() draws anything: hovering and not selected.
  bool showsHighlight() const { return isHovering && !isSelected; }
  // The highlight's colour: the palette's label colour at 5 %.
  static QColor highlightColor(const QPalette& palette);
  // Fills the rounded rectangle of `bounds` when the highlight shows; nothing otherwise.
  void paint(QPainter* painter, const QRectF& bounds, const QPalette& palette) const;
};

}  // namespace korvale
