// Server path helpers of the provider contract, kept apart from the item code so that the listing
// parser's fuzz target links them alone.
#include <QDir>

#include "files/seams/RemoteFileProvider.h"

namespace korvale {

std::optional<QString> safeLocalName(const QString& serverName) {
  if (serverName.isEmpty() || serverName == QLatin1String(".") || serverName == QLatin1String("..")) return {};
  for (const QChar c : serverName) {
    // Other control characters (a tab, \x01) are allowed in a Linux file name, and a server file
    // named with one is shown and may be saved under its own name.
    if (c == QLatin1Char('/') || c.unicode() == 0 || c == QLatin1Char('\n') || c == QLatin1Char('\r')) return {};
  }
  return serverName;
}

QString remoteParentPath(const QString& path) {
  QString trimmed = path;
  while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
  const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return {};
  if (slash == 0) return QStringLiteral("/");
  return trimmed.left(slash);
}

QString remoteChildPath(const QString& folder, const QString& name) {
  if (folder.isEmpty()) return name;
  if (folder.endsWith(QLatin1Char('/'))) return folder + name;
  return folder + QLatin1Char('/') + name;
}

QString expandedServerPath(const QString& typed, const QString& loginFolder) {
  // As a shell reads it: "~" only as the whole first component; "~x" and "a/~" are names.
  if (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/")))
    return QDir::cleanPath(remoteChildPath(loginFolder.isEmpty() ? QStringLiteral("/") : loginFolder, typed.mid(2)));
  return QDir::cleanPath(typed);
}

}  // namespace korvale
