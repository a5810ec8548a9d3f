#include "remote/servers/providers/LsListingReader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "remote/servers/providers/LsListingParser.h"

namespace korvale {

namespace {

// An entry line's fields, as views into its bytes.
struct ListingLineFields {
  QByteArrayView permissions;  // the type letter and the nine mode letters
  QByteArrayView size;
  QByteArrayView date;
  bool dateHasTime = false;  // else the date has a year
  QByteArrayView name;       // with a link's " -> target"
};

// What each byte can be in a long listing's fields: a blank (ASCII white space, nothing beyond
// ASCII), a digit, a mode letter, a letter of a month. One look at a table per byte: the fields of
// ten thousand lines are most of half a megabyte, and a few comparisons a byte were most of what
// reading a line cost.
enum ListingByteClass : unsigned char {
  kListingBlank = 1,
  kListingDigit = 2,
  kListingModeLetter = 4,
  kListingLetter = 8,
};

constexpr std::array<unsigned char, 256> kListingByteClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (const unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) classes[c] |= kListingBlank;
  for (unsigned char c = '0'; c <= '9'; ++c) classes[c] |= kListingDigit;
  for (const unsigned char c : {'r', 'w', 'x', 's', 'S', 't', 'T', '-'}) classes[c] |= kListingModeLetter;
  for (unsigned char c = 'A'; c <= 'Z'; ++c) classes[c] |= kListingLetter;
  for (unsigned char c = 'a'; c <= 'z'; ++c) classes[c] |= kListingLetter;
  return classes;
}();

inline bool isListingByte(char c, ListingByteClass kind) {
  return (kListingByteClasses[static_cast<unsigned char>(c)] & kind) != 0;
}

bool isListingDigits(QByteArrayView text) {
  return !text.isEmpty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return isListingByte(c, kListingDigit); });
}

// The mode, the link count ("?" in OpenSSH's sftp), owner, group, size and date of a long listing
// line, split at its blanks. ls separates the date from the name by exactly one blank: the name is
// everything after it, so that leading blanks and a leading number ("2024 report.pdf") stay part of
// the name. The date ends in a year or a time, never both: a name that starts with a time ("12:00
// noon.txt") after an old file's year is still the name. Read straight from the tool's bytes, field
// by field: ten thousand lines cost a few milliseconds, where matching each with a pattern cost
// most of what the tool itself costs. Every field is ASCII; a name may be anything after its blank.
std::optional<ListingLineFields> splitListingEntryLine(QByteArrayView line) {
  const char* at = line.data();
  const char* const end = at + line.size();
  if (line.size() < 11) return std::nullopt;
  switch (at[0]) {
    case 'd':
    case 'l':
    case '-':
    case 'b':
    case 'c':
    case 'p':
      break;
    default:
      return std::nullopt;
  }
  for (int i = 1; i < 10; ++i)
    if (!isListingByte(at[i], kListingModeLetter)) return std::nullopt;
  ListingLineFields fields;
  fields.permissions = QByteArrayView(at, 10);
  at += 10;
  if (*at == '+') ++at;  // an access control list
  // Inlined: called a dozen times a line, a call cost as much as the few bytes each one passes.
  auto blanks = [&]() __attribute__((always_inline)) {
    const char* start = at;
    while (at < end && isListingByte(*at, kListingBlank)) ++at;
    return at > start;
  };
  // A field of the given kind of bytes alone (any bytes but blanks for 0), up to the next blank.
  auto word = [&](unsigned char kind) __attribute__((always_inline)) {
    const char* start = at;
    while (at < end && !isListingByte(*at, kListingBlank)) ++at;
    const QByteArrayView text(start, at - start);
    if (kind != 0)
      for (const char c : text)
        if (!isListingByte(c, ListingByteClass(kind))) return QByteArrayView();
    return text;
  };
  if (!blanks()) return std::nullopt;
  const QByteArrayView links = word(0);
  if (!(links == "?" || isListingDigits(links)) || !blanks()) return std::nullopt;
  if (word(0).isEmpty() || !blanks() || word(0).isEmpty() || !blanks()) return std::nullopt;  // owner, group
  fields.size = word(kListingDigit);
  if (fields.size.isEmpty() || !blanks()) return std::nullopt;
  const char* dateStart = at;
  if (word(kListingLetter).size() != 3 || !blanks()) return std::nullopt;  // the month
  const QByteArrayView day = word(kListingDigit);
  if (day.isEmpty() || day.size() > 2 || !blanks()) return std::nullopt;
  // A year ("2021") or a time ("19:14", "9:05").
  const QByteArrayView yearOrTime = word(0);
  const qsizetype colon = yearOrTime.size() - 3;
  const bool year = yearOrTime.size() == 4 && isListingDigits(yearOrTime);
  const bool time = (colon == 1 || colon == 2) && yearOrTime[colon] == ':' &&
                    isListingDigits(yearOrTime.first(colon)) && isListingDigits(yearOrTime.sliced(colon + 1));
  if (!year && !time) return std::nullopt;
  fields.date = QByteArrayView(dateStart, at - dateStart);
  fields.dateHasTime = time;
  if (end - at < 2 || *at != ' ') return std::nullopt;
  fields.name = QByteArrayView(at + 1, end - at - 1);
  return fields;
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

// Whether every byte is printable ASCII, a blank to a tilde.
bool isPrintableAscii(QByteArrayView text) {
  const char* at = text.data();
  const char* const end = at + text.size();
#ifdef __SSE2__
  // Sixteen at a time: most names are a few dozen bytes of it.
  const __m128i belowBlank = _mm_set1_epi8(' ');
  const __m128i del = _mm_set1_epi8('\x7f');
  for (; end - at >= 16; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // Signed: a byte from 0x80 up is below the blank too.
    const __m128i bad = _mm_or_si128(_mm_cmplt_epi8(bytes, belowBlank), _mm_cmpeq_epi8(bytes, del));
    if (_mm_movemask_epi8(bad) != 0) return false;
  }
#endif
  return std::all_of(at, end, [](char c) { return c >= ' ' && c < '\x7f'; });
}

// ASCII bytes as the UTF-16 characters they are; returns the end of what was written.
char16_t* widenAscii(QByteArrayView text, char16_t* out) {
  const char* at = text.data();
  const char* const end = at + text.size();
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  for (; end - at >= 16; at += 16, out += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
  }
  if (end - at >= 8) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
    at += 8;
    out += 8;
  }
#endif
  return std::copy(at, end, out);
}

// Qt's own comparison of the two goes through a call into the library: done twice a line (the date
// and the mode), it was a tenth of reading ten thousand lines.
bool sameListingBytes(QByteArrayView a, const QByteArray& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.constData(), size_t(a.size())) == 0;
}

// Has the kernel fill the whole pages between the two addresses in one call: a page of fresh memory
// costs a fault the first time it is written, and on a virtual machine a fault can cost tens of
// microseconds.
void fillListingPages(const void* start, const void* end) {
#ifdef MADV_POPULATE_WRITE
  static const quintptr page = quintptr(::sysconf(_SC_PAGESIZE));
  const quintptr from = (quintptr(start) + page - 1) & ~(page - 1);
  const quintptr to = quintptr(end) & ~(page - 1);
  // A kernel without it (before 5.14) refuses, and the pages are filled as they are written.
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  static_cast<void>(start);
  static_cast<void>(end);
#endif
}

// A string of the characters [start, start + length) of a block another string holds. It shares the
// block as any copy of a QString does (counted, so that the block lives while one of its strings
// does, and a string that is changed is copied first while the block is shared): the shape a QString
// has after its front was removed.
QString textInListingBlock(const QString& block, const char16_t* start, qsizetype length) {
  QString::DataPointer part = block.data_ptr();
  part.ptr = const_cast<char16_t*>(start);
  part.size = length;
  return QString(std::move(part));
}

// How many entries ahead of the last one the list's room is made ready: 256 KiB.
constexpr qsizetype kListingEntriesAhead = 256 * 1024 / qsizetype(sizeof(RemoteEntry));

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

}  // namespace

LsListingReader::LsListingReader(const QString& basePath, const QDateTime& now)
    : prefix_(basePath.isEmpty() ? QStringLiteral("/") : basePath), now_(now) {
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

void LsListingReader::prepareRoom() {
  // The ten thousand entries of a large folder are about 470 pages. The kernel fills the next 256
  // KiB of the list's room in one call, far cheaper than page by page; the list grows by realloc,
  // which moves the pages filled before along. (Moving the entries into new room made ready first
  // instead had the kernel make about four times as many pages for each listing.)
  const qsizetype until = std::min(entries_.capacity(), entries_.size() + kListingEntriesAhead);
  fillListingPages(entries_.constData() + entries_.size(), entries_.constData() + until);
  preparedUntil_ = until;
}

void LsListingReader::setNameAndPath(RemoteEntry& entry, QByteArrayView name, bool ascii) {
  // No UTF-8 text has fewer bytes than it has UTF-16 characters.
  const qsizetype most = prefix_.size() + name.size() + 1;
  if (textEnd_ - textAt_ < most) startTextBlock(most);
  char16_t* const path = textAt_;
  // As char16_t, so that the copy is one memcpy and not a loop over differently typed characters.
  std::copy_n(reinterpret_cast<const char16_t*>(prefix_.utf16()), prefix_.size(), path);
  char16_t* const start = path + prefix_.size();
  char16_t* const end =
      ascii ? widenAscii(name, start)
            : reinterpret_cast<char16_t*>(nameDecoder_.appendToBuffer(reinterpret_cast<QChar*>(start), name));
  *end = u'\0';  // the name is the path's end: one terminator ends both, as every QString's text ends
  entry.remotePath = textInListingBlock(textBlock_, path, end - path);
  entry.name = textInListingBlock(textBlock_, start, end - start);
  textAt_ = end + 1;
}

void LsListingReader::startTextBlock(qsizetype atLeast) {
  // Two strings of their own an entry were two allocations and, for ten thousand entries, about
  // 430 fresh pages of the heap met one fault at a time. In a block the texts lie one after another
  // and its pages are filled in one call. The blocks grow from 512 bytes, so that a small folder keeps
  // little, up to 64 KiB, the most that one name kept for long (an entry copied elsewhere) holds.
  const qsizetype size = std::max(atLeast, nextTextBlock_);
  nextTextBlock_ = std::min<qsizetype>(nextTextBlock_ * 2, 32 * 1024);
  textBlock_ = QString(size, Qt::Uninitialized);
  textAt_ = textBlock_.data_ptr().ptr;
  textEnd_ = textAt_ + size;
  fillListingPages(textAt_, textEnd_);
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
  if (unshowable_ == 1)
    notices << QStringLiteral(
        "1 item could not be shown: its name holds a line break or other characters that cannot be sent to this "
        "server.");
  else if (unshowable_ > 1)
    notices << QStringLiteral(
                   "%1 items could not be shown: their names hold line breaks or other characters that cannot be "
                   "sent to this server.")
                   .arg(unshowable_);
  listing.notice = notices.join(u' ');
  listing.leftOut = unreadable_ + unshowable_;
  return listing;
}

void LsListingReader::readLineBytes(QByteArrayView line) {
  if (!lineFeedAlone_ && line.endsWith('\r')) line.chop(1);
  if (line.isEmpty()) {
    // Right after an entry, an empty line ends that entry's name: a name that ends in a line break,
    // or in a carriage return that curl writes as one (it turns every CR of an FTP listing into a
    // line feed). The entry, of a name cut short that may be another file's, is taken back.
    if (lastLine_ == LastLine::entry) continuesBrokenName(QStringView());
    return;
  }
  QByteArray decodedEscapes;
  if (decodeOctalEscapes_ && line.contains('\\')) {
    decodedEscapes = withOctalEscapesDecoded(line);
    line = decodedEscapes;
  }
  // A name that is not UTF-8 can be neither shown nor asked for again: that entry alone is left out.
  if (!line.isValidUtf8()) {
    const QString text = QString::fromUtf8(line);
    const bool entryLine = splitListingEntryLine(line).has_value();
    if (!entryLine && continuesBrokenName(text)) return;
    lastLine_ = LastLine::other;
    if (entryLine)
      ++unshowable_;
    else
      countUnreadable(text);
    return;
  }
  readUtf8Line(line);
}

void LsListingReader::countUnreadable(QStringView line) {
  if (isListingChatter(line)) return;
  if (unreadable_++ == 0) firstUnreadable_ = line.trimmed().left(160).toString();
}

bool LsListingReader::continuesBrokenName(QStringView line) {
  if (lastLine_ == LastLine::other || line.startsWith(u"sftp> ")) return false;
  if (lastLine_ == LastLine::entry) {
    entries_.removeLast();
    ++unshowable_;
    lastLine_ = LastLine::brokenName;
  }
  return true;
}

bool LsListingReader::sendable(QByteArrayView name) const {
  for (const char c : name) {
    if (c == '\n' || c == '\r' || c == '\0') return false;
    if (static_cast<unsigned char>(c) < 0x20 && !controlCharactersSendable_) return false;
  }
  return true;
}

void LsListingReader::readLine(QStringView line) {
  if (line.endsWith(u'\r')) line.chop(1);
  if (line.isEmpty()) return;
  readUtf8Line(line.toUtf8());
}

void LsListingReader::readUtf8Line(QByteArrayView line) {
  // Every entry starts with its type letter; anything else ("total 8", a prompt) is no entry.
  const std::optional<ListingLineFields> fields = splitListingEntryLine(line);
  if (!fields) {
    const QString text = QString::fromUtf8(line);
    if (continuesBrokenName(text)) return;
    countUnreadable(text);
    return;
  }
  lastLine_ = LastLine::other;
  const char type = line.front();
  QByteArrayView name = fields->name;
  QByteArrayView symlinkTarget;
  bool hasSymlinkTarget = false;
  if (type == 'l') {
    const qsizetype arrow = name.indexOf(" -> ");
    if (arrow >= 0) {
      symlinkTarget = name.sliced(arrow + 4);
      hasSymlinkTarget = true;
      name = name.first(arrow);
    }
  }
  // sftp prints the listed folder's path in front of every name; a name itself never holds "/".
  if (const char* slash = static_cast<const char*>(::memrchr(name.data(), '/', name.size())))
    name = QByteArrayView(slash + 1, name.end());
  if (name == "." || name == "..") {
    listedFolderItself_ = true;
    return;
  }
  if (name.isEmpty()) {
    countUnreadable(QString::fromUtf8(line));
    return;
  }
  // Most names are printable ASCII: sendable to any server, and their characters are their bytes.
  const bool printableAscii = isPrintableAscii(name);
  if (!printableAscii && !sendable(name)) {
    ++unshowable_;
    return;
  }
  // Made in its place in the list: an entry made aside and moved in cost as much again, in moves
  // and in tearing down what was moved from.
  RemoteEntry& entry = entries_.emplaceBack();
  entry.isDirectory = type == 'd';
  entry.isSymlink = type == 'l';
  if (hasSymlinkTarget) entry.symlinkTarget = QString::fromUtf8(symlinkTarget);
  setNameAndPath(entry, name, printableAscii);
  qint64 size = 0;
  const auto [sizeEnd, sizeError] = std::from_chars(fields->size.begin(), fields->size.end(), size);
  if (sizeError == std::errc() && sizeEnd == fields->size.end()) entry.size = size;
  // Making a local date asks the C library's time-zone rules: each distinct text is read once.
  if (!sameListingBytes(fields->date, lastDateText_)) {
    lastDateText_ = fields->date.toByteArray();
    auto known = dates_.constFind(lastDateText_);
    if (known == dates_.cend())
      known = dates_.insert(lastDateText_, parseListingDate(QString::fromLatin1(lastDateText_), now_));
    lastDate_ = *known;
  }
  entry.dateModified = lastDate_;
  // A time of day names a minute ("Dec 14 19:14"), a year a whole day ("Mar  3  2021").
  if (lastDate_) entry.dateModifiedResolution = fields->dateHasTime ? 60 : 86400;
  // Most entries share their mode text with the line before; it is made once for them all.
  if (!sameListingBytes(fields->permissions, lastPermissionsText_)) {
    lastPermissionsText_ = fields->permissions.toByteArray();
    lastPermissions_ = QString::fromLatin1(lastPermissionsText_);
  }
  entry.permissions = lastPermissions_;
  if (entries_.size() >= preparedUntil_) prepareRoom();
  lastLine_ = LastLine::entry;
}

}  // namespace korvale
