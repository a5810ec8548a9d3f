#include "platform/DateFormatter.h"

#include <sys/stat.h>

#include <cstdlib>

namespace korvale::DateFormatter {

QString shortDateTime(const QDateTime& date, qint64 resolution, const QLocale& locale) {
  const QDateTime local = date.toLocalTime();
  if (resolution >= 86400) return locale.toString(local.date(), QLocale::ShortFormat);
  if (resolution < 60) return locale.toString(local, QLocale::ShortFormat);
  QString time = locale.timeFormat(QLocale::ShortFormat);
  time.remove(QStringLiteral(":ss")).remove(QStringLiteral(".ss"));
  return locale.toString(local, locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + time);
}

QByteArray localZoneStamp() {
  // The C library reads the zone's rules from /etc/localtime without TZ, else from the file TZ names
  // (a leading colon aside), and reads the file again when its status changed.
  const char* tz = std::getenv("TZ");
  QByteArray stamp = tz ? QByteArray("TZ=") + tz : QByteArray();
  QByteArray file = tz && *tz ? QByteArray(*tz == ':' ? tz + 1 : tz) : QByteArray("/etc/localtime");
  if (!file.startsWith('/')) {
    const char* folder = std::getenv("TZDIR");
    file = QByteArray(folder && *folder ? folder : "/usr/share/zoneinfo") + '/' + file;
  }
  struct stat status {};
  if (::stat(file.constData(), &status) == 0)
    stamp += ' ' + QByteArray::number(quint64(status.st_dev)) + ':' + QByteArray::number(quint64(status.st_ino)) + ':' +
             QByteArray::number(qint64(status.st_mtim.tv_sec)) + '.' +
             QByteArray::number(qint64(status.st_mtim.tv_nsec)) + ':' + QByteArray::number(qint64(status.st_size));
  return stamp;
}

}  // namespace korvale::DateFormatter
