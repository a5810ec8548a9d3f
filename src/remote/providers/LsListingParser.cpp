#include "remote/providers/LsListingParser.h"

#include "remote/providers/LsListingReader.h"

namespace korvale {

namespace {

int monthNumber(const QString& name) {
  static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                       "jul", "aug", "sep", "oct", "nov", "dec"};
  const QString lower = name.toLower();
  for (int i = 0; i < 12; ++i)
    if (lower == QLatin1String(months[i])) return i + 1;
  return 0;
}

}  // namespace

std::optional<QDateTime> parseListingDate(const QString& text, const QDateTime& now) {
  const QStringList fields = text.simplified().split(QLatin1Char(' '));
  if (fields.size() < 3 || fields.size() > 4) return std::nullopt;
  const int month = monthNumber(fields[0]);
  bool dayOk = false;
  const int day = fields[1].toInt(&dayOk);
  if (month == 0 || !dayOk) return std::nullopt;
  auto readTime = [](const QString& hhmm) -> std::optional<QTime> {
    const QStringList parts = hhmm.split(QLatin1Char(':'));
    if (parts.size() != 2) return std::nullopt;
    const QTime time(parts[0].toInt(), parts[1].toInt());
    if (!time.isValid()) return std::nullopt;
    return time;
  };
  if (fields[2].contains(QLatin1Char(':'))) {
    if (fields.size() != 3) return std::nullopt;
    const std::optional<QTime> time = readTime(fields[2]);
    if (!time) return std::nullopt;
    int year = now.date().year();
    QDateTime candidate(QDate(year, month, day), *time);
    // A day of slack for servers whose clock or time zone runs ahead of ours.
    if (candidate.isValid() && candidate > now.addDays(1)) candidate = QDateTime(QDate(--year, month, day), *time);
    if (!candidate.isValid()) return std::nullopt;
    return candidate;
  }
  bool yearOk = false;
  const int year = fields[2].toInt(&yearOk);
  if (!yearOk) return std::nullopt;
  QTime time(0, 0);
  if (fields.size() == 4) {
    const std::optional<QTime> read = readTime(fields[3]);
    if (!read) return std::nullopt;
    time = *read;
  }
  const QDateTime date(QDate(year, month, day), time);
  if (!date.isValid()) return std::nullopt;
  return date;
}

QStringList splitListingLines(const QString& output) {
  QStringList lines;
  for (QString line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (!line.isEmpty()) lines.append(line);
  }
  return lines;
}

QList<RemoteEntry> parseLsListing(const QStringList& lines, const QString& basePath, const QDateTime& now) {
  LsListingReader reader(basePath, now);
  for (const QString& line : lines) reader.readLine(line);
  return reader.finish();
}

}  // namespace korvale
