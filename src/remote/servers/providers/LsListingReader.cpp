#include "remote/servers/providers/LsListingReader.h"

#include <QRegularExpression>

#include "remote/servers/providers/LsListingParser.h"

namespace korvale {

namespace {

// ls separates the date from the name by exactly one blank: the name is everything after it, so
// that leading blanks and a leading number ("2024 report.pdf") stay part of the name. The date ends
// in a year or a time, never both: a name that starts with a time ("12:00 noon.txt") after an old
// file's year is still the name. The link count is "?" in OpenSSH's sftp.
const QRegularExpression& listingLinePattern() {
  static const QRegularExpression pattern(
      QStringLiteral("^([dl\\-bcp])([rwxsStT\\-]{9})\\+?\\s+(?:\\d+|\\?)\\s+\\S+\\s+\\S+\\s+(\\d+)\\s+"
                     "([A-Za-z]{3}\\s+\\d{1,2}\\s+(?:\\d{1,2}:\\d{2}|\\d{4})) (.+)$"));
  return pattern;
}

// Lines of a listing that are no entry and say nothing is missing: the total ("total 8", in any
// language: a word and a number) and the prompt sftp echoes before each command.
bool isListingChatter(QStringView line) {
  if (line.startsWith(u"sftp> ")) return true;
  const QStringView trimmed = line.trimmed();
  const qsizetype blank = trimmed.indexOf(u' ');
  if (blank <= 0) return false;
  bool number = false;
  static_cast<void>(trimmed.sliced(blank + 1).trimmed().toLongLong(&number));
  return number && !trimmed.first(blank).front().isDigit();
}

// "\303\274" back into the two bytes of "\u00fc"; every other backslash stays.
QByteArray withOctalEscapesDecoded(QByteArrayView line) {
  QByteArray out;
  out.reserve(line.size());
  for (qsizetype i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\' && i + 3 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '3' && line[i + 2] >= '0' &&
        line[i + 2] <= '7' && line[i + 3] >= '0' && line[i + 3] <= '7') {
      out += char(((line[i + 1] - '0') << 6) | ((line[i + 2] - '0') << 3) | (line[i + 3] - '0'));
      i += 3;
    } else {
      out += c;
    }
  }
  return out;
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

RemoteResult<RemoteListing> LsListingReader::finishListing(const QString& serverCutShort) {
  RemoteListing listing;
  listing.entries = finish();
  if (listing.entries.isEmpty() && unreadable_ > 0)
    return RemoteFileProviderError::parseError(
        QStringLiteral("The server's listing could not be read; it began with \u201c%1\u201d.").arg(firstUnreadable_));
  QStringList notices;
  if (!serverCutShort.isEmpty()) {
    listing.complete = false;
    notices << QStringLiteral("The server showed only part of this folder: the listing is incomplete (\u201c%1\u201d).")
                   .arg(serverCutShort);
  }
  if (unreadable_ == 1)
    notices << QStringLiteral("1 line of the server's listing could not be read; its entry is not shown.");
  else if (unreadable_ > 1)
    notices << QStringLiteral("%1 lines of the server's listing could not be read; their entries are not shown.")
                   .arg(unreadable_);
  listing.notice = notices.join(u' ');
  return listing;
}

void LsListingReader::readLineBytes(QByteArrayView line) {
  if (line.endsWith('\r')) line.chop(1);
  if (line.isEmpty()) return;
  QByteArray decodedEscapes;
  if (decodeOctalEscapes_ && line.contains('\\')) {
    decodedEscapes = withOctalEscapesDecoded(line);
    line = decodedEscapes;
  }
  // A name that is not UTF-8 can be neither shown nor asked for again: that entry alone is left out.
  if (!line.isValidUtf8()) {
    const QString text = QString::fromUtf8(line);
    const bool entryLine =
        !text.isEmpty() && QStringView(u"dl-bcp").contains(text.front()) && listingLinePattern().match(text).hasMatch();
    if (!entryLine && continuesBrokenName(text)) return;
    lastLine_ = LastLine::other;
    countUnreadable(text);
    return;
  }
  decoded_.resize(decoder_.requiredSpace(line.size()));
  const QChar* end = decoder_.appendToBuffer(decoded_.data(), line);
  readLine(QStringView(decoded_.constData(), end));
}

void LsListingReader::countUnreadable(QStringView line) {
  if (isListingChatter(line)) return;
  if (unreadable_++ == 0) firstUnreadable_ = line.trimmed().left(160).toString();
}

bool LsListingReader::continuesBrokenName(QStringView line) {
  if (lastLine_ == LastLine::other || line.startsWith(u"sftp> ")) return false;
  if (lastLine_ == LastLine::entry) {
    const RemoteEntry cut = entries_.takeLast();
    if (unreadable_++ == 0) firstUnreadable_ = (cut.name + u'\n' + line.toString()).left(160);
    lastLine_ = LastLine::brokenName;
  }
  return true;
}

void LsListingReader::readLine(QStringView line) {
  if (line.endsWith(u'\r')) line.chop(1);
  if (line.isEmpty()) return;
  // Every entry starts with its type letter; anything else ("total 8", a prompt) is no entry.
  const QRegularExpressionMatch match =
      QStringView(u"dl-bcp").contains(line.front()) ? listingLinePattern().match(line) : QRegularExpressionMatch();
  if (!match.hasMatch()) {
    if (continuesBrokenName(line)) return;
    countUnreadable(line);
    return;
  }
  lastLine_ = LastLine::other;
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
  if (name == u"." || name == u"..") return;
  if (name.isEmpty() || hasListingControlCharacter(name)) {
    countUnreadable(line);
    return;
  }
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
  lastLine_ = LastLine::entry;
}

}  // namespace korvale
