#include "browser/TypeAhead.h"

#include <QApplication>

namespace korvale {

bool TypeAhead::admits(const QString& text) {
  if (text.isEmpty()) {
    // The views' own reset of their search.
    lastKey_.invalidate();
    return true;
  }
  if (!isUnderWay() && text.front().isSpace()) return false;
  lastKey_.start();
  return true;
}

bool TypeAhead::isUnderWay() const {
  return lastKey_.isValid() && lastKey_.elapsed() <= QApplication::keyboardInputInterval();
}

}  // namespace korvale
