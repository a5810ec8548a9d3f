// The short keys of ASCII names must give exactly the order of ICU's keys under the collator the
// listings use (English, numeric, without case), ties included: a listing compares one or the
// other, never both, and a part of one listing may carry either.
#include <gtest/gtest.h>

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>

#include "files/model/AsciiNameKeys.h"

using namespace korvale;

namespace {

// The default arguments give the one collator that both tests expect to have short keys. The
// second test passes another locale, or changes one setting on the returned collator, to see the
// keys withheld.
QCollator listingCollator(const QLocale& locale = QLocale(QLocale::English, QLocale::UnitedStates)) {
  QCollator collator(locale);
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  return collator;
}

// A comparison promises only the sign of its result, not its size, so -3 from one side and -1 from
// the other must count as the same answer.
int sign(int c) {
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Every pair of the names compares as ICU's keys compare them.
void expectIcuOrder(const QStringList& names) {
  const QCollator collator = listingCollator();
  const AsciiNameKeys* keys = AsciiNameKeys::of(collator);
  // A failed ASSERT returns from this helper only, which keeps the null pointer from being used
  // below. The calling test carries on.
  ASSERT_NE(keys, nullptr);
  std::vector<QByteArray> ascii(size_t(names.size()));
  std::vector<QCollatorSortKey> icu;
  for (qsizetype i = 0; i < names.size(); ++i) {
    // A name that gets no short key fails here, so the lists passed in may hold only names that
    // make() accepts.
    ASSERT_TRUE(keys->make(names[i], &ascii[size_t(i)])) << names[i].toStdString();
    icu.push_back(collator.sortKey(names[i]));
  }
  // The full square covers both directions of a pair and each name against itself, where both
  // sides must give 0. No order is written down anywhere; ICU's answer is the expectation.
  for (size_t a = 0; a < ascii.size(); ++a)
    for (size_t b = 0; b < ascii.size(); ++b)
      ASSERT_EQ(sign(ascii[a].compare(ascii[b])), sign(icu[a].compare(icu[b])))
          << "\"" << names[qsizetype(a)].toStdString() << "\" against \"" << names[qsizetype(b)].toStdString() << "\"";
}

}  // namespace

TEST(AsciiNameKeys, NamesCompareAsIcuComparesThem) {
  const QStringList digits = {"0",   "00",   "000", "1",  "01",  "001",  "2",    "9",    "10",  "010",
                              "11",  "99",   "100", "a1", "a01", "a001", "a1b",  "a01b", "a10", "a9",
                              "a9z", "a10a", "a 1", "1a", "1.5", "1.10", "1.05", "1-2",  "12",  "1 2"};
  // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds, so a key built
  // by parsing the digits into one would fail here.
  const QStringList numbered = {"1000000", "18446744073709551616", "v1.2.9",    "v1.2.10",    "x007-",
                                "X7-",     "IMG_0001.JPG",         "img_1.jpg", "img_10.jpg", "0x10",
                                "0 0"};
  // Each is 200 digits long. The first two differ only in the last digit, and the leading zero
  // leaves the third with 199 that count.
  const QStringList longRuns = {QString(200, u'9'), QString(199, u'9') + "8", "0" + QString(199, u'9')};
  const QStringList letterCase = {"abc", "ABC", "aBc", "Abc", "abd", "ABD",  "ab",   "AB",   "a",
                                  "A",   "b",   "B",   "z",   "Z",   "same", "same", "Same", "SAME"};
  const QStringList punctuationAndSpaces = {
      "a b", "a  b", " a",   "a ",   "ab ",  "a-b", "a_b",   "a.b", "a,b",  "a;b",     "a:b", "a!b", "a?b",
      "a'b", "a\"b", "a(b)", "a[b]", "a{b}", "a@b", "a*b",   "a/b", "a\\b", "a&b",     "a#b", "a%b", "a`b",
      "a^b", "a+b",  "a<b",  "a=b",  "a>b",  "a|b", "a~b",   "a$b", "_x",   ".hidden", "-x",  "~x",  "(x)",
      "[x]", "#",    "@x",   "$x",   "+x",   "'x",  "\"x\"", "x!",  "x?",   "...",     "-",   "_",   " "};
  const QStringList mixed = {"File 2.txt",
                             "file 10.TXT",
                             "File 1.txt",
                             "report-final(2).pdf",
                             "report final.pdf",
                             "Report Final (1).pdf",
                             "2024-05-01 notes",
                             "2024-5-1 notes",
                             "notes 2024.05.01",
                             "a1b2c3",
                             "a01b02c03",
                             "A1B2C4",
                             "Zeta",
                             "alpha"};
  // Joined into one list, so that names of different groups are compared with each other too.
  expectIcuOrder(digits + numbered + longRuns + letterCase + punctuationAndSpaces + mixed);

  // Every printable character against every other, alone and between letters and digits.
  QStringList singles, between;
  for (char16_t c = 0x20; c < 0x7f; ++c) {
    singles << QString(QChar(c));
    // When the character is itself a digit it lengthens the number beside it: 5 gives "a51" and
    // "15a".
    between << QStringLiteral("a") + QChar(c) + QStringLiteral("1")
            << QStringLiteral("1") + QChar(c) + QStringLiteral("a");
  }
  expectIcuOrder(singles);
  expectIcuOrder(between);
}

TEST(AsciiNameKeys, OtherNamesAndOtherCollatorsHaveNone) {
  // The collator is a temporary that is gone after this statement, while the keys are used to the
  // end of the test.
  const AsciiNameKeys* keys = AsciiNameKeys::of(listingCollator());
  ASSERT_NE(keys, nullptr);
  QByteArray key;
  // The last name has 201 digits, one more than the longest runs accepted in the test above.
  for (const QString& name : {QString("Ölbild"), QString("élan"), QString("tab\there"), QString("del\x7f"),
                              QString("new\nline"), QString::fromUtf8("\xF0\x9F\x98\x80"), QString(201, u'7')})
    EXPECT_FALSE(keys->make(name, &key)) << name.toStdString();
  // An empty key is a valid result for the empty name, so only the return value tells a refusal.
  EXPECT_TRUE(keys->make(QString(), &key));
  EXPECT_TRUE(key.isEmpty());

  // From here one property differs at a time from the accepted collator, so each null result has a
  // single cause.
  EXPECT_EQ(AsciiNameKeys::of(listingCollator(QLocale(QLocale::German, QLocale::Germany))), nullptr);
  QCollator withCase = listingCollator();
  withCase.setCaseSensitivity(Qt::CaseSensitive);
  EXPECT_EQ(AsciiNameKeys::of(withCase), nullptr);
  QCollator plain = listingCollator();
  plain.setNumericMode(false);
  EXPECT_EQ(AsciiNameKeys::of(plain), nullptr);
  // Made once per locale.
  EXPECT_EQ(AsciiNameKeys::of(listingCollator()), keys);
  EXPECT_NE(AsciiNameKeys::of(listingCollator(QLocale(QLocale::English, QLocale::UnitedKingdom))), nullptr);
}
