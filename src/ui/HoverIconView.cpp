#include "ui/HoverIconView.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionViewItem>

#include "ui/Colors.h"

namespace korvale {

void HoverIconView::takeState(const QStyleOptionViewItem& option) {
  isHovering = option.state.testFlag(QStyle::State_MouseOver);
  isSelected = option.state.testFlag(QStyle::State_Selected);
}

QColor HoverIconView::highlightColor(const QPalette& palette) {
  QColor color = labelColor(palette);
  color.setAlphaF(static_cast<float>(hoverAlpha));
  return color;
}

void HoverIconView::paint(QPainter* painter, const QRectF& bounds, const QPalette& palette) const {
  if (!showsHighlight()) return;
  QPainterPath path;
  path.addRoundedRect(bounds, cornerRadius, cornerRadius);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->fillPath(path, highlightColor(palette));
  painter->restore();
}

}  // namespace korvale
