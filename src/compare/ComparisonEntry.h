// One relative path of a folder comparison with what each side holds there, and the small
// vocabulary the comparison engine, its panel and its rows share.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <array>
#include <memory>
#include <optional>

#include "compare/FolderScanner.h"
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

// What one comparison read of its two folders. Its entries refer into it, so that a result of
// 100,000 entries costs a few large blocks instead of several small strings each; texts, URLs and
// dates are made when a row or an action asks for them.
struct ComparisonListing {
  Url folders[2];                    // left, right
  FolderScanner::Result scanned[2];  // left, right
};

class ComparisonEntry {
 public:
  QUuid id;  // new for every entry of every comparison
  ComparisonStatus status = ComparisonStatus::identical;
  bool isDirectory = false;  // the left item's flag, or the right item's when there is no left one

  ComparisonEntry() = default;
  ComparisonEntry(std::shared_ptr<const ComparisonListing> listing, int leftIndex, int rightIndex);

  // "/" between components, no leading "/"; shown to the user.
  QString relativePath() const;
  // The same path in the file system's own bytes: names that are not UTF-8 cannot be rebuilt
  // from the text, and copies and the Trash must reach exactly this item.
  QByteArray nativeRelativePath() const;
  // The item's own name: the last component of relativePath.
  QString name() const;

  bool hasLeft() const { return leftIndex_ >= 0; }
  bool hasRight() const { return rightIndex_ >= 0; }
  // The compared folder with relativePath appended, when the item exists on that side.
  std::optional<Url> leftURL() const { return urlOn(0); }
  std::optional<Url> rightURL() const { return urlOn(1); }
  // Size in bytes (0 for a folder) and modification date of each side's item, when it exists. A
  // date that could not be read is the first day of year 1.
  std::optional<qint64> leftSize() const { return sizeOn(0); }
  std::optional<qint64> rightSize() const { return sizeOn(1); }
  std::optional<QDateTime> leftDate() const { return dateOn(0); }
  std::optional<QDateTime> rightDate() const { return dateOn(1); }
  // The side whose date is later, by any amount; none when equal or when a side is missing.
  std::optional<ComparisonSide> newerSide() const;
  // The item as the comparison found it on that side; nullptr when it had none there.
  const FolderScanner::Item* scannedItem(ComparisonSide side) const {
    return itemOn(side == ComparisonSide::left ? 0 : 1);
  }

 private:
  const FolderScanner::Item* itemOn(int side) const;
  std::optional<Url> urlOn(int side) const;
  std::optional<qint64> sizeOn(int side) const;
  std::optional<QDateTime> dateOn(int side) const;
  QByteArrayView pathBytes() const;

  std::shared_ptr<const ComparisonListing> listing_;
  int leftIndex_ = -1;  // into listing_->scanned[0].items; -1 when the left side has no item
  int rightIndex_ = -1;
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
