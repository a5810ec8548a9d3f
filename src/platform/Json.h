// Dates in stored files are seconds since 2001-01-01 00:00:00 UTC, so that stored records keep
// the form the other records of the product use.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <optional>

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

// An optional date field of a stored record. Missing or null: absent (true). A number: the date
// (true). Anything else, or a number that is no date: the record is unreadable (false).
inline bool readOptionalDate(const QJsonObject& object, const QString& key, std::optional<QDateTime>* date) {
  const QJsonValue value = object.value(key);
  if (value.isUndefined() || value.isNull()) return true;
  if (!value.isDouble()) return false;
  const QDateTime parsed = dateFromReferenceSeconds(value.toDouble());
  if (!parsed.isValid()) return false;
  *date = parsed;
  return true;
}

}  // namespace korvale::Json
