// Dates in stored files are seconds since 2001-01-01 00:00:00 UTC, so that stored records keep
// the form the other records of the product use.
#pragma once

#include <QDateTime>
#include <cmath>

namespace korvale::Json {

inline QDateTime referenceDate() {
  return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
}

inline double referenceSecondsFromDate(const QDateTime& date) {
  return static_cast<double>(referenceDate().msecsTo(date)) / 1000.0;
}

// A number that is no date (beyond some hundred thousand years, as a damaged file may hold) gives
// an invalid QDateTime rather than an overflow.
inline QDateTime dateFromReferenceSeconds(double seconds) {
  constexpr double kLimit = 1e13;
  if (!std::isfinite(seconds) || seconds > kLimit || seconds < -kLimit) return {};
  return referenceDate().addMSecs(static_cast<qint64>(std::llround(seconds * 1000.0)));
}

}  // namespace korvale::Json
