#include "platform/BidiText.h"

#include <algorithm>

namespace korvale::BidiText {

namespace {

constexpr char16_t kLeftToRightMark = 0x200E;
constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;
constexpr char16_t kOpeningQuote = 0x201C;
constexpr char16_t kClosingQuote = 0x201D;
constexpr char16_t kStraightQuote = u'"';

// Unicode's abbreviations of the controls; nullptr for any other character.
const char* abbreviation(char16_t c) {
  switch (c) {
    case 0x061C:
      return "ALM";
    case 0x200E:
      return "LRM";
    case 0x200F:
      return "RLM";
    case 0x202A:
      return "LRE";
    case 0x202B:
      return "RLE";
    case 0x202C:
      return "PDF";
    case 0x202D:
      return "LRO";
    case 0x202E:
      return "RLO";
    case 0x2066:
      return "LRI";
    case 0x2067:
      return "RLI";
    case 0x2068:
      return "FSI";
    case 0x2069:
      return "PDI";
    default:
      return nullptr;
  }
}

bool isLineBreak(char16_t c) {
  return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// A straight quote is the same mark at both ends of a name, and a name may hold one: it opens a
// name where a word could begin (at the start, after a blank or an opening bracket), and ends it
// where a word could end (at the end of the text or before a blank, with or without punctuation
// between: '".' ends a sentence, '".txt' goes on with a name).
bool opensStraightQuote(const QString& text, qsizetype at) {
  if (at == 0) return true;
  const QChar before = text.at(at - 1);
  return before.isSpace() || before == u'(' || before == u'[' || before == u'{';
}

bool endsStraightQuote(const QString& text, qsizetype at) {
  qsizetype after = at + 1;
  while (after < text.size() && QStringView(u".,:;!?)]}\u2026").contains(text.at(after))) ++after;
  return after == text.size() || text.at(after).isSpace() || isLineBreak(text.at(after).unicode());
}

}  // namespace

bool isControl(char16_t c) {
  return abbreviation(c) != nullptr;
}

QString visibleControls(const QString& text) {
  if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return isControl(c.unicode()); })) return text;
  QString shown;
  shown.reserve(text.size() + 8);
  for (const QChar c : text) {
    if (const char* name = abbreviation(c.unicode()))
      shown += QChar(0x2039) + QLatin1String(name) + QChar(0x203A);
    else
      shown += c;
  }
  return shown;
}

QString shownSentence(const QString& sentence) {
  const QString visible = visibleControls(sentence);
  QString shown;
  shown.reserve(visible.size() + 8);
  // Where the paragraph began in `shown`, and whether its direction is settled: a paragraph whose
  // first strong letter is right-to-left (a name it begins with) would be laid out right to left as
  // a whole, Korvale's words too; a left-to-right mark before it keeps it in reading order.
  qsizetype paragraph = 0;
  bool settled = false;
  const auto append = [&](QChar c) {
    shown += c;
    if (isLineBreak(c.unicode())) {
      paragraph = shown.size();
      settled = false;
      return;
    }
    if (settled) return;
    const QChar::Direction direction = c.direction();
    if (direction == QChar::DirR || direction == QChar::DirAL) shown.insert(paragraph, QChar(kLeftToRightMark));
    settled = direction == QChar::DirL || direction == QChar::DirR || direction == QChar::DirAL;
  };
  // The quote that ends the name being quoted: ” after “, or a straight one after a straight one.
  char16_t closing = 0;
  for (qsizetype i = 0; i < visible.size(); ++i) {
    const QChar c = visible.at(i);
    if (closing && isLineBreak(c.unicode())) {
      append(QChar(kPopDirectionalIsolate));
      append(c);
      append(QChar(kFirstStrongIsolate));
      continue;
    }
    if (closing && c == closing && (closing == kClosingQuote || endsStraightQuote(visible, i))) {
      append(QChar(kPopDirectionalIsolate));
      append(c);
      closing = 0;
      continue;
    }
    append(c);
    if (closing) continue;
    if (c == kOpeningQuote)
      closing = kClosingQuote;
    else if (c == kStraightQuote && opensStraightQuote(visible, i))
      closing = kStraightQuote;
    if (closing) append(QChar(kFirstStrongIsolate));
  }
  if (closing) append(QChar(kPopDirectionalIsolate));
  return shown;
}

QString isolated(const QString& name) {
  return QChar(kFirstStrongIsolate) + visibleControls(name) + QChar(kPopDirectionalIsolate);
}

}  // namespace korvale::BidiText
