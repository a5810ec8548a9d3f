#include "compare/ComparisonEntry.h"

#include <QFile>

#include "platform/NativeFileSystem.h"
#include "platform/RandomUuid.h"

namespace korvale {

QString rawValue(ComparisonFilter filter) {
  switch (filter) {
    case ComparisonFilter::all:
      return QStringLiteral("all");
    case ComparisonFilter::different:
      return QStringLiteral("different");
    case ComparisonFilter::leftOnly:
      return QStringLiteral("leftOnly");
    case ComparisonFilter::rightOnly:
      return QStringLiteral("rightOnly");
    case ComparisonFilter::identical:
      return QStringLiteral("identical");
  }
  return {};
}

std::optional<ComparisonFilter> comparisonFilterFromRaw(const QString& raw) {
  for (ComparisonFilter filter : kAllComparisonFilters)
    if (rawValue(filter) == raw) return filter;
  return std::nullopt;
}

ComparisonEntry::ComparisonEntry(std::shared_ptr<const ComparisonListing> listing, int leftIndex, int rightIndex)
    : id(makeRandomUuid()), listing_(std::move(listing)), leftIndex_(leftIndex), rightIndex_(rightIndex) {
  const FolderScanner::Item* item = itemOn(hasLeft() ? 0 : 1);
  isDirectory = item && item->isDirectory;
}

const FolderScanner::Item* ComparisonEntry::itemOn(int side) const {
  const int index = side == 0 ? leftIndex_ : rightIndex_;
  if (index < 0 || !listing_) return nullptr;
  return &listing_->scanned[side].items[static_cast<size_t>(index)];
}

QByteArrayView ComparisonEntry::pathBytes() const {
  const int side = hasLeft() ? 0 : 1;
  const FolderScanner::Item* item = itemOn(side);
  return item ? listing_->scanned[side].path(*item) : QByteArrayView();
}

QByteArray ComparisonEntry::nativeRelativePath() const {
  return pathBytes().toByteArray();
}

QString ComparisonEntry::relativePath() const {
  const QByteArrayView bytes = pathBytes();
  return NativeFileSystem::decode(QByteArray::fromRawData(bytes.data(), bytes.size()));
}

QString ComparisonEntry::name() const {
  const QString path = relativePath();
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.mid(slash + 1);
}

std::optional<Url> ComparisonEntry::urlOn(int side) const {
  if (!itemOn(side)) return std::nullopt;
  QString root = listing_->folders[side].toLocalFile();
  while (root.size() > 1 && root.endsWith(QLatin1Char('/'))) root.chop(1);
  if (root != QLatin1String("/")) root += QLatin1Char('/');
  return Url::fromLocalFile(root + relativePath());
}

std::optional<qint64> ComparisonEntry::sizeOn(int side) const {
  const FolderScanner::Item* item = itemOn(side);
  return item ? std::optional<qint64>(item->size) : std::nullopt;
}

std::optional<QDateTime> ComparisonEntry::dateOn(int side) const {
  const FolderScanner::Item* item = itemOn(side);
  if (!item) return std::nullopt;
  // The other desktop's "distant past", for an item whose date could not be read.
  if (item->modifiedNs == FolderScanner::kUnknownTime) return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
  return QDateTime::fromMSecsSinceEpoch(item->modifiedNs / 1000000, Qt::UTC);
}

std::optional<ComparisonSide> ComparisonEntry::newerSide() const {
  const std::optional<QDateTime> onLeft = dateOn(0);
  const std::optional<QDateTime> onRight = dateOn(1);
  if (!onLeft || !onRight || *onLeft == *onRight) return std::nullopt;
  return *onLeft > *onRight ? ComparisonSide::left : ComparisonSide::right;
}

}  // namespace korvale
