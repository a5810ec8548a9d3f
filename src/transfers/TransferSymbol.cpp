#include "transfers/TransferSymbol.h"

#include <QPainter>

#include "ui/Colors.h"

namespace korvale::TransferSymbol {

QPixmap make(const QString& name, const QColor& color, int size, qreal devicePixelRatio) {
  QPixmap pixmap(QSize(size, size) * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF disc(0.5, 0.5, size - 1.0, size - 1.0);
  const bool outlined = !name.endsWith(QLatin1String(".fill"));
  QString glyph;
  if (name.startsWith(QLatin1String("arrow.up.arrow.down")))
    glyph = QStringLiteral("\u21C5");
  else if (name.startsWith(QLatin1String("arrow.up")))
    glyph = QStringLiteral("\u2191");
  else if (name.startsWith(QLatin1String("arrow.down")))
    glyph = QStringLiteral("\u2193");
  else if (name.startsWith(QLatin1String("arrow.triangle")))
    glyph = QStringLiteral("\u27F3");
  else if (name.startsWith(QLatin1String("checkmark")))
    glyph = QStringLiteral("\u2713");
  else if (name.startsWith(QLatin1String("xmark")))
    glyph = QStringLiteral("\u2715");
  if (outlined) {
    painter.setPen(QPen(color, 1.2));
    painter.setBrush(Qt::NoBrush);
  } else {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
  }
  painter.drawEllipse(disc);
  QFont font = painter.font();
  font.setPixelSize(std::max(6, size * 3 / 4));
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(outlined ? color : QColor(Qt::white));
  painter.drawText(disc, Qt::AlignCenter, glyph);
  return pixmap;
}

QString nameFor(TransferType type) {
  switch (type) {
    case TransferType::upload:
      return QStringLiteral("arrow.up.circle.fill");
    case TransferType::download:
      return QStringLiteral("arrow.down.circle.fill");
    case TransferType::cloudCopy:
      return QStringLiteral("arrow.triangle.2.circlepath.circle.fill");
  }
  return {};
}

QColor colorFor(TransferType type) {
  switch (type) {
    case TransferType::upload:
      return systemColor(SystemColor::blue);
    case TransferType::download:
      return systemColor(SystemColor::green);
    case TransferType::cloudCopy:
      return systemColor(SystemColor::purple);
  }
  return {};
}

}  // namespace korvale::TransferSymbol
