#include "platform/ChildProcessGuard.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <QProcess>
#include <csignal>

namespace korvale::ChildProcessGuard {

void install(QProcess& process, bool newSession) {
  const pid_t parent = ::getpid();
  // Runs in the child between fork and exec: async-signal-safe calls only.
  process.setChildProcessModifier([parent, newSession] {
    if (newSession) ::setsid();
    // SIGTERM, which every tool we run ends on, rather than SIGKILL: zip still removes its
    // temporary archive, sftp and scp still end the ssh they started.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died between fork and prctl: then no signal will ever come.
    if (::getppid() != parent) ::_exit(127);
  });
}

}  // namespace korvale::ChildProcessGuard
