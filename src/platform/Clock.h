// One-shot timers on the main thread, for work that waits seconds or minutes (a mount's time-out,
// the delay before a retry). The system's clock runs them on Qt timers; a test installs a clock of
// its own that it moves forward by hand, so that a minute of retries takes no time at all.
#pragma once

#include <QtGlobal>
#include <functional>

namespace korvale {

class Clock {
 public:
  using TimerId = quint64;

  virtual ~Clock() = default;
  // Runs fn once on the main thread, `seconds` from now (fractions kept). Main thread.
  virtual TimerId schedule(double seconds, std::function<void()> fn) = 0;
  // A timer that has fired or was cancelled already is ignored.
  virtual void cancel(TimerId timer) = 0;

  static Clock& system();
};

}  // namespace korvale
