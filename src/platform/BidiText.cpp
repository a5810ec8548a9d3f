#include "platform/BidiText.h"

#include <algorithm>

namespace korvale::BidiText {

namespace {

constexpr char16_t kLeftToRightMark = 0x200E;
constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;
constexpr char16_t kOpeningQuote = 0x201C;
constexpr char16_t kClosingQuote = 0x201D;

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
  bool quoting = false;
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
  for (const QChar c : visible) {
    if (quoting && (c == kClosingQuote || isLineBreak(c.unicode()))) {
      append(QChar(kPopDirectionalIsolate));
      append(c);
      if (c == kClosingQuote)
        quoting = false;
      else
        append(QChar(kFirstStrongIsolate));
      continue;
    }
    append(c);
    if (!quoting && c == kOpeningQuote) {
      append(QChar(kFirstStrongIsolate));
      quoting = true;
    }
  }
  if (quoting) append(QChar(kPopDirectionalIsolate));
  return shown;
}

}  // namespace korvale::BidiText
