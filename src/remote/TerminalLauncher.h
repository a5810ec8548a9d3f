// Opens an interactive ssh login to an SFTP server in a terminal window. The terminal is the
// configured command when there is one, else x-terminal-emulator, $TERMINAL or xterm; it gets
// "-e" and ssh's own argument list, never a shell line. ssh asks for the password in the terminal.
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
  // What would run; configuredCommand is split into words without a shell (double quotes group words).
  static TerminalLaunch plan(const RemoteConnection& connection, const QString& configuredCommand,
                             const QString& knownHostsPath);
  // Starts it detached; the error text, or empty.
  static QString launch(const RemoteConnection& connection, const QString& configuredCommand,
                        const QString& knownHostsPath);
};

}  // namespace korvale
