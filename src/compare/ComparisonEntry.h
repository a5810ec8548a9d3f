// One relative path of a folder comparison with what each side holds there, and the small
// vocabulary the comparison engine, its panel and its rows share.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <array>
#include <optional>

#include "platform/Url.h"

namespace korvale {

enum class ComparisonStatus { identical, different, leftOnly, rightOnly };

// Stored as text: the raw value is the case name.
enum class ComparisonFilter { all, different, leftOnly, rightOnly, identical };
inline constexpr std::array<ComparisonFilter, 5> kAllComparisonFilters = {
    ComparisonFilter::all, ComparisonFilter::different, ComparisonFilter::leftOnly, ComparisonFilter::rightOnly,
    ComparisonFilter::identical};
QString rawValue(ComparisonFilter filter);
std::optional<ComparisonFilter> comparisonFilterFromRaw(const QString& raw);

enum class ComparisonSide { left, right };

struct ComparisonPhase {
  enum class Kind { idle, scanning, done, failed };
  Kind kind = Kind::idle;
  QString message;  // for failed

  static ComparisonPhase idle() { return {}; }
  static ComparisonPhase scanning() { return {Kind::scanning, {}}; }
  static ComparisonPhase done() { return {Kind::done, {}}; }
  static ComparisonPhase failed(const QString& message) { return {Kind::failed, message}; }

  friend bool operator==(const ComparisonPhase& a, const ComparisonPhase& b) {
    return a.kind == b.kind && (a.kind != Kind::failed || a.message == b.message);
  }
  friend bool operator!=(const ComparisonPhase& a, const ComparisonPhase& b) { return !(a == b); }
};

struct ComparisonEntry {
  QUuid id;
  QString relativePath;  // "/" between components, no leading "/"; shown to the user
  ComparisonStatus status = ComparisonStatus::identical;
  bool isDirectory = false;
  std::optional<Url> leftURL;
  std::optional<Url> rightURL;
  std::optional<qint64> leftSize;
  std::optional<QDateTime> leftDate;
  std::optional<qint64> rightSize;
  std::optional<QDateTime> rightDate;
  // The path below the compared folders in the file system's own bytes: names that are not UTF-8
  // cannot be rebuilt from the text, and copies and the Trash must reach exactly this item.
  QByteArray nativeRelativePath;

  bool hasLeft() const { return leftURL.has_value(); }
  bool hasRight() const { return rightURL.has_value(); }
  // The side whose date is later, by any amount; none when equal or when a side is missing.
  std::optional<ComparisonSide> newerSide() const;
  // The item's own name: the last component of relativePath.
  QString name() const;
};

// Counts per status, in the order identical, different, leftOnly, rightOnly.
struct ComparisonStatusCounts {
  int identical = 0;
  int different = 0;
  int leftOnly = 0;
  int rightOnly = 0;
  friend bool operator==(const ComparisonStatusCounts&, const ComparisonStatusCounts&) = default;
};

}  // namespace korvale
