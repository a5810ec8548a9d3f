// Work the first window will need, done on a thread of its own while the application starts, so
// that the main thread meets it done instead of doing it in the middle of making the window. Made
// after the application object (the work may ask its platform for things) and joined before it
// goes away. The work must be safe off the main thread: Qt's font database and its image plugin
// loader lock themselves, and a main thread that needs the same thing sooner waits for it rather
// than doing it twice.
#pragma once

#include <functional>
#include <thread>

namespace korvale {

class StartupWarmUp {
 public:
  // name: the thread's name, as ps -L and perf show it (at most 15 characters).
  StartupWarmUp(const char* name, std::function<void()> work);
  // Waits until the work has ended.
  ~StartupWarmUp();
  StartupWarmUp(const StartupWarmUp&) = delete;
  StartupWarmUp& operator=(const StartupWarmUp&) = delete;

 private:
  std::thread thread_;
};

}  // namespace korvale
