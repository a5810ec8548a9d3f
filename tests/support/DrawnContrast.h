// How readable a drawn text is: measured in the pixels a widget drew, as an accessibility checker
// measures a screenshot.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <algorithm>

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

}  // namespace korvale::test
