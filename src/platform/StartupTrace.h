// With KORVALE_TRACE_STARTUP=1 in the environment, start-up prints one line per phase on stderr:
// the milliseconds since the process began (before the dynamic linker loaded our libraries) and
// since the previous phase. A start-up that grows shows at once where it grew; without the switch
// a mark costs one test of a flag.
#pragma once

namespace korvale {

class StartupTrace {
 public:
  // "korvale startup: 123.4 ms (+5.6 ms) <phase>"
  static void mark(const char* phase);
  static bool enabled();
};

}  // namespace korvale
