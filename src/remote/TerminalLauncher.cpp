#include "remote/TerminalLauncher.h"

#include <QProcess>
#include <QStandardPaths>

#include "remote/RemoteArgumentCheck.h"

namespace korvale {

QString TerminalLauncher::remoteCommand(const QString& folder) {
  // A relative path gets "./" so that it cannot read as an option of cd ("--" is not understood by
  // every shell's cd). "$SHELL" is the account's own shell as the server sets it; "-l" makes it a
  // login shell, as a plain ssh login starts it.
  const QString path = folder.startsWith(u'/') ? folder : QStringLiteral("./") + folder;
  return QStringLiteral("cd ") + shellQuoted(path) + QStringLiteral("; exec \"$SHELL\" -l");
}

TerminalLaunch TerminalLauncher::plan(const RemoteConnection& connection, const QString& folder,
                                      const QString& terminalProgram, const QString& knownHostsPath) {
  TerminalLaunch launch;
  if (connection.protocol != NetworkProtocol::sftp) {
    launch.error = QStringLiteral("A terminal opens only for SFTP servers.");
    return launch;
  }
  if (RemoteOutcome bad = checkHostAndUser(connection)) {
    launch.error = bad->detail();
    return launch;
  }
  QString terminal = terminalProgram.trimmed();
  if (terminal.isEmpty()) {
    for (const QString& candidate :
         {QStringLiteral("x-terminal-emulator"), qEnvironmentVariable("TERMINAL"), QStringLiteral("xterm")}) {
      if (!candidate.isEmpty() && !QStandardPaths::findExecutable(candidate).isEmpty()) {
        terminal = candidate;
        break;
      }
    }
  }
  if (terminal.isEmpty()) {
    launch.error = QStringLiteral(
        "No terminal application was found. Set one in Settings: General, \u201CTerminal Application\u201D.");
    return launch;
  }
  launch.program = terminal;
  const QString userAtHost =
      connection.username.isEmpty() ? connection.host : connection.username + u'@' + connection.host;
  // A command after the login makes ssh skip the terminal it gives a plain login: -t asks for it.
  launch.arguments << QStringLiteral("-e") << QStringLiteral("ssh") << QStringLiteral("-t");
  // The server is the one the user trusted in Korvale: ssh refuses a key that is not in Korvale's
  // own file rather than asking again in the terminal (or trusting the user's other files).
  launch.arguments << QStringLiteral("-o") << QStringLiteral("StrictHostKeyChecking=yes");
  if (!knownHostsPath.isEmpty())
    launch.arguments << QStringLiteral("-o") << QStringLiteral("UserKnownHostsFile=") + knownHostsPath;
  // The connection's key, and only that one: an agent full of other keys would spend the server's
  // few allowed attempts before this one is tried.
  if (connection.authMethod == RemoteAuthMethod::sshKey && !connection.sshKeyPath.isEmpty())
    launch.arguments << QStringLiteral("-o") << QStringLiteral("IdentitiesOnly=yes") << QStringLiteral("-i")
                     << connection.sshKeyPath;
  if (connection.port != 22) launch.arguments << QStringLiteral("-p") << QString::number(connection.port);
  launch.arguments << QStringLiteral("--") << userAtHost;
  if (!folder.isEmpty()) launch.arguments << remoteCommand(folder);
  return launch;
}

QString TerminalLauncher::launch(const RemoteConnection& connection, const QString& folder,
                                 const QString& terminalProgram, const QString& knownHostsPath) {
  const TerminalLaunch planned = plan(connection, folder, terminalProgram, knownHostsPath);
  if (!planned.error.isEmpty()) return planned.error;
  if (!QProcess::startDetached(planned.program, planned.arguments))
    return QStringLiteral("The terminal \"%1\" could not be started.").arg(planned.program);
  return {};
}

}  // namespace korvale
