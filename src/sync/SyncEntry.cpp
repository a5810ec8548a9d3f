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

namespace {

const QString& emptyText() {
  static const QString empty;
  return empty;
}

// The same text; the same characters in memory (a path held by both scans' items) are seen at
// once. Not isSharedWith: two texts of one block may show different parts of it.
bool sameText(const QString& a, const QString& b) {
  return (a.size() == b.size() && a.constData() == b.constData()) || a == b;
}

}  // namespace

void SyncEntry::setPaths(const QString& left, const QString& right) {
  // The text of relativePath (nearly every path) is held once, as relativePath.
  const auto keep = [this](std::optional<QString> Rare::*field, const QString& path) {
    if (sameText(path, relativePath)) {
      if (rare_) (*rare_).*field = std::nullopt;
    } else {
      rare().*field = path;
    }
  };
  keep(&Rare::leftPath, left);
  keep(&Rare::rightPath, right);
}

void SyncEntry::setSeen(bool left, const SyncFSEntry& item) {
  const int side = left ? 0 : 1;
  size_[side] = item.size;
  mtimeMs_[side] = item.mtimeMs;
  changeTimeNs_[side] = item.changeTimeNs;
  const auto linkKind = static_cast<quint8>(item.linkKind);
  if (left) {
    hasLeft_ = true;
    leftIsSymlink_ = item.isSymlink;
    leftLinkKind_ = linkKind;
  } else {
    hasRight_ = true;
    rightIsSymlink_ = item.isSymlink;
    rightLinkKind_ = linkKind;
  }
  // A local item's native id is its path below the root: no second text for it.
  std::optional<QString> Rare::*field = left ? &Rare::leftNativeID : &Rare::rightNativeID;
  const QString& path = left ? leftPath() : rightPath();
  if (sameText(item.nativeID, path)) {
    if (rare_) (*rare_).*field = std::nullopt;
  } else {
    rare().*field = item.nativeID;
  }
}

std::optional<QDateTime> SyncEntry::modDateOn(bool left) const {
  if (!has(left)) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(mtimeMs_[left ? 0 : 1], Qt::UTC);
}

std::optional<QString> SyncEntry::nativeIDOn(bool left) const {
  if (!has(left)) return std::nullopt;
  if (rare_) {
    const std::optional<QString>& own = left ? rare_->leftNativeID : rare_->rightNativeID;
    if (own) return own;
  }
  return left ? leftPath() : rightPath();
}

const QString& SyncEntry::problem() const {
  return rare_ ? rare_->problem : emptyText();
}

void SyncEntry::setProblem(const QString& text) {
  if (rare_ || !text.isEmpty()) rare().problem = text;
}

const QString& SyncEntry::note() const {
  return rare_ ? rare_->note : emptyText();
}

void SyncEntry::setNote(const QString& text) {
  if (rare_ || !text.isEmpty()) rare().note = text;
}

SyncEntryStatus SyncEntry::status() const {
  return {statusKind_, rare_ ? rare_->statusMessage : QString()};
}

void SyncEntry::setStatus(const SyncEntryStatus& status) {
  statusKind_ = status.kind;
  if (rare_ || !status.message.isEmpty()) rare().statusMessage = status.message;
}

std::optional<SyncSeenItem> SyncEntry::seenOn(bool left) const {
  if (!has(left)) return std::nullopt;
  SyncSeenItem seen;
  seen.nativeID = *nativeIDOn(left);
  seen.path = left ? leftPath() : rightPath();
  // isDirectory is the left item's flag where there is one: the right one differs from it exactly
  // when the two sides hold a folder against a file.
  seen.isDir = left || !hasLeft_ ? isDirectory : isDirectory != folderAgainstFile_;
  seen.size = size_[left ? 0 : 1];
  seen.mtimeMs = mtimeMs_[left ? 0 : 1];
  seen.changeTimeNs = changeTimeNs_[left ? 0 : 1];
  return seen;
}

SyncLinkKind shownLinkKind(const SyncEntry& entry) {
  const bool rightNamed =
      entry.rightIsSymlink() && (!entry.leftIsSymlink() || entry.rightLinkKind() != SyncLinkKind::symbolic);
  return rightNamed ? entry.rightLinkKind() : entry.leftLinkKind();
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
