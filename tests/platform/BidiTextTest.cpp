// A name's bidirectional controls are shown, never obeyed, and the names a sentence quotes are kept
// apart from its words, however the names are made: with quotes, line breaks, isolates of their own
// or right-to-left letters.
#include <gtest/gtest.h>

#include "platform/BidiText.h"
#include "support/TestPrinters.h"

using namespace korvale;

namespace {

// "«" and "»" stand for the isolate Korvale puts around a quoted name (U+2068 … U+2069).
QString isolates(QString text) {
  return text.replace(QChar(0xAB), QChar(0x2068)).replace(QChar(0xBB), QChar(0x2069));
}

}  // namespace

TEST(BidiText, ControlsAreShownByTheirNames) {
  struct Case {
    QString text;
    QString shown;
  };
  const Case cases[] = {
      {"invoice\u202Egpj.exe", "invoice\u2039RLO\u203Agpj.exe"},
      {"\u202A\u202B\u202C\u202D", "\u2039LRE\u203A\u2039RLE\u203A\u2039PDF\u203A\u2039LRO\u203A"},
      {"\u2066\u2067\u2068\u2069", "\u2039LRI\u203A\u2039RLI\u203A\u2039FSI\u203A\u2039PDI\u203A"},
      {"a\u200Eb\u200Fc\u061Cd", "a\u2039LRM\u203Ab\u2039RLM\u203Ac\u2039ALM\u203Ad"},
      // Right-to-left letters are text, not controls.
      {"\u05E9\u05DC\u05D5\u05DD.txt", "\u05E9\u05DC\u05D5\u05DD.txt"},
      {"plain.txt", "plain.txt"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(BidiText::visibleControls(c.text), c.shown);
  }
  EXPECT_TRUE(BidiText::isControl(0x202E));
  EXPECT_FALSE(BidiText::isControl(u'a'));
  EXPECT_FALSE(BidiText::isControl(0x05D0));
}

TEST(BidiText, EveryQuotedNameOfASentenceIsIsolated) {
  struct Case {
    const char* what;
    QString sentence;
    QString shown;  // with « » for the isolates
  };
  const Case cases[] = {
      {"one name", "\u201Ca\u202Eb.exe\u201D could not be copied.",
       "\u201C«a\u2039RLO\u203Ab.exe»\u201D could not be copied."},
      {"two names", "\u201C\u05D0\u201D, \u201C\u05D1\u201D", "\u200E\u201C«\u05D0»\u201D, \u201C«\u05D1»\u201D"},
      // An isolate's end in a name is shown, so it cannot end Korvale's isolate early.
      {"an isolate's end in a name", "\u201Cx\u2069\u202Ey\u201D.", "\u201C«x\u2039PDI\u203A\u2039RLO\u203Ay»\u201D."},
      // A line break ends a paragraph, and with it any isolate: the quote goes on isolated.
      {"a line break in a name", "\u201Cfirst\nsecond\u201D ends.", "\u201C«first»\n«second»\u201D ends."},
      {"a closing quote in a name", "\u201Ca\u201Db\u201D.", "\u201C«a»\u201Db\u201D."},
      {"a quote left open", "Copying \u201Cx", "Copying \u201C«x»"},
      {"nothing quoted", "Nothing to do.", "Nothing to do."},
      // A line that begins with a right-to-left name is still laid out from the left.
      {"a sentence that begins with a right-to-left name", "\u201C\u05D3\u05D5\u05D7.pdf\u201D is damaged.",
       "\u200E\u201C«\u05D3\u05D5\u05D7.pdf»\u201D is damaged."},
      {"a line that does", "Some items:\n\u201C\u05D0\u201D: gone\n\u201Cb\u201D: gone",
       "Some items:\n\u200E\u201C«\u05D0»\u201D: gone\n\u201C«b»\u201D: gone"},
      {"a right-to-left name after Korvale's words", "Copying \u201C\u05D0\u201D", "Copying \u201C«\u05D0»\u201D"},
      // Straight quotes: the same mark opens and ends a name, and a name may hold one.
      {"a name between straight quotes", "An item named \"a\u202Eb.exe\" already exists.",
       "An item named \"«a\u2039RLO\u203Ab.exe»\" already exists."},
      {"a straight quote inside a name", "An item named \"say \"hi\".txt\" already exists.",
       "An item named \"«say \"hi\".txt»\" already exists."},
      {"straight quotes at the start and before punctuation", "\"\u05D0\": gone, \"b\".",
       "\u200E\"«\u05D0»\": gone, \"«b»\"."},
      {"a straight quote that opens nothing", "5\" disk", "5\" disk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BidiText::shownSentence(c.sentence), isolates(c.shown));
  }
}

TEST(BidiText, ANameAmongWordsIsIsolatedWhole) {
  EXPECT_EQ(BidiText::isolated("invoice\u202Egpj.exe"), isolates("«invoice\u2039RLO\u203Agpj.exe»"));
  EXPECT_EQ(BidiText::isolated("\u05D0\u2069b"), isolates("«\u05D0\u2039PDI\u203Ab»"));
  EXPECT_EQ(BidiText::isolated(""), isolates("«»"));
}
