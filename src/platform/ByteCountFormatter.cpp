#include "platform/ByteCountFormatter.h"

#include <array>
#include <cmath>

namespace korvale::ByteCountFormatter {

namespace {

constexpr std::array<const char*, 7> kByteCountUnitNames = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};

// The number as it will be shown: one fraction digit below 100, a whole number from 100 up.
double shownByteCountValue(double value) {
  const double tenths = std::round(value * 10.0) / 10.0;
  return tenths >= 100.0 ? std::round(value) : tenths;
}

// Without a fraction where it would read ".0".
QString byteCountNumberText(double shown, const QLocale& locale) {
  return locale.toString(shown, 'f', shown == std::trunc(shown) ? 0 : 1);
}

}  // namespace

QString fileSize(qint64 bytes, Units units, const QLocale& locale) {
  // The magnitude as unsigned: the most negative 64-bit value has no positive counterpart.
  const quint64 magnitude = bytes < 0 ? 0 - static_cast<quint64>(bytes) : static_cast<quint64>(bytes);
  const QString sign = bytes < 0 ? locale.negativeSign() : QString();
  const size_t smallest = units == Units::all ? 0 : 1;
  const size_t largest = units == Units::all ? kByteCountUnitNames.size() - 1 : 3;

  if (smallest == 0 && magnitude < 1000)
    return sign + locale.toString(magnitude) + (magnitude == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));

  size_t unit = std::max<size_t>(smallest, 1);
  double value = static_cast<double>(magnitude) / 1000.0;
  while (unit < largest && value >= 1000.0) {
    value /= 1000.0;
    ++unit;
  }
  // 999,999 bytes round to 1,000 KB: that is 1 MB.
  if (unit < largest && shownByteCountValue(value) >= 1000.0) {
    value /= 1000.0;
    ++unit;
  }
  return sign + byteCountNumberText(shownByteCountValue(value), locale) + QLatin1Char(' ') +
         QLatin1String(kByteCountUnitNames[unit]);
}

}  // namespace korvale::ByteCountFormatter
