#include "sync/SyncEntry.h"

namespace korvale {

QString rawValue(SyncAction action) {
  switch (action) {
    case SyncAction::copyLeftToRight:
      return QStringLiteral("copyLeftToRight");
    case SyncAction::copyRightToLeft:
      return QStringLiteral("copyRightToLeft");
    case SyncAction::deleteOnRight:
      return QStringLiteral("deleteOnRight");
    case SyncAction::deleteOnLeft:
      return QStringLiteral("deleteOnLeft");
    case SyncAction::skip:
      return QStringLiteral("skip");
    case SyncAction::conflict:
      return QStringLiteral("conflict");
  }
  return {};
}

std::optional<SyncAction> syncActionFromRawValue(const QString& text) {
  for (SyncAction action : kAllSyncActions)
    if (rawValue(action) == text) return action;
  return std::nullopt;
}

std::optional<SyncSeenItem> SyncEntry::seenOn(bool left) const {
  const std::optional<QString>& nativeID = left ? leftNativeID : rightNativeID;
  if (!nativeID) return std::nullopt;
  SyncSeenItem seen;
  seen.nativeID = *nativeID;
  seen.path = left ? leftPath : rightPath;
  // isDirectory is the left item's flag where there is one: the right one differs from it exactly
  // when the two sides hold a folder against a file.
  seen.isDir = left || !leftNativeID ? isDirectory : isDirectory != folderAgainstFile;
  seen.size = (left ? leftSize : rightSize).value_or(0);
  const std::optional<QDateTime>& date = left ? leftModDate : rightModDate;
  seen.mtimeMs = date ? date->toMSecsSinceEpoch() : kSyncDistantPastMs;
  seen.changeTimeNs = left ? leftChangeTimeNs : rightChangeTimeNs;
  return seen;
}

SyncLinkKind shownLinkKind(const SyncEntry& entry) {
  const bool rightNamed =
      entry.rightIsSymlink && (!entry.leftIsSymlink || entry.rightLinkKind != SyncLinkKind::symbolic);
  return rightNamed ? entry.rightLinkKind : entry.leftLinkKind;
}

QString SyncPhase::statusText() const {
  switch (kind) {
    case Kind::idle:
      return QStringLiteral("Select two folders and click Scan");
    case Kind::scanning:
      return QStringLiteral("Scanning\u2026");
    case Kind::preview:
      return QStringLiteral("Preview \u2014 click a row to change its action");
    case Kind::syncing:
      return QStringLiteral("Syncing\u2026");
    case Kind::completed:
      return QStringLiteral("Sync completed");
    case Kind::failed:
      return QStringLiteral("Error: ") + message;
  }
  return {};
}

}  // namespace korvale
