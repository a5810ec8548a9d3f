// A private X server (Xvfb) with a window manager (openbox) on it, for the tests whose subject is
// what only a window manager does: activating windows, handing the keyboard from a closed dialog
// to its window. The offscreen platform has no such thing. Both are stopped with this object.
#pragma once

#include <QProcess>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

namespace korvale::test {

class WindowManagerDisplay {
 public:
  // Starts both, the screen of the size given, and waits until the window manager manages the
  // screen; error() says what failed.
  explicit WindowManagerDisplay(const QSize& screen = QSize(1280, 800));
  ~WindowManagerDisplay();
  WindowManagerDisplay(const WindowManagerDisplay&) = delete;
  WindowManagerDisplay& operator=(const WindowManagerDisplay&) = delete;

  // ":N", for DISPLAY; empty when the start failed.
  QString display() const { return display_; }
  QString error() const { return error_; }
  // What the window manager has said so far, for a failure message.
  QString windowManagerLog() const;

 private:
  bool start(const QSize& screen);

  // Both write into files here: a pipe that nobody reads once they run would fill up and stop
  // them in the middle of a test.
  QTemporaryDir logs_;
  QProcess server_;
  QProcess windowManager_;
  QString display_;
  QString error_;
};

}  // namespace korvale::test
