// The frame round a picture or page in the Quick Look pane: a hairline in the separator colour, so
// that a white page on the white pane shows where it ends.
#pragma once

#include <QColor>
#include <QPalette>
#include <QPixmap>

namespace korvale {

class PreviewFrame {
 public:
  // Width of the line, in device-independent pixels.
  static constexpr int kWidth = 1;

  // The picture with the line drawn round it, outside it (the result is larger by the line on each
  // side), at the picture's device pixel ratio.
  static QPixmap framed(const QPixmap& picture, const QColor& line);
  // The line's colour on this palette: the text colour faintly over the pane's background, opaque.
  static QColor lineColor(const QPalette& palette);
};

}  // namespace korvale
