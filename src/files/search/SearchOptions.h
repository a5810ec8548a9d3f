// What a search in a pane looks for: where the text is matched, how, whether subfolders count, and a
// date and size filter. A plain value; each enumeration's text is its stored and shown form.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace korvale {

struct SearchOptions {
  enum class SearchIn { name, content, nameAndContent };
  enum class PatternMode { normal, wildcard, regex };
  enum class DateFilter { any, today, thisWeek, thisMonth, thisYear };
  enum class SizeFilter { any, tiny, small, medium, large, huge };

  SearchIn searchIn = SearchIn::name;
  PatternMode patternMode = PatternMode::normal;
  bool includeSubdirectories = true;
  DateFilter dateFilter = DateFilter::any;
  SizeFilter sizeFilter = SizeFilter::any;

  // True when any field differs from its default.
  bool hasActiveFilters() const;

  static QString text(SearchIn value);     // "Name", "Content", "Both"
  static QString text(PatternMode value);  // "Normal", "Wildcard", "Regex"
  static QString text(DateFilter value);   // "Any time", "Today", ...
  static QString text(SizeFilter value);   // "Any size", "< 10 KB", ...
  static QStringList searchInTexts();
  static QStringList patternModeTexts();
  static QStringList dateFilterTexts();
  static QStringList sizeFilterTexts();

  friend bool operator==(const SearchOptions&, const SearchOptions&) = default;
};

}  // namespace korvale
