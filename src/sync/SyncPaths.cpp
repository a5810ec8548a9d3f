#include "sync/SyncPaths.h"

namespace korvale::SyncPaths {

bool isSafeName(QStringView name) {
  if (name.isEmpty() || name == u"." || name == u"..") return false;
  for (const QChar c : name)
    if (c == u'/' || c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
  return true;
}

bool isSafeRelativePath(QStringView path) {
  if (path.isEmpty()) return false;
  qsizetype start = 0;
  while (true) {
    const qsizetype slash = path.indexOf(u'/', start);
    const QStringView name = slash < 0 ? path.mid(start) : path.mid(start, slash - start);
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(QChar(0))) return false;
    if (slash < 0) return true;
    start = slash + 1;
  }
}

QString parent(QStringView path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  return slash < 0 ? QString() : path.left(slash).toString();
}

QString lastComponent(QStringView path) {
  return path.mid(path.lastIndexOf(u'/') + 1).toString();
}

QString child(const QString& folder, const QString& name) {
  return folder.isEmpty() ? name : folder + u'/' + name;
}

bool isAscii(QStringView text) {
  for (const QChar c : text)
    if (c.unicode() >= 0x80) return false;
  return true;
}

QString printable(const QString& name) {
  QString shown = name;
  for (QChar& c : shown)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = u'?';
  return shown;
}

}  // namespace korvale::SyncPaths
