// Starts a program and times it to its first drawing on the X server: the first change of any
// window's contents, as the X DAMAGE extension reports it on the root window (without a window
// manager or a compositor, every window's contents are part of the root's). Every side of the
// start-up bench is timed so, whatever toolkit it uses and whether it ends by itself: the same end
// point for all, and no poller beside the program taking its cores (this program sleeps in the X
// connection until the server tells it). Qt's windows are made without a background, so mapping one
// changes nothing on screen: their first drawing is their first frame.
//   bench_first_drawing [--kill] [--areas] [--settle MS] [--after-exit MS] PROGRAM [ARGUMENTS...]
// prints "first-drawing-at SECONDS" (the wall clock) once anything has drawn, then, with --kill,
// ends the program, else waits for it to end ("ended-at SECONDS" when it ended first). With
// --settle, it watches on until nothing has drawn for MS milliseconds and prints the last drawing's
// time ("last-drawing-at SECONDS"): a window drawn whole, for a program that does not end there (a
// program that ends draws once more as its window goes). With --after-exit, a program that ended
// without drawing leaves MS milliseconds for another to draw on its behalf (a later start handing
// its folder to the running one). With --areas, every drawing's time and area as well
// ("drawing-at SECONDS WxH+X+Y"): which parts of a window are drawn when, and how often. The exit
// status is the program's (1 when nothing drew). The DAMAGE requests are written by hand over
// libxcb: only its two requests and one event are needed, and the extension's own client library
// is not among the build's dependencies.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// DAMAGE's requests (its minor opcodes) and the one event used, from the extension's protocol.
constexpr uint8_t kQueryVersion = 0;
constexpr uint8_t kCreate = 1;
constexpr uint8_t kReportRawRectangles = 0;

xcb_extension_t damageExtension = {"DAMAGE", 0};

// Sends one request of the extension: `body` holds the request from its fourth byte on (after the
// opcodes and the length, which libxcb writes).
unsigned int sendDamageRequest(xcb_connection_t* connection, uint8_t minor, const void* body, size_t size, bool reply) {
  uint8_t header[4] = {};
  struct iovec parts[4];
  parts[2].iov_base = header;
  parts[2].iov_len = sizeof header;
  parts[3].iov_base = const_cast<void*>(body);
  parts[3].iov_len = size;
  xcb_protocol_request_t request = {2, &damageExtension, minor, reply};
  return xcb_send_request(connection, reply ? 0 : XCB_REQUEST_CHECKED, parts + 2, &request);
}

double wallClock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Milliseconds on a clock that no one sets.
double steadyMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  bool kill = false;
  bool areas = false;
  double settleMs = 0;
  double afterExitMs = 0;
  char** program = argv + 1;
  for (; *program && program[0][0] == '-' && program[1]; ++program) {
    if (std::strcmp(*program, "--kill") == 0)
      kill = true;
    else if (std::strcmp(*program, "--areas") == 0)
      areas = true;
    else if (std::strcmp(*program, "--settle") == 0)
      settleMs = std::atof(*++program);
    else if (std::strcmp(*program, "--after-exit") == 0)
      afterExitMs = std::atof(*++program);
    else
      break;
  }
  if (!*program || program[0][0] == '-') {
    std::fprintf(
        stderr,
        "usage: bench_first_drawing [--kill] [--areas] [--settle MS] [--after-exit MS] PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(connection)) {
    std::fprintf(stderr, "bench_first_drawing: no X display\n");
    return 2;
  }
  const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection, &damageExtension);
  if (!damage || !damage->present) {
    std::fprintf(stderr, "bench_first_drawing: the X server has no DAMAGE extension\n");
    return 2;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
  const xcb_window_t root = screens.data->root;

  const uint32_t version[2] = {1, 1};
  const unsigned int asked = sendDamageRequest(connection, kQueryVersion, version, sizeof version, true);
  free(xcb_wait_for_reply(connection, asked, nullptr));
  struct {
    uint32_t damage, drawable;
    uint8_t level, pad[3];
  } create = {xcb_generate_id(connection), root, kReportRawRectangles, {}};
  const unsigned int made = sendDamageRequest(connection, kCreate, &create, sizeof create, false);
  if (xcb_generic_error_t* error = xcb_request_check(connection, {made})) {
    std::fprintf(stderr, "bench_first_drawing: the damage watch could not be made (X error %d)\n", error->error_code);
    return 2;
  }

  // What the server reported before the program starts is not the program's: a round trip, then
  // every event so far dropped.
  free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  while (xcb_generic_event_t* before = xcb_poll_for_event(connection)) free(before);

  const pid_t child = ::fork();
  if (child == 0) {
    ::close(xcb_get_file_descriptor(connection));
    ::execvp(program[0], program);
    std::fprintf(stderr, "bench_first_drawing: cannot start %s\n", program[0]);
    ::_exit(127);
  }
  // Asleep until the server writes, the program ends (its pidfd becomes readable) or the quiet asked
  // for has passed.
  const int ending = int(::syscall(SYS_pidfd_open, child, 0));
  bool drew = false;
  bool ended = false;
  int status = 0;
  double lastDrawing = 0;    // the wall clock
  double lastDrawingMs = 0;  // and the steady one
  double endedMs = 0;
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
      if ((event->response_type & 0x7f) == damage->first_event) {
        lastDrawing = wallClock();
        lastDrawingMs = steadyMs();
        // DamageNotify: after its header, drawable, damage and timestamp, the changed area.
        uint16_t area[4];
        std::memcpy(area, reinterpret_cast<const uint8_t*>(event) + 16, sizeof area);
        if (areas) std::printf("drawing-at %.6f %ux%u+%u+%u\n", lastDrawing, area[2], area[3], area[0], area[1]);
        if (!drew) {
          std::printf("first-drawing-at %.6f\n", lastDrawing);
          std::printf("first-drawing-area %ux%u+%u+%u\n", area[2], area[3], area[0], area[1]);
          std::fflush(stdout);
          drew = true;
        }
      }
      free(event);
    }
    if (xcb_connection_has_error(connection)) break;
    if (!ended && ::waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      endedMs = steadyMs();
      std::printf("ended-at %.6f\n", wallClock());
      std::fflush(stdout);
    }
    const double now = steadyMs();
    double waitMs = -1;
    if (drew) {
      if (now - lastDrawingMs >= settleMs) break;
      waitMs = settleMs - (now - lastDrawingMs);
    } else if (ended) {
      if (now - endedMs >= afterExitMs) break;
      waitMs = afterExitMs - (now - endedMs);
    }
    // Without a pidfd (an old kernel), the program's end is looked at every tenth of a second.
    if (!ended && ending < 0) waitMs = waitMs < 0 ? 100 : std::min(waitMs, 100.0);
    pollfd watched[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {ended ? -1 : ending, POLLIN, 0}};
    ::poll(watched, 2, waitMs < 0 ? -1 : int(waitMs) + 1);
  }
  if (ending >= 0) ::close(ending);
  if (drew && settleMs > 0) std::printf("last-drawing-at %.6f\n", lastDrawing);
  if (kill && !ended) ::kill(child, SIGTERM);
  if (!ended) ::waitpid(child, &status, 0);
  xcb_disconnect(connection);
  if (!drew) return 1;
  if (kill) return 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
