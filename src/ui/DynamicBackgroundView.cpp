#include "ui/DynamicBackgroundView.h"

#include <QEvent>
#include <QPainter>

#include "ui/Appearance.h"

namespace korvale {

DynamicBackgroundView::DynamicBackgroundView(QWidget* parent) : QWidget(parent) {}

void DynamicBackgroundView::setBgColor(const DynamicColor& color) {
  bgColor_ = color;
  update();
}

void DynamicBackgroundView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), bgColor_.resolve(palette()));
}

void DynamicBackgroundView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (Appearance::isAppearanceChangeEvent(event)) update();
}

}  // namespace korvale

#include "moc_DynamicBackgroundView.cpp"
