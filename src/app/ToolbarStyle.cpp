#include "app/ToolbarStyle.h"

#include <QApplication>

#include "platform/Symbols.h"
#include "ui/Colors.h"

namespace korvale {

// Read from the palette in force, not kept from the first call: a palette change (a dark scheme
// chosen while Korvale runs) brings its own accent.
QColor toolbarAccentColor() {
  return QApplication::palette().color(QPalette::Highlight);
}

QPixmap toolbarPaletteSymbol(const QString& name, int pointSize, const QPalette& palette, qreal devicePixelRatio) {
  return Symbols::image(name, pointSize, labelColor(palette), devicePixelRatio);
}

}  // namespace korvale
