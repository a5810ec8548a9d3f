#include "compare/ComparisonEntry.h"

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

std::optional<ComparisonSide> ComparisonEntry::newerSide() const {
  if (!leftDate || !rightDate || *leftDate == *rightDate) return std::nullopt;
  return *leftDate > *rightDate ? ComparisonSide::left : ComparisonSide::right;
}

QString ComparisonEntry::name() const {
  const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? relativePath : relativePath.mid(slash + 1);
}

}  // namespace korvale
