#include "ui/TagDotsView.h"

#include <QPainter>

#include "ui/Colors.h"

namespace korvale {

QColor finderTagColor(FinderTagColor tag) {
  switch (tag) {
    case FinderTagColor::red:
      return systemColor(SystemColor::red);
    case FinderTagColor::orange:
      return systemColor(SystemColor::orange);
    case FinderTagColor::yellow:
      return QColor::fromRgb(255, 204, 0);
    case FinderTagColor::green:
      return systemColor(SystemColor::green);
    case FinderTagColor::blue:
      return systemColor(SystemColor::blue);
    case FinderTagColor::purple:
      return systemColor(SystemColor::purple);
    case FinderTagColor::gray:
      break;
  }
  return systemColor(SystemColor::gray);
}

QColor colorForFinderTag(const QString& name) {
  return finderTagColor(finderTagColorNamed(name));
}

TagDotsView::TagDotsView(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TagDotsView::setTagNames(const QStringList& names) {
  tagNames_ = names;
  setAccessibleName(accessibleText(names));
  updateGeometry();
  update();
}

int TagDotsView::widthFor(int count) {
  const int n = std::min(count, maxVisible);
  return n == 0 ? 0 : dotSize * n + spacing * (n - 1);
}

QString TagDotsView::accessibleText(const QStringList& names) {
  if (names.isEmpty()) return {};
  return QStringLiteral("Tags: ") + names.join(QStringLiteral(", "));
}

QSize TagDotsView::sizeHint() const {
  return {widthFor(int(tagNames_.size())), dotSize};
}

void TagDotsView::paintDots(QPainter* painter, const QRectF& area, const QStringList& names) {
  const int n = std::min<int>(int(names.size()), maxVisible);
  if (n == 0) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QPen outline(QColor(0, 0, 0, 31));  // black at 12 %
  outline.setWidthF(0.5);
  const qreal y = area.top() + (area.height() - dotSize) / 2.0;
  for (int i = 0; i < n; ++i) {
    const QRectF square =
        QRectF(area.left() + i * (dotSize + spacing), y, dotSize, dotSize).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colorForFinderTag(names[i]));
    painter->drawEllipse(square);
    painter->setPen(outline);
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(square);
  }
  painter->restore();
}

void TagDotsView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintDots(&painter, QRectF(rect()), tagNames_);
}

}  // namespace korvale

#include "moc_TagDotsView.cpp"
