#include "ui/NextRunText.h"

namespace korvale::NextRunText {

namespace {

// "3 minutes", "1 hour", "2 days": the larger unit, rounded down.
QString duration(qint64 seconds) {
  struct Unit {
    qint64 seconds;
    const char* one;
    const char* many;
  };
  static const Unit units[] = {
      {604800, "week", "weeks"}, {86400, "day", "days"}, {3600, "hour", "hours"}, {60, "minute", "minutes"}};
  for (const Unit& unit : units) {
    if (seconds >= unit.seconds) {
      const qint64 count = seconds / unit.seconds;
      return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? unit.one : unit.many);
    }
  }
  return QStringLiteral("less than a minute");
}

}  // namespace

QString describe(const QDateTime& next, const QDateTime& now) {
  const qint64 seconds = now.secsTo(next);
  if (seconds >= 0) return QStringLiteral("Next: in ") + duration(seconds);
  return QStringLiteral("Next: ") + duration(-seconds) + QStringLiteral(" ago");
}

}  // namespace korvale::NextRunText
