#include "remote/providers/LsListingReader.h"

#include <QRegularExpression>
#include <cstring>

#include "remote/providers/LsListingParser.h"

namespace korvale {

namespace {

// ls separates the date from the name by exactly one blank: the name is everything after it, so
// that leading blanks and a leading number ("2024 report.pdf") stay part of the name. The link
// count is "?" in OpenSSH's sftp.
const QRegularExpression& listingLinePattern() {
  static const QRegularExpression pattern(
      QStringLiteral("^([dl\\-bcp])([rwxsStT\\-]{9})\\+?\\s+(?:\\d+|\\?)\\s+\\S+\\s+\\S+\\s+(\\d+)\\s+"
                     "([A-Za-z]{3}\\s+\\d{1,2}\\s+(?:\\d{1,2}:\\d{2}|\\d{4}(?: \\d{1,2}:\\d{2}(?= ))?)) (.+)$"));
  return pattern;
}

bool hasListingControlCharacter(QStringView text) {
  for (const QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
  return false;
}

}  // namespace

LsListingReader::LsListingReader(const QString& basePath, const QDateTime& now)
    : prefix_(basePath.isEmpty() ? QStringLiteral("/") : basePath),
      now_(now),
      decoder_(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless) {
  if (!prefix_.endsWith(u'/')) prefix_ += u'/';
}

void LsListingReader::feed(QByteArrayView bytes) {
  qsizetype start = 0;
  if (!partial_.isEmpty()) {
    const qsizetype end = bytes.indexOf('\n');
    if (end < 0) {
      partial_ += bytes;
      return;
    }
    partial_ += bytes.first(end);
    readLineBytes(partial_);
    partial_.clear();
    start = end + 1;
  }
  for (;;) {
    const qsizetype end = bytes.indexOf('\n', start);
    if (end < 0) break;
    readLineBytes(bytes.sliced(start, end - start));
    start = end + 1;
  }
  partial_ = bytes.sliced(start).toByteArray();
}

QList<RemoteEntry> LsListingReader::finish() {
  if (!partial_.isEmpty()) readLineBytes(partial_);
  partial_.clear();
  return std::move(entries_);
}

void LsListingReader::readLineBytes(QByteArrayView line) {
  if (line.endsWith('\r')) line.chop(1);
  // Every entry starts with its type letter; anything else ("total 8", a prompt) is no entry.
  if (line.isEmpty() || !std::memchr("dl-bcp", line.front(), 6)) return;
  // A name that is not UTF-8 can be neither shown nor asked for again: that entry alone is left out.
  if (!line.isValidUtf8()) return;
  decoded_.resize(decoder_.requiredSpace(line.size()));
  const QChar* end = decoder_.appendToBuffer(decoded_.data(), line);
  readLine(QStringView(decoded_.constData(), end));
}

void LsListingReader::readLine(QStringView line) {
  if (line.endsWith(u'\r')) line.chop(1);
  const QRegularExpressionMatch match = listingLinePattern().match(line);
  if (!match.hasMatch()) return;
  const QStringView type = match.capturedView(1);
  QStringView name = match.capturedView(5);
  RemoteEntry entry;
  entry.isDirectory = type == u'd';
  entry.isSymlink = type == u'l';
  if (entry.isSymlink) {
    const qsizetype arrow = name.indexOf(QLatin1String(" -> "));
    if (arrow >= 0) {
      entry.symlinkTarget = name.sliced(arrow + 4).toString();
      name = name.first(arrow);
    }
  }
  // sftp prints the listed folder's path in front of every name; a name itself never holds "/".
  const qsizetype slash = name.lastIndexOf(u'/');
  if (slash >= 0) name = name.sliced(slash + 1);
  if (name.isEmpty() || name == u"." || name == u".." || hasListingControlCharacter(name)) return;
  entry.name = name.toString();
  bool sizeOk = false;
  const qint64 size = match.capturedView(3).toLongLong(&sizeOk);
  if (sizeOk) entry.size = size;
  // Making a local date asks the C library's time-zone rules: each distinct text is read once.
  const QStringView dateText = match.capturedView(4);
  if (dateText != lastDateText_) {
    lastDateText_ = dateText.toString();
    auto known = dates_.constFind(lastDateText_);
    if (known == dates_.cend()) known = dates_.insert(lastDateText_, parseListingDate(lastDateText_, now_));
    lastDate_ = *known;
  }
  entry.dateModified = lastDate_;
  // "Dec 14 19:14" and "Mar 03 2021 10:15" name a minute, "Mar  3  2021" a whole day.
  if (lastDate_) entry.dateModifiedResolution = dateText.contains(u':') ? 60 : 86400;
  entry.remotePath = prefix_ + entry.name;
  // The type letter and the nine mode letters stand side by side at the start of the line.
  const QStringView permissions = line.first(type.size() + match.capturedView(2).size());
  if (permissions != lastPermissions_) lastPermissions_ = permissions.toString();
  entry.permissions = lastPermissions_;
  entries_.append(std::move(entry));
}

}  // namespace korvale
