#include "browser/FolderSearchFilter.h"

#include <QDate>

namespace korvale {

namespace {

bool matchesDate(const FileItem& item, SearchOptions::DateFilter filter) {
  if (filter == SearchOptions::DateFilter::any) return true;
  if (!item.dateModified) return false;
  const QDate date = item.dateModified->toLocalTime().date();
  const QDate today = QDate::currentDate();
  switch (filter) {
    case SearchOptions::DateFilter::today:
      return date == today;
    case SearchOptions::DateFilter::thisWeek:
      return date >= today.addDays(-(today.dayOfWeek() - 1)) && date <= today;
    case SearchOptions::DateFilter::thisMonth:
      return date.year() == today.year() && date.month() == today.month();
    case SearchOptions::DateFilter::thisYear:
      return date.year() == today.year();
    case SearchOptions::DateFilter::any:
      break;
  }
  return true;
}

bool matchesSize(const FileItem& item, SearchOptions::SizeFilter filter) {
  if (filter == SearchOptions::SizeFilter::any) return true;
  if (item.isDirectory || !item.size) return false;
  const qint64 size = *item.size;
  constexpr qint64 KB = 1024, MB = 1024 * KB, GB = 1024 * MB;
  switch (filter) {
    case SearchOptions::SizeFilter::tiny:
      return size < 10 * KB;
    case SearchOptions::SizeFilter::small:
      return size >= 10 * KB && size < MB;
    case SearchOptions::SizeFilter::medium:
      return size >= MB && size < 100 * MB;
    case SearchOptions::SizeFilter::large:
      return size >= 100 * MB && size < GB;
    case SearchOptions::SizeFilter::huge:
      return size >= GB;
    case SearchOptions::SizeFilter::any:
      break;
  }
  return true;
}

}  // namespace

FolderSearchFilter::FolderSearchFilter(const QString& text, const SearchOptions& options)
    : text_(text), options_(options) {
  if (options.patternMode == SearchOptions::PatternMode::wildcard)
    pattern_ = QRegularExpression(QRegularExpression::wildcardToRegularExpression(text),
                                  QRegularExpression::CaseInsensitiveOption);
  else if (options.patternMode == SearchOptions::PatternMode::regex)
    pattern_ = QRegularExpression(text, QRegularExpression::CaseInsensitiveOption);
}

bool FolderSearchFilter::matches(const FileItem& item) const {
  bool match = false;
  switch (options_.patternMode) {
    case SearchOptions::PatternMode::normal:
      match = item.name.contains(text_, Qt::CaseInsensitive);
      break;
    case SearchOptions::PatternMode::wildcard:
    case SearchOptions::PatternMode::regex:
      match = pattern_.isValid() && pattern_.match(item.name).hasMatch();
      break;
  }
  return match && matchesDate(item, options_.dateFilter) && matchesSize(item, options_.sizeFilter);
}

}  // namespace korvale
