#include "files/search/SearchOptions.h"

namespace korvale {

bool SearchOptions::hasActiveFilters() const {
  return *this != SearchOptions{};
}

QStringList SearchOptions::searchInTexts() {
  return {QStringLiteral("Name"), QStringLiteral("Content"), QStringLiteral("Both")};
}

QStringList SearchOptions::patternModeTexts() {
  return {QStringLiteral("Normal"), QStringLiteral("Wildcard"), QStringLiteral("Regex")};
}

QStringList SearchOptions::dateFilterTexts() {
  return {QStringLiteral("Any time"), QStringLiteral("Today"), QStringLiteral("This week"),
          QStringLiteral("This month"), QStringLiteral("This year")};
}

QStringList SearchOptions::sizeFilterTexts() {
  return {QStringLiteral("Any size"),
          QStringLiteral("< 10 KB"),
          QString::fromUtf8("10 KB \u2013 1 MB"),
          QString::fromUtf8("1 MB \u2013 100 MB"),
          QString::fromUtf8("100 MB \u2013 1 GB"),
          QStringLiteral("> 1 GB")};
}

QString SearchOptions::text(SearchIn value) {
  return searchInTexts().at(static_cast<int>(value));
}
QString SearchOptions::text(PatternMode value) {
  return patternModeTexts().at(static_cast<int>(value));
}
QString SearchOptions::text(DateFilter value) {
  return dateFilterTexts().at(static_cast<int>(value));
}
QString SearchOptions::text(SizeFilter value) {
  return sizeFilterTexts().at(static_cast<int>(value));
}

}  // namespace korvale
