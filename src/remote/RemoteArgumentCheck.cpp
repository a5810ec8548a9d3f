#include "remote/RemoteArgumentCheck.h"

#include "remote/RemoteConnection.h"

namespace korvale {

namespace {

bool isPlainToken(const QString& text) {
  if (text.startsWith(QLatin1Char('-'))) return false;
  for (const QChar c : text)
    if (c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
  return true;
}

}  // namespace

RemoteOutcome checkHostAndUser(const RemoteConnection& connection) {
  if (connection.host.isEmpty()) return RemoteFileProviderError::connectionFailed(QStringLiteral("No server address."));
  if (!isPlainToken(connection.host) || connection.host.contains(QLatin1Char('@')) ||
      connection.host.contains(QLatin1Char('/')))
    return RemoteFileProviderError::connectionFailed(
        QStringLiteral("The server address \"%1\" is not valid.").arg(connection.host.simplified()));
  if (!isPlainToken(connection.username))
    return RemoteFileProviderError::authFailed(
        QStringLiteral("The user name \"%1\" is not valid.").arg(connection.username.simplified()));
  return std::nullopt;
}

RemoteOutcome checkCommandPath(const QString& path) {
  for (const QChar c : path)
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0)
      return RemoteFileProviderError::commandFailed(
          QStringLiteral("The path holds a line break and cannot be sent to the server."));
  return std::nullopt;
}

QString shellQuoted(const QString& text) {
  QString quoted = text;
  quoted.replace(u'\'', QStringLiteral("'\\''"));
  return u'\'' + quoted + u'\'';
}

}  // namespace korvale
