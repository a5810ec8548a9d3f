#include "app/ToolbarStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include "platform/Symbols.h"
#include "ui/Colors.h"

namespace korvale {

QColor toolbarAccentColor() {
  static const QColor accent = QApplication::palette().color(QPalette::Highlight);
  return accent;
}

QPixmap toolbarPaletteSymbol(const QString& name, int pointSize, const QPalette& palette, qreal devicePixelRatio) {
  return Symbols::image(name, pointSize, labelColor(palette), devicePixelRatio);
}

void paintToolbarHighlight(QPainter& painter, const QRectF& rect, const QPalette& palette, double opacity) {
  if (opacity <= 0) return;
  QColor fill = labelColor(palette);
  fill.setAlphaF(float(opacity));
  QPainterPath path;
  path.addRoundedRect(rect, 6, 6);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(path, fill);
  painter.restore();
}

}  // namespace korvale
