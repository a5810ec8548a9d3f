// How readable a drawn text is: measured in the pixels a widget drew, as an accessibility checker
// measures a screenshot.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <algorithm>
#include <vector>

#include "ui/Colors.h"

namespace korvale::test {

// The contrast a text is drawn with inside `area` of `image`: its background is the commonest
// colour there, its colour the pixel that stands out most from that background.
inline double drawnContrast(const QImage& image, const QRect& area) {
  QHash<QRgb, int> counts;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y)];
  QRgb background = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) {
      most = it.value();
      background = it.key();
    }
  double best = 1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    best = std::max(best, contrastRatio(QColor::fromRgb(it.key()), QColor::fromRgb(background)));
  return best;
}

// The contrast of a text colour, translucent or not, drawn over an opaque background: blended in
// 8-bit steps as a painter blends it. For texts too small or short to show a pixel of their full
// colour (an 11-pixel "In").
inline double blendedContrast(const QColor& text, const QColor& background) {
  const auto blend = [&](int ink, int behind) {
    return qRound((ink * text.alpha() + behind * (255 - text.alpha())) / 255.0);
  };
  const QColor drawn(blend(text.red(), background.red()), blend(text.green(), background.green()),
                     blend(text.blue(), background.blue()));
  return contrastRatio(drawn, background);
}

// A palette as a theme gives it: the window and the lists behind the texts, the texts, and the dim
// (placeholder) text at half their alpha.
inline QPalette themePalette(const QColor& window, const QColor& text) {
  QPalette palette;
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, window);
  palette.setColor(QPalette::Text, text);
  QColor placeholder = text;
  placeholder.setAlpha(128);
  palette.setColor(QPalette::PlaceholderText, placeholder);
  return palette;
}

struct ThemeLook {
  const char* name;
  QPalette palette;
};

// The looks a readability test goes through: a light theme, a light one with grey text (Adwaita's),
// and a dark one.
inline std::vector<ThemeLook> lightAndDarkLooks() {
  return {{"light", themePalette(QColor(239, 239, 239), Qt::black)},
          {"light grey text", themePalette(QColor(246, 245, 244), QColor(46, 52, 54))},
          {"dark", themePalette(QColor(53, 53, 53), QColor(238, 238, 236))}};
}

}  // namespace korvale::test
