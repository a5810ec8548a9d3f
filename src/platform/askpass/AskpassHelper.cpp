// korvale-askpass: the program ssh runs (SSH_ASKPASS) when a login of Korvale's needs the
// password. It connects to the askpass server's socket named in the environment, prints what the
// server sends and ends; the server answers only a helper that one of Korvale's own tool runs
// started, and sends the password and nothing else. A program of its own without Qt or the C++
// library: ssh starts it once for every password login, and starting the whole application for
// that cost about a hundred times the processor time.
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/askpass/AskpassProtocol.h"

namespace {

using korvale::askpass::kMaxBytes;

bool writeAllToOutput(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

// The whole answer into `secret` (at most kMaxBytes); its length, or -1 when the server refused,
// went away or cut it short: ssh takes a failed helper as no password.
ssize_t askServer(const char* socketPath, char* secret) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t length = ::strlen(socketPath);
  if (length == 0 || length >= sizeof address.sun_path) return -1;
  ::memcpy(address.sun_path, socketPath, length);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  std::size_t received = 0;
  bool complete = false;
  pollfd readable{fd, POLLIN, 0};
  while (received < kMaxBytes) {
    if (::poll(&readable, 1, korvale::askpass::kWaitMs) <= 0) break;
    const ssize_t n = ::read(fd, secret + received, kMaxBytes - received);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      complete = n == 0;
      break;
    }
    received += std::size_t(n);
  }
  ::close(fd);
  // Nothing, or an answer without its line end: the server refused or went away.
  if (!complete || received == 0 || secret[received - 1] != '\n') return -1;
  return ssize_t(received);
}

}  // namespace

int main(int argc, char**) {
  const char* socketPath = std::getenv(korvale::askpass::kSocketVariable);
  // ssh runs the helper with the prompt as its only argument.
  if (!socketPath || argc != 2) return 1;
  static char secret[kMaxBytes];
  const ssize_t length = askServer(socketPath, secret);
  const bool ok = length > 0 && writeAllToOutput(secret, std::size_t(length));
  ::explicit_bzero(secret, sizeof secret);
  return ok ? 0 : 1;
}
