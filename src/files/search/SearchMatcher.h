// The test a search applies to each entry it meets: the name pattern, the content, the date and the
// size filter. Built once per search on the main thread, then used by the walk's worker threads at
// the same time, so after construction it only reads its own state.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <optional>

#include "files/search/SearchOptions.h"

namespace korvale {

class MetadataCandidate;

class SearchMatcher {
 public:
  // Files larger than this are not searched for content; nor are binary files (a NUL byte early on).
  static constexpr qint64 contentSizeLimit = 10'000'000;
  static constexpr qint64 binaryProbeBytes = 8192;

  SearchMatcher(const QString& text, const SearchOptions& options, bool filesOnly,
                const QDateTime& now = QDateTime::currentDateTime());

  // The compiler's message when the text is not a valid expression in regex mode; nothing is searched then.
  std::optional<QString> error() const { return error_; }

  bool matches(const MetadataCandidate& candidate) const;
  // An entry of a listing that cannot be walked here (a server or cloud folder), by what the listing
  // tells: its contents are not read, so "Content" finds nothing and "Both" matches by name.
  bool matchesListedEntry(const QString& name, bool isDirectory, std::optional<qint64> size,
                          const std::optional<QDateTime>& modified) const;

  // Case- and accent-blind matching of a name (UTF-8 or not) and of a text.
  bool nameMatches(std::string_view name) const;
  bool contentMatches(const QByteArray& contents) const;

  // The inclusive byte bounds of a size filter (decimal units) and the window of a date filter.
  static std::pair<qint64, std::optional<qint64>> sizeBounds(SearchOptions::SizeFilter filter);
  static std::optional<std::pair<QDateTime, QDateTime>> dateWindow(SearchOptions::DateFilter filter,
                                                                   const QDateTime& now);
  // Lower case, accents dropped: the form both sides of a comparison are brought to.
  static QString fold(QStringView text);

 private:
  enum class NameTest { contains, wildcard, regex };

  bool namePatternMatches(std::string_view name) const;
  bool regexMatches(std::string_view name) const;

  SearchOptions options_;
  bool filesOnly_;
  NameTest nameTest_ = NameTest::contains;
  QString foldedNeedle_;
  QByteArray asciiNeedle_;  // the folded needle when it is plain ASCII, else empty
  QRegularExpression pattern_;
  std::optional<QString> error_;
  std::pair<qint64, std::optional<qint64>> sizeBounds_;
  std::optional<std::pair<qint64, qint64>> dateWindowSecs_;
};

}  // namespace korvale
