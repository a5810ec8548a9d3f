#include "ui/SeparatorLine.h"

#include <QPainter>

#include "ui/Colors.h"

namespace korvale {

SeparatorLine::SeparatorLine(Qt::Orientation orientation, QWidget* parent) : QFrame(parent), orientation_(orientation) {
  setFrameShape(QFrame::NoFrame);
  if (orientation == Qt::Horizontal)
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  else
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

QSize SeparatorLine::sizeHint() const {
  return {1, 1};
}

void SeparatorLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), separatorColor(palette()));
}

}  // namespace korvale

#include "moc_SeparatorLine.cpp"
