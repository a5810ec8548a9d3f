#include "app/ToolbarStyle.h"

#include <QApplication>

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

}  // namespace korvale
