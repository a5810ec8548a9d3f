#include "ui/TransferOverlayView.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "ui/Colors.h"

namespace korvale {

TransferOverlayView::TransferOverlayView(QWidget* parent) : QWidget(parent) {
  setObjectName(QString::fromLatin1(kIdentifier));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
}

void TransferOverlayView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  draw(painter, size());
}

void TransferOverlayView::draw(QPainter& painter, const QSizeF& size) const {
  if (!status_) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(size.width() / 2, size.height() / 2);
  const double radius = 0.4 * std::min(size.width(), size.height());
  const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);

  // The faint track under every state.
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(255, 255, 255, 77), 2));
  painter.drawEllipse(circle);

  switch (*status_) {
    case TransferStatus::pending: {
      QPen dashed(Qt::white, 2);
      dashed.setDashPattern({2, 2});  // in pen widths: 4 points drawn, 4 left out
      painter.setPen(dashed);
      painter.drawEllipse(circle);
      break;
    }
    case TransferStatus::transferring:
      drawProgressRing(painter, centre, radius);
      break;
    case TransferStatus::paused: {
      const double width = 0.3 * radius;
      const double height = 0.8 * radius;
      painter.setPen(Qt::NoPen);
      painter.setBrush(Qt::white);
      painter.drawRect(QRectF(centre.x() - width - 1, centre.y() - height / 2, width, height));
      painter.drawRect(QRectF(centre.x() + 1, centre.y() - height / 2, width, height));
      break;
    }
    case TransferStatus::completed:
      break;
    case TransferStatus::failed:
      painter.setPen(Qt::NoPen);
      painter.setBrush(systemColor(SystemColor::red));
      painter.drawEllipse(QRectF(size.width() - 14, size.height() - 14, 14, 14));
      break;
  }
  painter.restore();
}

void TransferOverlayView::drawProgressRing(QPainter& painter, const QPointF& centre, double radius) const {
  const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  QPen arc(palette().color(QPalette::Highlight), 3);
  arc.setCapStyle(Qt::RoundCap);
  painter.setPen(arc);
  // From the top, clockwise on screen: Qt counts angles counter-clockwise, in 16ths of a degree.
  const int span = -static_cast<int>(std::clamp(progress_, 0.0, 1.0) * 360.0 * 16.0);
  painter.drawArc(circle, 90 * 16, span);
  // The shade lies over ring and icon alike.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, 89));
  painter.drawEllipse(centre, radius + 4, radius + 4);
}

}  // namespace korvale
