#include "tools/PreviewFrame.h"

#include <QPainter>
#include <cmath>

namespace korvale {

QPixmap PreviewFrame::framed(const QPixmap& picture, const QColor& line) {
  if (picture.isNull()) return picture;
  const qreal scale = picture.devicePixelRatio();
  const int border = std::max(1, static_cast<int>(std::lround(kWidth * scale)));
  QPixmap out(picture.size() + QSize(2 * border, 2 * border));
  out.setDevicePixelRatio(scale);
  out.fill(line);
  QPainter painter(&out);
  // The picture replaces the line's colour where it lies, transparent parts included.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawPixmap(QPointF(border / scale, border / scale), picture);
  painter.end();
  return out;
}

QColor PreviewFrame::lineColor(const QPalette& palette) {
  const QColor text = palette.color(QPalette::Text);
  const QColor base = palette.color(QPalette::Base);
  constexpr double kInk = 0.3;
  auto mix = [](int over, int under) { return static_cast<int>(std::lround(kInk * over + (1 - kInk) * under)); };
  return QColor(mix(text.red(), base.red()), mix(text.green(), base.green()), mix(text.blue(), base.blue()));
}

}  // namespace korvale
