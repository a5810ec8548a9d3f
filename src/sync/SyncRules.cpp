#include "sync/SyncRules.h"

#include <fnmatch.h>

#include <QJsonArray>
#include <QJsonValue>
#include <algorithm>
#include <cmath>

#include "sync/SyncPaths.h"

namespace korvale {

namespace {

const QString kExcludePatterns = QStringLiteral("excludePatterns");
const QString kExcludeHiddenFiles = QStringLiteral("excludeHiddenFiles");
const QString kMaxFileSizeBytes = QStringLiteral("maxFileSizeBytes");
const QString kUseChecksum = QStringLiteral("useChecksum");

QString composed(QStringView text) {
  return SyncPaths::isAscii(text) ? text.toString() : text.toString().normalized(QString::NormalizationForm_C);
}

}  // namespace

QJsonObject SyncRules::toJson() const {
  QJsonObject object{{kExcludePatterns, QJsonArray::fromStringList(excludePatterns)},
                     {kExcludeHiddenFiles, excludeHiddenFiles},
                     {kUseChecksum, useChecksum}};
  if (maxFileSizeBytes) object.insert(kMaxFileSizeBytes, QJsonValue(*maxFileSizeBytes));
  return object;
}

std::optional<SyncRules> SyncRules::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  SyncRules rules;
  const QJsonValue patterns = object.value(kExcludePatterns);
  if (!patterns.isArray()) return std::nullopt;
  for (const QJsonValue& pattern : patterns.toArray()) {
    if (!pattern.isString()) return std::nullopt;
    rules.excludePatterns.append(pattern.toString());
  }
  const QJsonValue hidden = object.value(kExcludeHiddenFiles);
  if (!hidden.isBool()) return std::nullopt;
  rules.excludeHiddenFiles = hidden.toBool();
  const QJsonValue limit = object.value(kMaxFileSizeBytes);
  if (!limit.isUndefined() && !limit.isNull()) {
    if (!limit.isDouble()) return std::nullopt;
    const double number = limit.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e18) return std::nullopt;
    rules.maxFileSizeBytes = limit.toInteger(static_cast<qint64>(number));
  }
  const QJsonValue checksum = object.value(kUseChecksum);
  if (!checksum.isBool()) return std::nullopt;
  rules.useChecksum = checksum.toBool();
  return rules;
}

SyncExclusionFilter::SyncExclusionFilter(const SyncRules& rules) : excludeHidden_(rules.excludeHiddenFiles) {
  for (const QString& pattern : rules.excludePatterns) {
    if (pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?')))
      globs_.push_back(pattern.toUtf8());
    else
      names_.push_back(composed(pattern));
  }
}

bool SyncExclusionFilter::excludes(QStringView relativePath, bool isHidden) const {
  if (isHidden && excludeHidden_) return true;
  if (!excludeHidden_ && names_.empty() && globs_.empty()) return false;
  const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
  if (matchesName(slash < 0 ? relativePath : relativePath.mid(slash + 1))) return true;
  return slash >= 0 && folderExcluded(relativePath.left(slash));
}

bool SyncExclusionFilter::folderExcluded(QStringView folder) const {
  // A folder left out takes everything beneath it along, on whichever side: a mirror would
  // otherwise delete what the user asked to keep out of the sync. A plan asks folder by folder (a
  // folder's items come together): the answer for the last folder serves its other items.
  if (folder == lastFolder_) return lastFolderExcluded_;
  bool excluded = false;
  for (qsizetype start = 0; !excluded;) {
    const qsizetype slash = folder.indexOf(QLatin1Char('/'), start);
    const QStringView name = slash < 0 ? folder.mid(start) : folder.mid(start, slash - start);
    excluded = (excludeHidden_ && name.startsWith(QLatin1Char('.'))) || matchesName(name);
    if (slash < 0) break;
    start = slash + 1;
  }
  lastFolder_ = folder.toString();
  lastFolderExcluded_ = excluded;
  return excluded;
}

bool SyncExclusionFilter::matchesName(QStringView name) const {
  if (!names_.empty()) {
    // Every item of a tree passes here: an ASCII name is compared as it is, without a copy.
    const QString composedName = SyncPaths::isAscii(name) ? QString() : composed(name);
    const QStringView compared = composedName.isNull() ? name : QStringView(composedName);
    if (std::find(names_.begin(), names_.end(), compared) != names_.end()) return true;
  }
  if (!globs_.empty()) {
    // fnmatch sees the name's UTF-8 bytes as they are.
    const QByteArray bytes = name.toUtf8();
    for (const QByteArray& glob : globs_)
      if (::fnmatch(glob.constData(), bytes.constData(), FNM_NOESCAPE) == 0) return true;
  }
  return false;
}

bool shouldExclude(const QString& relativePath, bool isHidden, const SyncRules& rules) {
  return SyncExclusionFilter(rules).excludes(relativePath, isHidden);
}

}  // namespace korvale
