// The filter of a sync profile, and the exclusion test that planning applies to every path.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

namespace korvale {

struct SyncRules {
  QStringList excludePatterns;  // names or glob patterns, matched against each component of a path
  bool excludeHiddenFiles = false;
  std::optional<qint64> maxFileSizeBytes;  // a path larger than this on either side takes no part
  bool useChecksum = false;                // two files of one size are compared by content (SHA-256)

  QJsonObject toJson() const;
  // nullopt for a missing "excludePatterns", "excludeHiddenFiles" or "useChecksum", or a value of
  // the wrong type under any key; a missing or null "maxFileSizeBytes" is no limit.
  static std::optional<SyncRules> fromJson(const QJsonValue& value);

  friend bool operator==(const SyncRules&, const SyncRules&) = default;
};

// The exclusion test prepared once for a whole plan: a hidden item, or one inside a hidden folder,
// when hidden items are left out; or a path with a component that a pattern matches, so that a
// folder left out takes its whole contents along. One thread at a time. A pattern holding "*" or "?" is a glob for
// fnmatch (no escapes: a backslash is an ordinary character; a leading "." needs no explicit dot; case counts); any
// other pattern matches only an equal name, composed and decomposed forms alike.
class SyncExclusionFilter {
 public:
  explicit SyncExclusionFilter(const SyncRules& rules);
  bool excludes(QStringView relativePath, bool isHidden) const;

 private:
  bool matchesName(QStringView name) const;
  // Whether a folder above an item is left out: hidden, or a component a pattern matches.
  bool folderExcluded(QStringView folder) const;

  bool excludeHidden_;
  std::vector<QString> names_;     // the plain patterns, composed (a handful: compared in turn)
  std::vector<QByteArray> globs_;  // UTF-8, NUL-terminated
  mutable QString lastFolder_;     // the folder asked last, and its answer
  mutable bool lastFolderExcluded_ = false;
};

// One path against the rules (pure; any thread).
bool shouldExclude(const QString& relativePath, bool isHidden, const SyncRules& rules);

}  // namespace korvale
