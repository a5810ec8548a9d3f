#include "platform/UserFileMode.h"

#include <QFile>

namespace korvale {

mode_t userUmask() {
  // Read without changing it: umask(2) can only be read by setting it, which would race with files
  // other threads create meanwhile.
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly))
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("Umask:")) return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
  return 022;
}

mode_t userFileMode() {
  return 0666 & ~userUmask();
}

}  // namespace korvale
