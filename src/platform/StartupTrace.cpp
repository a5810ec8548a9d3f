#include "platform/StartupTrace.h"

#include <time.h>
#include <unistd.h>

#include <QByteArray>
#include <cstdio>

#include "platform/ProcessStat.h"

namespace korvale {

namespace {

double nowMs() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1.0e6;
}

// When the kernel started this process, on the same boot clock: field 22 of its stat, in clock
// ticks (10 ms on most kernels).
double processStartMs() {
  bool ok = false;
  const double ticks = processStatField(QStringLiteral("/proc/self/stat"), 22).toDouble(&ok);
  const long hertz = sysconf(_SC_CLK_TCK);
  return ok && hertz > 0 ? ticks * 1000.0 / double(hertz) : nowMs();
}

}  // namespace

bool StartupTrace::enabled() {
  static const bool on = qgetenv("KORVALE_TRACE_STARTUP") == "1";
  return on;
}

void StartupTrace::mark(const char* phase) {
  if (!enabled()) return;
  static const double start = processStartMs();
  static double last = start;
  const double now = nowMs();
  std::fprintf(stderr, "korvale startup: %7.1f ms (+%6.1f ms) %s\n", now - start, now - last, phase);
  std::fflush(stderr);
  last = now;
}

}  // namespace korvale
