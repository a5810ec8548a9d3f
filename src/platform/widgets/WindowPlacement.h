// Where a top-level window lies on its screen, frame and title bar included. A window manager frames
// a window only once it is shown, and until then Qt knows nothing of that frame: a window placed
// before that is placed with room for a title bar of the style's height above it.
#pragma once

#include <QMargins>
#include <QRect>
#include <functional>

class QWidget;

namespace korvale {

class WindowPlacement {
 public:
  // The frame around the window's contents: the window manager's once it has framed the window,
  // until then a title bar of the style's height.
  static QMargins frameMargins(const QWidget* window);
  // Whether the window manager has framed the window (a platform without frames never does).
  static bool isFramed(const QWidget* window);
  // The free area of the window's screen (the primary one for a window not on a screen yet).
  static QRect freeArea(const QWidget* window);
  // The tallest the window's contents may be for its frame to fit the free area.
  static int mostContentHeight(const QWidget* window);
  // Places the window, by its frame, in the middle of the free area of its screen.
  static void centreOnScreen(QWidget* window);
  // Moves the window, by its frame, into the free area where it reaches past an edge, title bar
  // first: a frame larger than the area keeps its top left corner in it. The size stays.
  static void keepOnScreen(QWidget* window);
  // Calls `then` once, a moment after the window manager has framed the shown window (at once when
  // it already has), for a window placed before its frame was known to be placed again. The
  // framing itself sends the window no event: it is looked for as the window moves and as it comes
  // into sight, which on X11 follows the framing.
  static void whenFramed(QWidget* window, std::function<void()> then);
};

}  // namespace korvale
