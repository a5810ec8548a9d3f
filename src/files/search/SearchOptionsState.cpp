#include "files/search/SearchOptionsState.h"

namespace korvale {

SearchOptionsState::SearchOptionsState(QObject* parent) : QObject(parent) {}

template <typename T>
void SearchOptionsState::change(T& field, T value) {
  if (field == value) return;
  field = value;
  const SearchOptions snapshot = options_;
  Q_EMIT optionsChanged(snapshot);
}

void SearchOptionsState::setSearchIn(SearchOptions::SearchIn value) {
  change(options_.searchIn, value);
}
void SearchOptionsState::setPatternMode(SearchOptions::PatternMode value) {
  change(options_.patternMode, value);
}
void SearchOptionsState::setIncludeSubdirectories(bool value) {
  change(options_.includeSubdirectories, value);
}
void SearchOptionsState::setDateFilter(SearchOptions::DateFilter value) {
  change(options_.dateFilter, value);
}
void SearchOptionsState::setSizeFilter(SearchOptions::SizeFilter value) {
  change(options_.sizeFilter, value);
}

void SearchOptionsState::reset() {
  // All five go back first, then each one that changed is reported, every time with the defaults.
  const SearchOptions before = options_;
  options_ = SearchOptions{};
  const int changed = (before.searchIn != options_.searchIn) + (before.patternMode != options_.patternMode) +
                      (before.includeSubdirectories != options_.includeSubdirectories) +
                      (before.dateFilter != options_.dateFilter) + (before.sizeFilter != options_.sizeFilter);
  for (int i = 0; i < changed; ++i) {
    Q_EMIT optionsChanged(options_);
  }
  setRegexError(std::nullopt);
}

void SearchOptionsState::setRegexError(const std::optional<QString>& error) {
  if (regexError_ == error) return;
  regexError_ = error;
  Q_EMIT regexErrorChanged();
}

}  // namespace korvale

#include "moc_SearchOptionsState.cpp"
