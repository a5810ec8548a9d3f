/*
 * Draws one coloured dot per tag name, up to maxVisible; sizeHint and paintEvent clamp the count
 * alike, so the space asked for matches the dots drawn.
 */
#include "navigation/TagDotsView.h"

#include <QPainter>

#include "navigation/FinderTags.h"

namespace korvale {

TagDotsView::TagDotsView(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TagDotsView::setTagNames(const QStringList& names) {
  tagNames_ = names;
  updateGeometry();
  update();
}

QSize TagDotsView::sizeHint() const {
  const int n = std::min<int>(int(tagNames_.size()), maxVisible);
  if (n == 0) return {0, dotSize};
  // Gaps lie only between dots: three dots take 3 * dotSize + 2 * spacing.
  return {dotSize * n + spacing * (n - 1), dotSize};
}

void TagDotsView::paintEvent(QPaintEvent*) {
  const int n = std::min<int>(int(tagNames_.size()), maxVisible);
  if (n == 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen outline(QColor(0, 0, 0, 31));  // black at 12 %
  outline.setWidthF(0.5);
  const qreal y = (height() - dotSize) / 2.0;
  for (int i = 0; i < n; ++i) {
    // The inset leaves room for the outline, which is centred on the ellipse's edge and would
    // otherwise spill past the dot's cell.
    const QRectF square = QRectF(i * (dotSize + spacing), y, dotSize, dotSize).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorForFinderTag(tagNames_[i]));
    painter.drawEllipse(square);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(square);
  }
}

}  // namespace korvale
