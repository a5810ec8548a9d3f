// One planned path of a sync (what to do with it, and how doing it went), and the phases of a
// sync engine with the status line the panel shows for each.
#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <array>
#include <optional>

#include "files/model/OutOfLineOptional.h"
#include "sync/SyncScan.h"

namespace korvale {

enum class SyncAction : quint8 { copyLeftToRight, copyRightToLeft, deleteOnRight, deleteOnLeft, skip, conflict };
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
  enum class Kind : quint8 { pending, inProgress, completed, skipped, failed };
  Kind kind = Kind::pending;
  QString message;  // failed only: why

  static SyncEntryStatus failed(const QString& message) { return {Kind::failed, message}; }
  friend bool operator==(const SyncEntryStatus&, const SyncEntryStatus&) = default;
};

// A plan holds one entry per path of both trees, a million for a tree of a million files, and most
// are a path in step on both sides: that case is held in the entry itself, without a text of its
// own beside the path. What few entries have (a side's own spelling of the path, a native id that is
// not the path, a note, a problem, a failure's message) lies behind one pointer, set only for them.
struct SyncEntry {
  QUuid id;
  // The path below both roots (each side's own spelling is leftPath() and rightPath()).
  QString relativePath;
  SyncAction action = SyncAction::skip;
  bool isDirectory = false;

  // The paths where the item is, or would be made, on each side, as that side spells it (names
  // that differ only in Unicode composition pair up, and a copy lands on the existing item). Set
  // after relativePath and before the sides: most are relativePath itself and kept as it.
  void setPaths(const QString& left, const QString& right);
  const QString& leftPath() const { return rare_ && rare_->leftPath ? *rare_->leftPath : relativePath; }
  const QString& rightPath() const { return rare_ && rare_->rightPath ? *rare_->rightPath : relativePath; }

  // What the scan saw of a side's item (its size, time, native id, link), after setPaths.
  void setSeen(bool left, const SyncFSEntry& item);
  // Whether that side holds the path: without it, no size, date or native id.
  bool has(bool left) const { return left ? hasLeft_ : hasRight_; }
  std::optional<qint64> leftSize() const { return sizeOn(true); }
  std::optional<qint64> rightSize() const { return sizeOn(false); }
  std::optional<QDateTime> leftModDate() const { return modDateOn(true); }
  std::optional<QDateTime> rightModDate() const { return modDateOn(false); }
  // The native id by which the side finds the item (SyncFSEntry::nativeID).
  std::optional<QString> leftNativeID() const { return nativeIDOn(true); }
  std::optional<QString> rightNativeID() const { return nativeIDOn(false); }
  // What the scan saw beside size and time (SyncFSEntry::changeTimeNs).
  qint64 leftChangeTimeNs() const { return changeTimeNs_[0]; }
  qint64 rightChangeTimeNs() const { return changeTimeNs_[1]; }
  // Set when a side holds a link: a link is copied as a link between two local folders only.
  // Elsewhere it is never the source or the destination of a copy, nor is anything below it.
  bool leftIsSymlink() const { return leftIsSymlink_; }
  bool rightIsSymlink() const { return rightIsSymlink_; }
  SyncLinkKind leftLinkKind() const { return static_cast<SyncLinkKind>(leftLinkKind_); }
  SyncLinkKind rightLinkKind() const { return static_cast<SyncLinkKind>(rightLinkKind_); }

  // The path lies below such a link on one side: it is never copied either.
  std::optional<SyncLinkKind> linkAbove() const {
    return hasLinkAbove_ ? std::optional<SyncLinkKind>(static_cast<SyncLinkKind>(linkAbove_)) : std::nullopt;
  }
  void setLinkAbove(SyncLinkKind kind) {
    hasLinkAbove_ = true;
    linkAbove_ = static_cast<quint8>(kind);
  }
  // A folder on one side and a file on the other: neither replaces the other.
  bool folderAgainstFile() const { return folderAgainstFile_; }
  void setFolderAgainstFile(bool value) { folderAgainstFile_ = value; }
  // Why the path cannot take part (a name a server or drive should not have given, a name that is
  // not valid UTF-8); running the entry fails with this text.
  const QString& problem() const;
  void setProblem(const QString& text);
  // What the row tells beside its path: why the plan leaves it alone ("a Drive shortcut: not
  // synced"), or what its action does to a link. Empty for most entries.
  const QString& note() const;
  void setNote(const QString& text);

  // How running the entry went: pending when planned.
  SyncEntryStatus status() const;
  SyncEntryStatus::Kind statusKind() const { return statusKind_; }
  void setStatus(const SyncEntryStatus& status);

  // The item the scan saw on one side, which a write there may replace or delete; nullopt when
  // that side lacks the path.
  std::optional<SyncSeenItem> seenOn(bool left) const;

 private:
  struct Rare {
    std::optional<QString> leftPath, rightPath;          // none: relativePath
    std::optional<QString> leftNativeID, rightNativeID;  // none: the side's path
    QString problem, note;
    QString statusMessage;
  };
  Rare& rare() { return rare_ ? *rare_ : rare_.emplace(); }
  std::optional<qint64> sizeOn(bool left) const {
    return has(left) ? std::optional<qint64>(size_[left ? 0 : 1]) : std::nullopt;
  }
  std::optional<QDateTime> modDateOn(bool left) const;
  std::optional<QString> nativeIDOn(bool left) const;

  // Beside action and isDirectory, in the word they begin.
  SyncEntryStatus::Kind statusKind_ = SyncEntryStatus::Kind::pending;
  bool hasLeft_ : 1 = false;
  bool hasRight_ : 1 = false;
  bool leftIsSymlink_ : 1 = false;
  bool rightIsSymlink_ : 1 = false;
  bool hasLinkAbove_ : 1 = false;
  bool folderAgainstFile_ : 1 = false;
  // SyncLinkKind's four values.
  quint8 leftLinkKind_ : 2 = 0;
  quint8 rightLinkKind_ : 2 = 0;
  quint8 linkAbove_ : 2 = 0;
  // Per side, left then right: what the scan saw.
  qint64 size_[2] = {0, 0};
  qint64 mtimeMs_[2] = {kSyncDistantPastMs, kSyncDistantPastMs};
  qint64 changeTimeNs_[2] = {0, 0};
  OutOfLineOptional<Rare> rare_;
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
