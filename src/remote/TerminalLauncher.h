// Opens an interactive ssh login to an SFTP server in a terminal window. The terminal is the
// "TerminalApplication" setting when there is one, else x-terminal-emulator, $TERMINAL or xterm;
// it gets "-e" and ssh's own argument list, never a shell line. ssh checks the server against
// Korvale's known hosts, where a key gets only by the user's Trust, logs in with the connection's
// key when it has one, and asks for a password in the terminal: none is ever passed.
#pragma once

#include <QString>
#include <QStringList>

#include "remote/RemoteConnection.h"

namespace korvale {

struct TerminalLaunch {
  QString program;
  QStringList arguments;
  QString error;  // when nothing can be launched
};

class TerminalLauncher {
 public:
  // What would run. terminalProgram is the setting's program (a name on PATH or a path, as "Open
  // in Terminal" starts it), which takes "-e" and the command's own arguments as Debian's
  // x-terminal-emulator does; empty looks for one. The login starts in `folder` (the server's
  // path) when it is not empty.
  static TerminalLaunch plan(const RemoteConnection& connection, const QString& folder, const QString& terminalProgram,
                             const QString& knownHostsPath);
  // Starts it detached; the error text, or empty.
  static QString launch(const RemoteConnection& connection, const QString& folder, const QString& terminalProgram,
                        const QString& knownHostsPath);
  // What the server's shell runs for a login in `folder`: into the folder (its name quoted, so
  // that no character of it is read as the shell's), then the user's own login shell. A folder
  // that is gone leaves the user in the home folder with the shell's message rather than closing
  // the window at once.
  static QString remoteCommand(const QString& folder);
};

}  // namespace korvale
