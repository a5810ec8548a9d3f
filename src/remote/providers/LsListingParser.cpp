#include "remote/providers/LsListingParser.h"

#include <QHash>
#include <QRegularExpression>

namespace korvale {

namespace {

// ls separates the date from the name by exactly one blank: the name is everything after it, so
// that leading blanks and a leading number ("2024 report.pdf") stay part of the name. The link
// count is "?" in OpenSSH's sftp.
const QRegularExpression& linePattern() {
  static const QRegularExpression pattern(
      QStringLiteral("^([dl\\-bcp])([rwxsStT\\-]{9})\\+?\\s+(?:\\d+|\\?)\\s+\\S+\\s+\\S+\\s+(\\d+)\\s+"
                     "([A-Za-z]{3}\\s+\\d{1,2}\\s+(?:\\d{1,2}:\\d{2}|\\d{4}(?: \\d{1,2}:\\d{2}(?= ))?)) (.+)$"));
  return pattern;
}

int monthNumber(const QString& name) {
  static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                       "jul", "aug", "sep", "oct", "nov", "dec"};
  const QString lower = name.toLower();
  for (int i = 0; i < 12; ++i)
    if (lower == QLatin1String(months[i])) return i + 1;
  return 0;
}

bool hasControlCharacter(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
  return false;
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
  QList<RemoteEntry> entries;
  entries.reserve(lines.size());
  QHash<QString, std::optional<QDateTime>> dates;
  for (QString line : lines) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    const QRegularExpressionMatch match = linePattern().match(line);
    if (!match.hasMatch()) continue;
    const QString type = match.captured(1);
    QString name = match.captured(5);
    RemoteEntry entry;
    entry.isDirectory = type == QLatin1String("d");
    entry.isSymlink = type == QLatin1String("l");
    if (entry.isSymlink) {
      const qsizetype arrow = name.indexOf(QLatin1String(" -> "));
      if (arrow >= 0) {
        entry.symlinkTarget = name.mid(arrow + 4);
        name = name.left(arrow);
      }
    }
    // sftp prints the listed folder's path in front of every name; a name itself never holds "/".
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) name = name.mid(slash + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || hasControlCharacter(name))
      continue;
    entry.name = name;
    bool sizeOk = false;
    const qint64 size = match.captured(3).toLongLong(&sizeOk);
    if (sizeOk) entry.size = size;
    // Many entries of one folder share their date text; making a local date is the costly part
    // of a line (the C library's time-zone rules), so each distinct text is read once.
    const QString dateText = match.captured(4);
    auto known = dates.constFind(dateText);
    if (known == dates.cend()) known = dates.insert(dateText, parseListingDate(dateText, now));
    entry.dateModified = *known;
    entry.remotePath = remoteChildPath(basePath.isEmpty() ? QStringLiteral("/") : basePath, name);
    entry.permissions = type + match.captured(2);
    entries.append(entry);
  }
  return entries;
}

}  // namespace korvale
