// A top-level window's surface: the memory its frames are drawn into before the display shows them
// (Qt's backing store; under X with shared memory, a segment the X server reads as well).
#pragma once

#include <thread>

class QWidget;

namespace korvale {

class WindowSurface {
 public:
  // Makes the surface of a window that is not shown yet, at the size the window has now, and writes
  // to each of its pages on a thread of its own while the caller goes on building the window's
  // contents. Nothing is drawn: the pages keep what they hold. Left to the first paint, the fill of
  // the window's background took the surface a page at a time on the GUI thread: 1,260 pages for a
  // window of 1536 x 840, each first write a trip to the kernel (and, in a virtual machine, to the
  // hypervisor, which no fault taken ahead by the kernel alone spares). A window already shown, one
  // without a size, and a surface that is no image in memory before its first paint (a platform
  // other than X's or the offscreen one) are left as they are.
  explicit WindowSurface(QWidget* window);
  // Waits for the writing thread: the surface is the window's to paint into, or to replace, once
  // this is gone. Ends before the window is shown or resized.
  ~WindowSurface();

  WindowSurface(const WindowSurface&) = delete;
  WindowSurface& operator=(const WindowSurface&) = delete;

  // Whether the thread was started (the surface was made here).
  bool preparing() const { return writer_.joinable(); }

 private:
  std::thread writer_;
};

}  // namespace korvale
