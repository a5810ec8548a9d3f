// korvale: the program a user starts. When a Korvale of this user runs, it hands the folders of
// this start over to it, as the application itself would (platform/SingleInstance), and ends;
// otherwise it becomes the application (korvale-app beside it) with the same arguments. A program
// of its own without Qt or the C++ library: a start that loads Qt Widgets spends tens of
// milliseconds mapping and relocating its libraries before main, many times the hand-over itself.
//
// It decides nothing the application would decide differently: whatever it does not take exactly
// as the application does (no display, an argument it does not resolve itself, no socket, nobody
// listening, a socket of another user) it leaves to the application, which looks again and says
// what it says today. Several starts at once still give one running Korvale: the application
// connects or listens under its start lock.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/launcher/HandOverMessage.h"
#include "platform/launcher/HeapTunables.h"
#include "platform/launcher/InstanceProtocol.h"

namespace {

using namespace korvale::instance;

// Large, so not on the stack; constant-initialised, so no guard of the C++ library.
HandOverMessage startMessage;

bool isSet(const char* name) {
  const char* value = ::getenv(name);
  return value && *value;
}

bool isPrivateFolder(const char* path) {
  struct stat st {};
  return ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

// The running Korvale's socket, as platform/RuntimeFolder and SingleInstance name it; false where
// only the application can tell (a temporary folder of the environment's own, whose name it cleans).
bool socketPath(sockaddr_un& address) {
  char folder[sizeof address.sun_path];
  const char* xdg = ::getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/' && isPrivateFolder(xdg)) {
    if (::snprintf(folder, sizeof folder, "%s", xdg) >= int(sizeof folder)) return false;
  } else if (isSet("TMPDIR")) {
    return false;
  } else if (::snprintf(folder, sizeof folder, "/tmp%s%u", kOwnRuntimeFolderPrefix, unsigned(::getuid())) >=
                 int(sizeof folder) ||
             !isPrivateFolder(folder)) {
    return false;
  }
  address.sun_family = AF_UNIX;
  const int length = ::snprintf(address.sun_path, sizeof address.sun_path, "%s%s%u%s", folder, kSocketPrefix,
                                unsigned(::getuid()), kSocketSuffix);
  return length > 0 && length < int(sizeof address.sun_path);
}

// A connection to a running Korvale of this user, or -1.
int connectToRunning() {
  sockaddr_un address{};
  if (!socketPath(address)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const timeval connectTimeout{kConnectMs / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &connectTimeout, sizeof connectTimeout);
  int connected = -1;
  do {
    connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (connected != 0 && errno == EINTR);
  ucred peer{};
  socklen_t length = sizeof peer;
  if (connected != 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void printError(const char* path, const char* text) {
  ::fprintf(stderr, "korvale: %s%s\n", path, text);
}

// Says which handed-over paths cannot be opened; answers whether there were any.
bool reportNonFolders(const HandOverMessage& message) {
  bool any = false;
  for (const char* path = message.folders(); path < message.foldersEnd(); path += ::strlen(path) + 1) {
    struct stat st {};
    const bool exists = ::stat(path, &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) continue;
    any = true;
    printError(path, exists ? kNotAFolder : kDoesNotExist);
  }
  return any;
}

// The running Korvale's answer: nullptr when it took the request, else what to say.
const char* handOver(int fd, const HandOverMessage& message) {
  const timeval answerTimeout{kAnswerMs / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &answerTimeout, sizeof answerTimeout);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &answerTimeout, sizeof answerTimeout);
  for (std::size_t sent = 0; sent < message.size();) {
    // MSG_NOSIGNAL: an instance that closes on us is an answer to report, not a SIGPIPE.
    const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return errno == EAGAIN || errno == EWOULDBLOCK ? kNoAnswer : kRefused;
    sent += std::size_t(n);
  }
  char answer = 0;
  ssize_t n = -1;
  do {
    n = ::recv(fd, &answer, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kNoAnswer;
  return n == 1 && answer == kAck ? nullptr : kRefused;
}

// Becomes the application beside this program, found through /proc/self/exe and never through
// PATH, with the same arguments and environment, and the heap Korvale runs with (HeapTunables).
[[noreturn]] void startApplication(char** argv) {
  korvale::heap::setForNextStart();
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  char* slash = length > 0 ? static_cast<char*>(::memrchr(path, '/', std::size_t(length))) : nullptr;
  if (slash && std::size_t(slash + 1 - path) + ::strlen(kApplicationName) < sizeof path) {
    ::strcpy(slash + 1, kApplicationName);
    ::execv(path, argv);
  }
  ::fprintf(stderr, "korvale: cannot start %s: %s\n", slash ? path : kApplicationName, ::strerror(errno));
  ::_exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  HandOverMessage& message = startMessage;
  // The application says itself that it needs a display.
  if (argc < 1 || !(isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM"))) startApplication(argv);
  char workingDirectory[4096];
  if (!message.build(argc - 1, argv + 1, ::getcwd(workingDirectory, sizeof workingDirectory))) startApplication(argv);
  const int fd = connectToRunning();
  if (fd < 0) startApplication(argv);
  const bool hadNonFolders = reportNonFolders(message);
  const char* failure = handOver(fd, message);
  ::close(fd);
  // It listens but did not take the request: say so rather than run a second one beside it.
  if (failure) {
    printError("", failure);
    return 1;
  }
  // The running Korvale ignores what is not a folder; the exit status says so too.
  return hadNonFolders ? 1 : 0;
}
