#include "files/search/SearchMatcher.h"

#include <QDate>
#include <QTimeZone>

#include "platform/MetadataQuery.h"
#include "platform/NativeFileSystem.h"

namespace korvale {

namespace {

bool isAscii(std::string_view bytes) {
  for (const char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool isAscii(const QByteArray& bytes) {
  return isAscii(std::string_view(bytes.constData(), size_t(bytes.size())));
}

char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

// `needle` is already lower case.
bool asciiContains(std::string_view haystack, const QByteArray& needle) {
  const size_t n = size_t(needle.size());
  if (n == 0) return true;
  if (haystack.size() < n) return false;
  const char first = needle.front();
  for (size_t i = 0; i + n <= haystack.size(); ++i) {
    if (asciiLower(haystack[i]) != first) continue;
    size_t j = 1;
    while (j < n && asciiLower(haystack[i + j]) == needle[qsizetype(j)]) ++j;
    if (j == n) return true;
  }
  return false;
}

QString decodeName(std::string_view name) {
  // Names that are not UTF-8 decode with replacement characters; their ASCII parts still match.
  return NativeFileSystem::decode(QByteArrayView(name.data(), qsizetype(name.size())));
}

}  // namespace

QString SearchMatcher::fold(QStringView text) {
  const QString decomposed = text.toString().normalized(QString::NormalizationForm_D);
  QString out;
  out.reserve(decomposed.size());
  for (const QChar c : decomposed)
    if (c.category() != QChar::Mark_NonSpacing) out.append(c);
  return out.toCaseFolded();
}

std::pair<qint64, std::optional<qint64>> SearchMatcher::sizeBounds(SearchOptions::SizeFilter filter) {
  using F = SearchOptions::SizeFilter;
  switch (filter) {
    case F::tiny:
      return {0, 10'000};
    case F::small:
      return {10'000, 1'000'000};
    case F::medium:
      return {1'000'000, 100'000'000};
    case F::large:
      return {100'000'000, 1'000'000'000};
    case F::huge:
      return {1'000'000'000, std::nullopt};
    case F::any:
      break;
  }
  return {0, std::nullopt};
}

std::optional<std::pair<QDateTime, QDateTime>> SearchMatcher::dateWindow(SearchOptions::DateFilter filter,
                                                                         const QDateTime& now) {
  using F = SearchOptions::DateFilter;
  switch (filter) {
    case F::today:
      return std::pair{now.date().startOfDay(now.timeZone()), now};
    case F::thisWeek:
      return std::pair{now.addDays(-7), now};
    case F::thisMonth:
      return std::pair{now.addMonths(-1), now};
    case F::thisYear:
      return std::pair{now.addYears(-1), now};
    case F::any:
      break;
  }
  return std::nullopt;
}

SearchMatcher::SearchMatcher(const QString& text, const SearchOptions& options, bool filesOnly, const QDateTime& now)
    : options_(options), filesOnly_(filesOnly), foldedNeedle_(fold(text)) {
  const QByteArray utf8 = foldedNeedle_.toUtf8();
  if (isAscii(utf8)) asciiNeedle_ = utf8;
  switch (options.patternMode) {
    case SearchOptions::PatternMode::normal:
      nameTest_ = NameTest::contains;
      break;
    case SearchOptions::PatternMode::wildcard:
      if (text.contains(u'*') || text.contains(u'?')) {
        nameTest_ = NameTest::wildcard;
        pattern_ = QRegularExpression(QRegularExpression::wildcardToRegularExpression(
                                          foldedNeedle_, QRegularExpression::DefaultWildcardConversion),
                                      QRegularExpression::DotMatchesEverythingOption);
      }
      break;
    case SearchOptions::PatternMode::regex:
      nameTest_ = NameTest::regex;
      pattern_ = QRegularExpression(text, QRegularExpression::CaseInsensitiveOption);
      if (!pattern_.isValid()) error_ = pattern_.errorString();
      break;
  }
  if (nameTest_ != NameTest::contains) pattern_.optimize();
  if (options.sizeFilter != SearchOptions::SizeFilter::any) sizeBounds_ = sizeBounds(options.sizeFilter);
  if (const auto window = dateWindow(options.dateFilter, now))
    dateWindowSecs_ = std::pair{window->first.toSecsSinceEpoch(), window->second.toSecsSinceEpoch()};
}

bool SearchMatcher::regexMatches(std::string_view name) const {
  // PCRE2's match limit bounds the work spent on one name, so an expression that backtracks badly
  // fails that name (no match) instead of stalling the search.
  return pattern_.match(decodeName(name)).hasMatch();
}

bool SearchMatcher::namePatternMatches(std::string_view name) const {
  switch (nameTest_) {
    case NameTest::contains:
      if (!asciiNeedle_.isNull() && isAscii(name)) return asciiContains(name, asciiNeedle_);
      return fold(decodeName(name)).contains(foldedNeedle_);
    case NameTest::wildcard: {
      QString folded;
      if (isAscii(name)) {
        folded = QString::fromLatin1(name.data(), qsizetype(name.size())).toLower();
      } else {
        folded = fold(decodeName(name));
      }
      return pattern_.match(folded).hasMatch();
    }
    case NameTest::regex:
      return regexMatches(name);
  }
  return false;
}

bool SearchMatcher::nameMatches(std::string_view name) const {
  return namePatternMatches(name);
}

bool SearchMatcher::contentMatches(const QByteArray& contents) const {
  if (foldedNeedle_.isEmpty()) return false;
  const qsizetype probe = std::min<qsizetype>(contents.size(), binaryProbeBytes);
  if (std::memchr(contents.constData(), 0, size_t(probe))) return false;
  const std::string_view bytes(contents.constData(), size_t(contents.size()));
  if (!asciiNeedle_.isNull() && isAscii(bytes)) return asciiContains(bytes, asciiNeedle_);
  return fold(QString::fromUtf8(contents)).contains(foldedNeedle_);
}

bool SearchMatcher::matches(const MetadataCandidate& candidate) const {
  if (error_) return false;
  const bool isDirectory = candidate.isDirectory();
  if (filesOnly_ && isDirectory) return false;
  if (options_.sizeFilter != SearchOptions::SizeFilter::any) {
    // Folders have no size of their own to compare.
    if (isDirectory) return false;
    const struct stat* st = candidate.status();
    if (!st) return false;
    if (st->st_size < sizeBounds_.first || (sizeBounds_.second && st->st_size > *sizeBounds_.second)) return false;
  }
  if (dateWindowSecs_) {
    const struct stat* st = candidate.status();
    if (!st) return false;
    const qint64 modified = st->st_mtim.tv_sec;
    if (modified < dateWindowSecs_->first || modified > dateWindowSecs_->second) return false;
  }

  const auto content = [&] {
    if (isDirectory || !candidate.isRegularFile()) return false;
    const struct stat* st = candidate.status();
    if (!st || st->st_size > contentSizeLimit) return false;
    const std::optional<QByteArray> data = candidate.readContents(contentSizeLimit);
    return data && contentMatches(*data);
  };

  const bool regex = nameTest_ == NameTest::regex;
  switch (options_.searchIn) {
    case SearchOptions::SearchIn::name:
      return namePatternMatches(candidate.name());
    case SearchOptions::SearchIn::content:
      // In regex mode the content holds the expression's text literally and the name must match it.
      return regex ? (regexMatches(candidate.name()) && content()) : content();
    case SearchOptions::SearchIn::nameAndContent:
      if (regex) return regexMatches(candidate.name()) && content();
      return namePatternMatches(candidate.name()) || content();
  }
  return false;
}

bool SearchMatcher::matchesListedEntry(const QString& name, bool isDirectory, std::optional<qint64> size,
                                       const std::optional<QDateTime>& modified) const {
  if (error_ || (filesOnly_ && isDirectory)) return false;
  if (options_.sizeFilter != SearchOptions::SizeFilter::any) {
    if (isDirectory || !size) return false;
    if (*size < sizeBounds_.first || (sizeBounds_.second && *size > *sizeBounds_.second)) return false;
  }
  if (dateWindowSecs_) {
    if (!modified) return false;
    const qint64 secs = modified->toSecsSinceEpoch();
    if (secs < dateWindowSecs_->first || secs > dateWindowSecs_->second) return false;
  }
  if (options_.searchIn == SearchOptions::SearchIn::content) return false;
  const QByteArray utf8 = name.toUtf8();
  return namePatternMatches(std::string_view(utf8.constData(), size_t(utf8.size())));
}

}  // namespace korvale
