// Whether a compositor runs, so that a window may be translucent: on Wayland one always does; on X11
// only while a compositing manager holds the _NET_WM_CM_S<screen> selection. Anywhere else (the
// offscreen platform, a bare X server) windows are opaque.
#pragma once

#include <optional>

namespace korvale {

class Compositor {
 public:
  // Asked anew each time: a compositing manager may start or stop while Korvale runs.
  static bool isRunning();

  // Tests: a fixed answer, or nullopt to ask the display again.
  static void setRunningForTesting(std::optional<bool> running);
};

}  // namespace korvale
