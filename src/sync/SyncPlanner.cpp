#include "sync/SyncPlanner.h"

#include <limits.h>
#include <stdlib.h>

#include <QDir>
#include <algorithm>

#include "files/seams/CloudServices.h"
#include "files/seams/RemoteServices.h"
#include "platform/NativeFileSystem.h"
#include "platform/RandomUuid.h"
#include "sync/CloudSyncFileSystem.h"
#include "sync/LocalSyncFileSystem.h"
#include "sync/RemoteSyncFileSystem.h"
#include "sync/SyncError.h"
#include "sync/SyncPaths.h"

namespace korvale::SyncPlanner {

namespace nfs = NativeFileSystem;

namespace {

constexpr qint64 kInStepMs = 2000;  // two times closer than this are the same time

bool isAsciiPath(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() >= 0x80) return false;
  return true;
}

// The form in which both sides' paths are compared: composed, so that a name written decomposed
// on one side pairs with the same name written composed on the other.
QString pathKey(const QString& path) {
  return isAsciiPath(path) ? path : path.normalized(QString::NormalizationForm_C);
}

// Code-point order (not UTF-16 unit order, which puts U+10000 and up before U+E000).
bool codePointLess(const QString& a, const QString& b) {
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t x = a[i].unicode();
    const char16_t y = b[i].unicode();
    if (x == y) continue;
    const bool xs = QChar::isSurrogate(x);
    const bool ys = QChar::isSurrogate(y);
    if (xs == ys) return x < y;
    // A surrogate stands for a code point above every BMP character.
    return ys;
  }
  return a.size() < b.size();
}

QString cleanServerPath(const QString& path) {
  QString clean = QDir::cleanPath(path.isEmpty() ? QStringLiteral("/") : path);
  if (!clean.startsWith(QLatin1Char('/'))) clean.prepend(QLatin1Char('/'));
  return clean;
}

bool sameOrInsideText(const QString& a, const QString& b) {
  const auto inside = [](const QString& inner, const QString& outer) {
    return inner == outer || inner.startsWith(outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/'));
  };
  return inside(a, b) || inside(b, a);
}

// Two times that are the same to within 2 seconds; a coarse time (a listing to the minute) stands
// for every time in its span, so a file written within that minute is no newer than it.
bool inStep(const SyncFSEntry& a, const SyncFSEntry& b) {
  const qint64 difference = a.mtimeMs - b.mtimeMs;   // a is later when positive
  const qint64 slackIfALater = b.mtimeResolutionMs;  // b's true time may be later than it says
  const qint64 slackIfBLater = a.mtimeResolutionMs;
  return difference < kInStepMs + slackIfALater && -difference < kInStepMs + slackIfBLater;
}

// Whether a is the later copy, taking a coarse time as the start of its span.
bool isLater(const SyncFSEntry& a, const SyncFSEntry& b) {
  return a.mtimeMs - b.mtimeMs >= kInStepMs + b.mtimeResolutionMs;
}

struct PlanKey {
  QString key;
  int rejectedSide = 0;  // 0: a path of the maps; 1, 2: a rejected item of the left or right scan
  const SyncRejectedItem* rejected = nullptr;
};

}  // namespace

std::variant<SyncFileSystemPtr, Error> makeFileSystem(const SyncEndpoint& endpoint) {
  switch (endpoint.kind) {
    case SyncEndpoint::Kind::local:
      return SyncFileSystemPtr(std::make_shared<LocalSyncFileSystem>(endpoint.path));
    case SyncEndpoint::Kind::remote: {
      RemoteServices* services = RemoteServices::installed();
      RemoteFileProviderPtr provider = services ? services->provider(endpoint.connectionID) : nullptr;
      if (!provider) return SyncError::remoteNotConnected(endpoint.connectionID);
      return SyncFileSystemPtr(std::make_shared<RemoteSyncFileSystem>(provider, endpoint.path));
    }
    case SyncEndpoint::Kind::cloud: {
      CloudServices* services = CloudServices::installed();
      // The drive clients work for the drive's signed-in account: a folder of another account (one
      // signed out, or replaced by a new sign-in) must not be reached through it.
      if (!services || !services->provider(endpoint.provider) || endpoint.accountID.isEmpty() ||
          services->accountID(endpoint.provider) != endpoint.accountID || !services->hasAccessToken(endpoint.provider))
        return SyncError::cloudNotAuthenticated(endpoint.provider);
      return SyncFileSystemPtr(
          std::make_shared<CloudSyncFileSystem>(*services, endpoint.provider, endpoint.accountID, endpoint.path));
    }
  }
  return SyncError::sourceReadFailed(QStringLiteral("Unknown endpoint."));
}

std::optional<Error> checkSeparate(const SyncEndpoint& left, const SyncEndpoint& right) {
  if (left.kind != right.kind) return std::nullopt;
  switch (left.kind) {
    case SyncEndpoint::Kind::local: {
      // Through links and "..": the same folder reached by two spellings is still the same folder.
      const auto canonical = [](const QString& path) {
        const QByteArray native = nfs::encode(QDir::cleanPath(path));
        char real[PATH_MAX];
        if (::realpath(native.constData(), real)) return QByteArray(real);
        const QByteArray resolved = nfs::canonicalEntryPath(native);
        return resolved.isEmpty() ? native : resolved;
      };
      const QByteArray a = canonical(left.path);
      const QByteArray b = canonical(right.path);
      if (nfs::isSameOrInside(a, b) || nfs::isSameOrInside(b, a)) return SyncError::overlappingEndpoints();
      return std::nullopt;
    }
    case SyncEndpoint::Kind::remote:
      if (left.connectionID == right.connectionID &&
          sameOrInsideText(cleanServerPath(left.path), cleanServerPath(right.path)))
        return SyncError::overlappingEndpoints();
      return std::nullopt;
    case SyncEndpoint::Kind::cloud: {
      const auto folder = [](const QString& id) { return id.isEmpty() ? QStringLiteral("root") : id; };
      if (left.provider == right.provider && left.accountID == right.accountID &&
          folder(left.path) == folder(right.path))
        return SyncError::overlappingEndpoints();
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<Error> checkMirrorSource(const SyncScan& left, const SyncScan& right, const FolderSyncProfile& profile) {
  if (!isMirror(profile.mode)) return std::nullopt;
  const bool fromLeft = profile.mode == SyncMode::mirrorLeftToRight;
  const SyncScan& source = fromLeft ? left : right;
  const SyncScan& destination = fromLeft ? right : left;
  if (!source.items.isEmpty() || !source.rejected.empty() || destination.items.isEmpty()) return std::nullopt;
  const QString name = (fromLeft ? profile.leftEndpoint : profile.rightEndpoint).displayName();
  return SyncError::sourceReadFailed(
      QStringLiteral("“%1” is empty, and mirroring it would delete everything on the other side. If its disk is "
                     "not mounted, mount it and scan again.")
          .arg(name));
}

SyncAction decideAction(const SyncFSEntry* left, const SyncFSEntry* right, SyncMode mode) {
  if (!left) return mode == SyncMode::mirrorLeftToRight ? SyncAction::deleteOnRight : SyncAction::copyRightToLeft;
  if (!right) return mode == SyncMode::mirrorRightToLeft ? SyncAction::deleteOnLeft : SyncAction::copyLeftToRight;
  if (left->isDir && right->isDir) return SyncAction::skip;
  if (left->isDir != right->isDir) return SyncAction::conflict;
  const bool sameSize = left->size == right->size;
  const bool sameTime = inStep(*left, *right);
  if (sameSize && sameTime) return SyncAction::skip;
  // A mirror makes its destination like its source, whichever copy is newer.
  if (mode == SyncMode::mirrorLeftToRight) return SyncAction::copyLeftToRight;
  if (mode == SyncMode::mirrorRightToLeft) return SyncAction::copyRightToLeft;
  if (sameTime) return SyncAction::conflict;
  return isLater(*left, *right) ? SyncAction::copyLeftToRight : SyncAction::copyRightToLeft;
}

std::vector<SyncEntry> plan(const SyncScan& left, const SyncScan& right, SyncMode mode, const SyncRules& rules) {
  // Each side's own spelling of every compared path.
  QHash<QString, QString> leftPaths, rightPaths;
  leftPaths.reserve(left.items.size());
  rightPaths.reserve(right.items.size());
  std::vector<PlanKey> keys;
  keys.reserve(static_cast<size_t>(left.items.size() + right.items.size()));
  for (auto it = left.items.cbegin(); it != left.items.cend(); ++it) {
    const QString key = pathKey(it.key());
    leftPaths.insert(key, it.key());
    keys.push_back({key});
  }
  for (auto it = right.items.cbegin(); it != right.items.cend(); ++it) {
    const QString key = pathKey(it.key());
    const bool known = leftPaths.contains(key);
    rightPaths.insert(key, it.key());
    if (!known) keys.push_back({key});
  }
  for (const SyncRejectedItem& item : left.rejected) keys.push_back({item.relativePath, 1, &item});
  for (const SyncRejectedItem& item : right.rejected) keys.push_back({item.relativePath, 2, &item});
  std::stable_sort(keys.begin(), keys.end(),
                   [](const PlanKey& a, const PlanKey& b) { return codePointLess(a.key, b.key); });

  // Where a path missing on one side would be made there: below its parent's place on that side,
  // under the other side's name. Parents sort before their contents.
  const auto placeOn = [](QHash<QString, QString>& paths, const QString& key, const QString& otherPath) {
    const auto found = paths.constFind(key);
    if (found != paths.constEnd()) return *found;
    const QString parentKey = SyncPaths::parent(key);
    const QString parent = parentKey.isEmpty() ? QString() : paths.value(parentKey, SyncPaths::parent(otherPath));
    const QString path = SyncPaths::child(parent, SyncPaths::lastComponent(otherPath));
    paths.insert(key, path);
    return path;
  };

  const SyncExclusionFilter filter(rules);
  std::vector<SyncEntry> entries;
  entries.reserve(keys.size());
  const QString* previousKey = nullptr;
  for (const PlanKey& planKey : keys) {
    // Two names on one side that differ only in Unicode composition: the first one stands for both.
    if (!planKey.rejected) {
      if (previousKey && *previousKey == planKey.key) continue;
      previousKey = &planKey.key;
    }
    if (planKey.rejected) {
      SyncEntry entry;
      entry.id = makeRandomUuid();
      entry.relativePath = planKey.rejected->relativePath;
      entry.leftPath = entry.rightPath = entry.relativePath;
      entry.action = SyncAction::conflict;
      entry.problem = planKey.rejected->reason;
      entries.push_back(std::move(entry));
      continue;
    }
    const QString& key = planKey.key;
    const auto leftPath = leftPaths.constFind(key);
    const auto rightPath = rightPaths.constFind(key);
    const SyncFSEntry* l = leftPath != leftPaths.constEnd() ? &*left.items.constFind(*leftPath) : nullptr;
    const SyncFSEntry* r = rightPath != rightPaths.constEnd() ? &*right.items.constFind(*rightPath) : nullptr;
    const QString ownPath = l ? *leftPath : *rightPath;
    const QString lp = placeOn(leftPaths, key, ownPath);
    const QString rp = placeOn(rightPaths, key, ownPath);

    const SyncFSEntry& first = l ? *l : *r;
    if (filter.excludes(ownPath, first.isHidden)) continue;
    if (rules.maxFileSizeBytes &&
        ((l && l->size > *rules.maxFileSizeBytes) || (r && r->size > *rules.maxFileSizeBytes)))
      continue;

    SyncEntry entry;
    entry.id = makeRandomUuid();
    entry.relativePath = ownPath;
    entry.leftPath = lp;
    entry.rightPath = rp;
    entry.isDirectory = first.isDir;
    if (l) {
      entry.leftSize = l->size;
      entry.leftModDate = QDateTime::fromMSecsSinceEpoch(l->mtimeMs, Qt::UTC);
      entry.leftNativeID = l->nativeID;
      entry.leftIsSymlink = l->isSymlink;
    }
    if (r) {
      entry.rightSize = r->size;
      entry.rightModDate = QDateTime::fromMSecsSinceEpoch(r->mtimeMs, Qt::UTC);
      entry.rightNativeID = r->nativeID;
      entry.rightIsSymlink = r->isSymlink;
    }
    entry.folderAgainstFile = l && r && l->isDir != r->isDir;
    entry.action = decideAction(l, r, mode);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace korvale::SyncPlanner
