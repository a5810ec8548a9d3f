// Ties a child tool's life to Korvale's: whatever way Korvale ends (a crash or kill -9 included),
// the kernel ends the tool too, so that no unzip, tar, curl or ssh writes on for nobody.
#pragma once

class QProcess;

namespace korvale::ChildProcessGuard {

// Call before the process starts. The child gets SIGTERM when the thread that started it ends
// (the runners wait for their tools on that thread); a child whose parent had already gone before
// it could ask for that ends at once. newSession: the child also gets a session of its own, so it
// has no controlling terminal (a tool that wants to prompt fails instead of hanging).
void install(QProcess& process, bool newSession = false);

}  // namespace korvale::ChildProcessGuard
