#include "remote/TerminalLauncher.h"

#include <QProcess>
#include <QStandardPaths>

#include "remote/RemoteArgumentCheck.h"

namespace korvale {

TerminalLaunch TerminalLauncher::plan(const RemoteConnection& connection, const QString& configuredCommand,
                                      const QString& knownHostsPath) {
  TerminalLaunch launch;
  if (connection.protocol != NetworkProtocol::sftp) {
    launch.error = QStringLiteral("A terminal opens only for SFTP servers.");
    return launch;
  }
  if (RemoteOutcome bad = checkHostAndUser(connection)) {
    launch.error = bad->detail();
    return launch;
  }
  QStringList terminal = QProcess::splitCommand(configuredCommand.trimmed());
  if (terminal.isEmpty()) {
    for (const QString& candidate :
         {QStringLiteral("x-terminal-emulator"), qEnvironmentVariable("TERMINAL"), QStringLiteral("xterm")}) {
      if (!candidate.isEmpty() && !QStandardPaths::findExecutable(candidate).isEmpty()) {
        terminal = {candidate};
        break;
      }
    }
  }
  if (terminal.isEmpty()) {
    launch.error = QStringLiteral("No terminal application was found. Set one in Settings.");
    return launch;
  }
  launch.program = terminal.takeFirst();
  const QString userAtHost =
      connection.username.isEmpty() ? connection.host : connection.username + u'@' + connection.host;
  launch.arguments = terminal;
  launch.arguments << QStringLiteral("-e") << QStringLiteral("ssh");
  if (!knownHostsPath.isEmpty())
    launch.arguments << QStringLiteral("-o") << QStringLiteral("UserKnownHostsFile=") + knownHostsPath;
  if (connection.port != 22) launch.arguments << QStringLiteral("-p") << QString::number(connection.port);
  launch.arguments << QStringLiteral("--") << userAtHost;
  return launch;
}

QString TerminalLauncher::launch(const RemoteConnection& connection, const QString& configuredCommand,
                                 const QString& knownHostsPath) {
  const TerminalLaunch planned = plan(connection, configuredCommand, knownHostsPath);
  if (!planned.error.isEmpty()) return planned.error;
  if (!QProcess::startDetached(planned.program, planned.arguments))
    return QStringLiteral("The terminal \"%1\" could not be started.").arg(planned.program);
  return {};
}

}  // namespace korvale
