// The observable state of a tab's search filter bar. Changed on the main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "files/search/SearchOptions.h"

namespace korvale {

class SearchOptionsState : public QObject {
  Q_OBJECT
 public:
  explicit SearchOptionsState(QObject* parent = nullptr);

  // A snapshot of the five filter properties.
  SearchOptions options() const { return options_; }

  SearchOptions::SearchIn searchIn() const { return options_.searchIn; }
  SearchOptions::PatternMode patternMode() const { return options_.patternMode; }
  bool includeSubdirectories() const { return options_.includeSubdirectories; }
  SearchOptions::DateFilter dateFilter() const { return options_.dateFilter; }
  SearchOptions::SizeFilter sizeFilter() const { return options_.sizeFilter; }

  // Each setter reports a real change through optionsChanged; the same value again reports nothing.
  void setSearchIn(SearchOptions::SearchIn value);
  void setPatternMode(SearchOptions::PatternMode value);
  void setIncludeSubdirectories(bool value);
  void setDateFilter(SearchOptions::DateFilter value);
  void setSizeFilter(SearchOptions::SizeFilter value);
  // Back to the defaults, one property at a time, then clears regexError.
  void reset();

  // Set by the owner after compiling a regex search text; the bar only shows it.
  std::optional<QString> regexError() const { return regexError_; }
  void setRegexError(const std::optional<QString>& error);

 Q_SIGNALS:
  // The new snapshot, whenever a filter property changes value.
  void optionsChanged(const korvale::SearchOptions& options);
  void regexErrorChanged();

 private:
  template <typename T>
  void change(T& field, T value);
  SearchOptions options_;
  std::optional<QString> regexError_;
};

}  // namespace korvale
