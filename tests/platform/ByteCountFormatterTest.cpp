#include <gtest/gtest.h>

#include <limits>

#include "platform/ByteCountFormatter.h"

using namespace korvale;
using ByteCountFormatter::Units;

namespace {

struct ByteCountCase {
  qint64 bytes;
  Units units;
  const char* text;
};

const ByteCountCase byteCountCases[] = {
    {0, Units::all, "0 bytes"},
    {1, Units::all, "1 byte"},
    {999, Units::all, "999 bytes"},
    {1000, Units::all, "1 KB"},
    {1500, Units::all, "1.5 KB"},
    {12345, Units::all, "12.3 KB"},
    {123456, Units::all, "123 KB"},
    {999499, Units::all, "999 KB"},
    // Rounding up to 1,000 of a unit moves to the next unit.
    {999500, Units::all, "1 MB"},
    {99960, Units::all, "100 KB"},
    {1000000, Units::all, "1 MB"},
    {1500000, Units::all, "1.5 MB"},
    {1000000000, Units::all, "1 GB"},
    {4200000000000, Units::all, "4.2 TB"},
    {std::numeric_limits<qint64>::max(), Units::all, "9.2 EB"},
    {-1500, Units::all, "-1.5 KB"},
    {std::numeric_limits<qint64>::min(), Units::all, "-9.2 EB"},
    // The chart's units: never bytes, nothing above GB.
    {0, Units::kilobytesToGigabytes, "0 KB"},
    {500, Units::kilobytesToGigabytes, "0.5 KB"},
    {999, Units::kilobytesToGigabytes, "1 KB"},
    {1500000, Units::kilobytesToGigabytes, "1.5 MB"},
    {4200000000000, Units::kilobytesToGigabytes, "4,200 GB"},
};

}  // namespace

TEST(ByteCountFormatter, DecimalUnitsTable) {
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  for (const ByteCountCase& c : byteCountCases)
    EXPECT_EQ(ByteCountFormatter::fileSize(c.bytes, c.units, english), QString::fromUtf8(c.text)) << c.bytes;
}

TEST(ByteCountFormatter, DigitsFollowTheLocale) {
  const QLocale german(QLocale::German, QLocale::Germany);
  EXPECT_EQ(ByteCountFormatter::fileSize(1500000, Units::all, german), QStringLiteral("1,5 MB"));
  EXPECT_EQ(ByteCountFormatter::fileSize(4200000000000, Units::kilobytesToGigabytes, german),
            QStringLiteral("4.200 GB"));
}
