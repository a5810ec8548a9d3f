#include "platform/DateFormatter.h"

namespace korvale::DateFormatter {

QString shortDateTime(const QDateTime& date, qint64 resolution, const QLocale& locale) {
  const QDateTime local = date.toLocalTime();
  if (resolution >= 86400) return locale.toString(local.date(), QLocale::ShortFormat);
  if (resolution < 60) return locale.toString(local, QLocale::ShortFormat);
  QString time = locale.timeFormat(QLocale::ShortFormat);
  time.remove(QStringLiteral(":ss")).remove(QStringLiteral(".ss"));
  return locale.toString(local, locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + time);
}

}  // namespace korvale::DateFormatter
