// The look shared by the navigation bar's controls: the accent colour and the two-colour symbols.
#pragma once

#include <QColor>
#include <QPalette>
#include <QPixmap>
#include <QString>

namespace korvale {

// The accent colour of the controls: the highlight colour of the application palette in force.
QColor toolbarAccentColor();

// A symbol in the palette style of the bar: drawn in the primary label colour (the symbols'
// first layer; our symbol images have one layer, so the accent second layer never shows).
// `pointSize` is the symbol's size in device-independent pixels.
QPixmap toolbarPaletteSymbol(const QString& name, int pointSize, const QPalette& palette, qreal devicePixelRatio);

}  // namespace korvale
