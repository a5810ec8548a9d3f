#include "remote/servers/RemoteFreeName.h"

namespace korvale::RemoteFreeName {

std::pair<QString, QString> splitExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot <= 0) return {name, QString()};
  return {name.left(dot), name.mid(dot + 1)};
}

QString among(const QSet<QString>& taken, const QString& name) {
  if (!taken.contains(name)) return name;
  const auto [base, extension] = splitExtension(name);
  for (int n = 2;; ++n) {
    QString candidate = base + u' ' + QString::number(n);
    if (!extension.isEmpty()) candidate += u'.' + extension;
    if (!taken.contains(candidate)) return candidate;
  }
}

}  // namespace korvale::RemoteFreeName
