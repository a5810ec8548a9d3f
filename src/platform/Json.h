// Dates in stored files are seconds since 2001-01-01 00:00:00 UTC, so that stored records keep
// the form the other records of the product use.
#pragma once

#include <QDateTime>

namespace korvale::Json {

inline QDateTime referenceDate() { return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC); }

inline double referenceSecondsFromDate(const QDateTime& date) {
  return static_cast<double>(referenceDate().msecsTo(date)) / 1000.0;
}

inline QDateTime dateFromReferenceSeconds(double seconds) {
  return referenceDate().addMSecs(static_cast<qint64>(seconds * 1000.0));
}

}  // namespace korvale::Json
