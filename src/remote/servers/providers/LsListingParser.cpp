#include "remote/servers/providers/LsListingParser.h"

#include <cstdlib>

#include "remote/servers/providers/LsListingReader.h"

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
  if (fields.size() != 3) return std::nullopt;
  const int month = monthNumber(fields[0]);
  bool dayOk = false;
  const int day = fields[1].toInt(&dayOk);
  if (month == 0 || !dayOk) return std::nullopt;
  if (fields[2].contains(QLatin1Char(':'))) {
    const QStringList parts = fields[2].split(QLatin1Char(':'));
    if (parts.size() != 2) return std::nullopt;
    const QTime time(parts[0].toInt(), parts[1].toInt());
    if (!time.isValid()) return std::nullopt;
    // ls prints a time instead of the year for dates within six months of now, a few days ahead
    // included (a server's clock or time zone ahead of ours, a file dated ahead): of the years
    // around now, the one that puts the date nearest to now.
    std::optional<QDateTime> nearest;
    for (const int year : {now.date().year() - 1, now.date().year(), now.date().year() + 1}) {
      const QDateTime candidate(QDate(year, month, day), time);
      if (candidate.isValid() && (!nearest || std::abs(candidate.secsTo(now)) < std::abs(nearest->secsTo(now))))
        nearest = candidate;
    }
    return nearest;
  }
  bool yearOk = false;
  const int year = fields[2].toInt(&yearOk);
  if (!yearOk) return std::nullopt;
  const QDateTime date(QDate(year, month, day), QTime(0, 0));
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
