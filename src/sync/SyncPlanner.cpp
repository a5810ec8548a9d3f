#include "sync/SyncPlanner.h"

#include <limits.h>
#include <stdlib.h>

#include <QDir>
#include <QSet>
#include <algorithm>
#include <optional>
#include <utility>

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

// One path of the plan: its items on the two sides (the first one of a side's names that differ
// only in composition stands for all of them), or an item a scan could not use.
struct PlanRow {
  const QString* key = nullptr;
  const SyncScanItem* left = nullptr;
  const SyncScanItem* right = nullptr;
  const SyncRejectedItem* rejected = nullptr;
  // A second item of a side whose name differs from the first one's in letter case, where the
  // other side takes the two for one name: neither is synchronised, and the user is told.
  const SyncScanItem* caseClash = nullptr;
};

// The index of the next item whose key differs from the one at `index`; `clash` gets the first of
// the skipped items whose name differs from the first one's in more than composition.
size_t nextKey(const SyncScan& scan, size_t index, const SyncScanItem*& clash) {
  const std::vector<const SyncScanItem*>& items = scan.items();
  const size_t first = index;
  const QString& key = scan.itemKey(items[index]);
  while (++index < items.size() && scan.itemKey(items[index]) == key)
    if (!clash && SyncScan::keyOf(items[index]->path) != SyncScan::keyOf(items[first]->path)) clash = items[index];
  return index;
}

// Both sides' items in key order, walked side by side, with the items a scan could not use in
// their places: one row at a time, since a list of every row (40 bytes a path) would sit beside the
// plan at its largest.
class JoinedRows {
 public:
  JoinedRows(const SyncScan& left, const SyncScan& right)
      : left_(left), right_(right), l_(left.items()), r_(right.items()) {
    // Reserved whole: the rows point to the keys.
    rejectedKeys_.reserve(left.rejected.size() + right.rejected.size());
    for (const SyncScan* scan : {&left, &right})
      for (const SyncRejectedItem& item : scan->rejected)
        rejected_.push_back({&rejectedKeys_.emplace_back(scan->keyFor(item.relativePath)), nullptr, nullptr, &item});
    std::stable_sort(rejected_.begin(), rejected_.end(), less);
  }

  // The next row, or false after the last.
  bool next(PlanRow& row) {
    if (!pending_ && !fill()) {
      if (nextRejected_ == rejected_.size()) return false;
      row = rejected_[nextRejected_++];
      return true;
    }
    // A rejected item goes before the first row whose key is greater than its own.
    if (nextRejected_ < rejected_.size() && less(rejected_[nextRejected_], *pending_)) {
      row = rejected_[nextRejected_++];
      return true;
    }
    row = *std::exchange(pending_, std::nullopt);
    return true;
  }

 private:
  static bool less(const PlanRow& a, const PlanRow& b) { return SyncScan::compareKeys(*a.key, *b.key) < 0; }

  bool fill() {
    if (i_ == l_.size() && j_ == r_.size()) return false;
    const QString* leftKey = i_ < l_.size() ? &left_.itemKey(l_[i_]) : nullptr;
    const QString* rightKey = j_ < r_.size() ? &right_.itemKey(r_[j_]) : nullptr;
    const int order = !leftKey ? 1 : !rightKey ? -1 : SyncScan::compareKeys(*leftKey, *rightKey);
    PlanRow& row = pending_.emplace();
    if (order < 0) {
      row = PlanRow{leftKey, l_[i_], nullptr};
      i_ = nextKey(left_, i_, row.caseClash);
    } else if (order > 0) {
      row = PlanRow{rightKey, nullptr, r_[j_]};
      j_ = nextKey(right_, j_, row.caseClash);
    } else {
      row = PlanRow{leftKey, l_[i_], r_[j_]};
      i_ = nextKey(left_, i_, row.caseClash);
      j_ = nextKey(right_, j_, row.caseClash);
    }
    return true;
  }

  const SyncScan& left_;
  const SyncScan& right_;
  const std::vector<const SyncScanItem*>& l_;
  const std::vector<const SyncScanItem*>& r_;
  size_t i_ = 0, j_ = 0;
  std::optional<PlanRow> pending_;
  std::vector<QString> rejectedKeys_;  // the keys of the items a scan could not use
  std::vector<PlanRow> rejected_;
  size_t nextRejected_ = 0;
};

// Where a path missing on one side would be made there: below its parent's place on that side,
// under the other side's name. Parents come before their contents.
class SidePlacer {
 public:
  explicit SidePlacer(const SyncScan& scan) : scan_(scan) {}

  QString place(const QString& key, const QString& otherPath) {
    const QString parentKey = SyncPaths::parent(key);
    QString parent;
    if (!parentKey.isEmpty()) {
      if (const auto placed = placed_.constFind(parentKey); placed != placed_.constEnd())
        parent = *placed;
      else if (const SyncScanItem* item = scan_.findKey(parentKey))
        parent = item->path;
      else
        parent = SyncPaths::parent(otherPath);
    }
    const QString path = SyncPaths::child(parent, SyncPaths::lastComponent(otherPath));
    placed_.insert(key, path);
    return path;
  }

 private:
  const SyncScan& scan_;
  QHash<QString, QString> placed_;  // only the paths this side lacks
};

}  // namespace

std::variant<SyncFileSystemPtr, Error> makeFileSystem(const SyncEndpoint& endpoint) {
  switch (endpoint.kind) {
    case SyncEndpoint::Kind::local:
      // Never a folder in its place (the current one, or the root): a mirror would act on it.
      if (endpoint.isNone()) return SyncError::sourceReadFailed(QStringLiteral("Choose a folder for each side."));
      return SyncFileSystemPtr(std::make_shared<LocalSyncFileSystem>(endpoint.path));
    case SyncEndpoint::Kind::remote: {
      RemoteServices* services = RemoteServices::installed();
      RemoteFileProviderPtr provider = services ? services->provider(endpoint.connectionID) : nullptr;
      if (!provider) return SyncError::remoteNotConnected(endpoint.connectionID);
      QString root = endpoint.path;
      // No path, or one below "~", is below the login's own folder, which only the connected server
      // tells: never the server's top, where a mirror would reach every folder of the server.
      if (root.isEmpty() || root == QLatin1String("~") || root.startsWith(QLatin1String("~/"))) {
        if (!provider->isConnected()) return SyncError::remoteNotConnected(endpoint.connectionID);
        root = expandedServerPath(root.isEmpty() ? QStringLiteral("~") : root, provider->loginFolder());
      }
      return SyncFileSystemPtr(std::make_shared<RemoteSyncFileSystem>(provider, root));
    }
    case SyncEndpoint::Kind::cloud: {
      CloudServices* services = CloudServices::installed();
      // The drive clients work for the drive's signed-in account: a folder of another account (one
      // signed out, or replaced by a new sign-in) must not be reached through it.
      if (!services || !services->provider(endpoint.provider) || endpoint.accountID.isEmpty() ||
          services->accountID(endpoint.provider) != endpoint.accountID || !services->hasAccessToken(endpoint.provider))
        return SyncError::cloudNotAuthenticated(endpoint.provider);
      return SyncFileSystemPtr(std::make_shared<CloudSyncFileSystem>(*services, endpoint.provider, endpoint.accountID,
                                                                     endpoint.path, endpoint.displayName()));
    }
  }
  return SyncError::sourceReadFailed(QStringLiteral("Unknown endpoint."));
}

std::optional<Error> checkSeparate(const SyncEndpoint& left, const SyncEndpoint& right) {
  // A side without a folder is told apart by makeFileSystem.
  if (left.kind != right.kind || left.isNone() || right.isNone()) return std::nullopt;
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
  if (!source.isEmpty() || !source.rejected.empty() || destination.isEmpty()) return std::nullopt;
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

std::vector<SyncEntry> plan(const SyncScan& left, const SyncScan& right, SyncMode mode, const SyncRules& rules,
                            bool linksCopied, int* documentsLeftOut) {
  JoinedRows rows(left, right);
  SidePlacer leftPlacer(left), rightPlacer(right);
  const SyncExclusionFilter filter(rules);
  std::vector<SyncEntry> entries;
  // Room for every row there can be, so that the plan is never moved while it grows: a block this
  // big is mapped on its own, and the pages it does not fill (two like trees fill half) are never
  // touched.
  entries.reserve(left.size() + right.size() + left.rejected.size() + right.rejected.size());
  // Folders holding an item that takes no part, and the planned deletions of folders: a folder is
  // deleted with all it holds, so one that holds a left-out item is kept, and the item with it.
  QSet<QString> holdingLeftOut;
  std::vector<std::pair<size_t, const QString*>> folderDeletions;
  const auto leaveOut = [&holdingLeftOut](const QString& key) {
    for (QString parent = SyncPaths::parent(key); !parent.isEmpty(); parent = SyncPaths::parent(parent)) {
      if (holdingLeftOut.contains(parent)) return;  // and so are all above it
      holdingLeftOut.insert(parent);
    }
  };
  // The links that take no part, by key: nothing at a path below one is synced either, or a copy
  // would land in what the link leads to (a colleague's folder) and a mirror would delete the
  // other side's items there, which the link's side never listed.
  QHash<QString, SyncLinkKind> heldLinks;
  const auto linkAbove = [&heldLinks](const QString& key) -> std::optional<SyncLinkKind> {
    if (heldLinks.isEmpty()) return std::nullopt;
    for (QString parent = SyncPaths::parent(key); !parent.isEmpty(); parent = SyncPaths::parent(parent))
      if (const auto held = heldLinks.constFind(parent); held != heldLinks.constEnd()) return *held;
    return std::nullopt;
  };
  // Names a side holds more than once, by key: their own rows say so, and neither side's items of
  // that name, nor anything below it, take part.
  QHash<QString, QString> heldNames;  // key -> the path as shown
  for (const SyncScan* scan : {&left, &right})
    for (const SyncRejectedItem& item : scan->rejected)
      if (item.leftAlone) heldNames.insert(scan->keyFor(item.relativePath), item.relativePath);
  const auto heldAbove = [&heldNames](const QString& key) -> const QString* {
    for (QString parent = SyncPaths::parent(key); !parent.isEmpty(); parent = SyncPaths::parent(parent))
      if (const auto held = heldNames.constFind(parent); held != heldNames.constEnd()) return &*held;
    return nullptr;
  };
  // A row the plan leaves alone, saying why; an action the user picks for it fails with that.
  const auto addLeftAlone = [&entries](const QString& path, bool isDirectory, const QString& why) {
    SyncEntry entry;
    entry.id = makeRandomUuid();
    entry.relativePath = path;
    entry.isDirectory = isDirectory;
    entry.action = SyncAction::skip;
    entry.setNote(why);
    entry.setProblem(why);
    entries.push_back(std::move(entry));
  };
  int documents = 0;
  for (PlanRow row; rows.next(row);) {
    if (row.rejected) {
      const QString& path = row.rejected->relativePath;
      if (filter.excludes(path, SyncPaths::lastComponent(path).startsWith(QLatin1Char('.')))) {
        leaveOut(*row.key);
        continue;
      }
      if (row.rejected->leftAlone) {
        leaveOut(*row.key);
        addLeftAlone(path, false, row.rejected->reason);
        continue;
      }
      // Never synced, so never deleted: the folder that holds it stays (a server's folder whose
      // listing left names out is such a row itself).
      leaveOut(*row.key);
      holdingLeftOut.insert(*row.key);
      SyncEntry entry;
      entry.id = makeRandomUuid();
      entry.relativePath = row.rejected->relativePath;
      entry.action = SyncAction::conflict;
      entry.setProblem(row.rejected->reason);
      entries.push_back(std::move(entry));
      continue;
    }
    const SyncFSEntry* l = row.left ? &row.left->entry : nullptr;
    const SyncFSEntry* r = row.right ? &row.right->entry : nullptr;
    const QString& ownPath = row.left ? row.left->path : row.right->path;
    const SyncFSEntry& first = l ? *l : *r;
    if (filter.excludes(ownPath, first.isHidden) ||
        (rules.maxFileSizeBytes &&
         ((l && l->size > *rules.maxFileSizeBytes) || (r && r->size > *rules.maxFileSizeBytes)))) {
      leaveOut(*row.key);
      continue;
    }
    if (!heldNames.isEmpty()) {
      // The other side's item of a name held twice: the held name's own row stands for it.
      if (heldNames.contains(*row.key)) {
        leaveOut(*row.key);
        continue;
      }
      if (const QString* held = heldAbove(*row.key)) {
        leaveOut(*row.key);
        addLeftAlone(ownPath, first.isDir,
                     QStringLiteral("inside “%1”, a name the drive holds more than once: not synced")
                         .arg(SyncPaths::lastComponent(*held)));
        continue;
      }
    }
    // A document has no file to copy, and a file of its name on the other side (an export made
    // earlier) must neither go up onto it nor be deleted for lack of it.
    if ((l && l->isDocument) || (r && r->isDocument)) {
      leaveOut(*row.key);
      ++documents;
      continue;
    }
    // After the rules: two spellings inside a folder the user left out are none of the sync's business.
    if (row.caseClash) {
      leaveOut(*row.key);  // neither spelling goes, nor the folder holding them
      SyncEntry entry;
      entry.id = makeRandomUuid();
      entry.relativePath = ownPath;
      entry.action = SyncAction::conflict;
      entry.setProblem(QStringLiteral("“%1” and “%2” differ only in letter case, which the drive takes for one name: "
                                      "rename one of them.")
                           .arg(SyncPaths::printable(ownPath), SyncPaths::printable(row.caseClash->path)));
      entries.push_back(std::move(entry));
      continue;
    }
    // The same text on both sides (most paths) is held once, as the entry's relativePath: the right
    // scan's copies go with it when the scan ends, and a path of a million stays in the plan once.
    SyncEntry& entry = entries.emplace_back();
    entry.id = makeRandomUuid();
    entry.relativePath = ownPath;
    entry.setPaths(row.left ? row.left->path : leftPlacer.place(*row.key, ownPath),
                   row.right ? row.right->path : rightPlacer.place(*row.key, ownPath));
    entry.isDirectory = first.isDir;
    if (l) entry.setSeen(true, *l);
    if (r) entry.setSeen(false, *r);
    entry.setFolderAgainstFile(l && r && l->isDir != r->isDir);
    entry.action = decideAction(l, r, mode);
    if (!linksCopied) {
      if (const std::optional<SyncLinkKind> above = linkAbove(*row.key)) {
        entry.action = SyncAction::skip;
        entry.setLinkAbove(*above);
        entry.setNote(QStringLiteral("inside %1: not synced").arg(syncLinkName(*above)));
        leaveOut(*row.key);
      } else if (entry.leftIsSymlink() || entry.rightIsSymlink()) {
        const SyncLinkKind kind = shownLinkKind(entry);
        const QString name = syncLinkName(kind);
        heldLinks.insert(*row.key, kind);
        const bool removesLink = (entry.action == SyncAction::deleteOnRight && entry.rightIsSymlink()) ||
                                 (entry.action == SyncAction::deleteOnLeft && entry.leftIsSymlink());
        if (removesLink) {
          entry.setNote(QStringLiteral("%1: only the link is removed, not what it leads to").arg(name));
        } else {
          entry.action = SyncAction::skip;
          entry.setNote(QStringLiteral("%1: not synced").arg(name));
          leaveOut(*row.key);
        }
      }
    }
    if (entry.isDirectory && (entry.action == SyncAction::deleteOnLeft || entry.action == SyncAction::deleteOnRight))
      folderDeletions.emplace_back(entries.size() - 1, row.key);
  }
  for (const auto& [index, key] : folderDeletions)
    if (holdingLeftOut.contains(*key)) entries[index].action = SyncAction::skip;
  if (documentsLeftOut) *documentsLeftOut = documents;
  return entries;
}

}  // namespace korvale::SyncPlanner
