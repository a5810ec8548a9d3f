// One planned path of a sync (what to do with it, and how doing it went), and the phases of a
// sync engine with the status line the panel shows for each.
#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <array>
#include <optional>

#include "sync/SyncScan.h"

namespace korvale {

enum class SyncAction { copyLeftToRight, copyRightToLeft, deleteOnRight, deleteOnLeft, skip, conflict };
inline constexpr std::array kAllSyncActions{SyncAction::copyLeftToRight,
                                            SyncAction::copyRightToLeft,
                                            SyncAction::deleteOnRight,
                                            SyncAction::deleteOnLeft,
                                            SyncAction::skip,
                                            SyncAction::conflict};

// The case's own name ("copyLeftToRight", ...), its stored and compared form.
QString rawValue(SyncAction action);
std::optional<SyncAction> syncActionFromRawValue(const QString& text);

struct SyncEntryStatus {
  enum class Kind { pending, inProgress, completed, skipped, failed };
  Kind kind = Kind::pending;
  QString message;  // failed only: why

  static SyncEntryStatus failed(const QString& message) { return {Kind::failed, message}; }
  friend bool operator==(const SyncEntryStatus&, const SyncEntryStatus&) = default;
};

struct SyncEntry {
  QUuid id;
  // The path below both roots (each side's own spelling is in leftPath and rightPath).
  QString relativePath;
  std::optional<qint64> leftSize, rightSize;
  std::optional<QDateTime> leftModDate, rightModDate;
  bool isDirectory = false;
  std::optional<QString> leftNativeID, rightNativeID;
  // What the scan saw beside size and time (SyncFSEntry::changeTimeNs).
  qint64 leftChangeTimeNs = 0, rightChangeTimeNs = 0;
  SyncAction action = SyncAction::skip;
  SyncEntryStatus status;

  // Where the item is, or would be made, on each side: the path as that side spells it (names
  // that differ only in Unicode composition pair up, and a copy lands on the existing item).
  QString leftPath, rightPath;
  // Set when a side holds a link: a link is copied as a link between two local folders only.
  // Elsewhere it is never the source or the destination of a copy, nor is anything below it.
  bool leftIsSymlink = false, rightIsSymlink = false;
  SyncLinkKind leftLinkKind = SyncLinkKind::symbolic, rightLinkKind = SyncLinkKind::symbolic;
  // The path lies below such a link on one side: it is never copied either.
  std::optional<SyncLinkKind> linkAbove;
  // A folder on one side and a file on the other: neither replaces the other.
  bool folderAgainstFile = false;
  // Why the path cannot take part (a name a server or drive should not have given, a name that is
  // not valid UTF-8); running the entry fails with this text.
  QString problem;
  // What the row tells beside its path: why the plan leaves it alone ("a Drive shortcut: not
  // synced"), or what its action does to a link. Empty for most entries.
  QString note;

  // The item the scan saw on one side, which a write there may replace or delete; nullopt when
  // that side lacks the path.
  std::optional<SyncSeenItem> seenOn(bool left) const;
};

// The link of an entry with a link on either side, as the user knows it: the drive's ("a Drive
// shortcut") where one side holds a drive's link, else the symbolic link.
SyncLinkKind shownLinkKind(const SyncEntry& entry);

struct SyncPhase {
  enum class Kind { idle, scanning, preview, syncing, completed, failed };
  Kind kind = Kind::idle;
  QString message;  // failed only

  static SyncPhase failed(const QString& message) { return {Kind::failed, message}; }
  bool is(Kind k) const { return kind == k; }
  // The panel's status line: "Select two folders and click Scan", "Scanning…", ...,
  // "Error: " and the message.
  QString statusText() const;
  friend bool operator==(const SyncPhase&, const SyncPhase&) = default;
};

}  // namespace korvale
