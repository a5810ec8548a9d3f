// What a scan of one sync side found: every item below the root by its relative path ("a/b/c.txt",
// no leading or trailing "/"), in order of the form in which the two sides' paths are compared, so
// that planning walks both sides together instead of looking every path up. Each item also carries
// its native id, by which its own side finds it again (a local path below the root, a server path,
// a cloud URL's text).
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <unordered_map>
#include <vector>

namespace korvale {

// 1 January of the year 1, 00:00 UTC, in milliseconds since 1970: the time of an item whose time is
// not known.
inline constexpr qint64 kSyncDistantPastMs = -62135596800000LL;

// What a link is, as the user knows it: a symbolic link of a disk or a server, a Google Drive
// shortcut, or an item another OneDrive user shares, added to the user's files.
enum class SyncLinkKind : quint8 { symbolic, driveShortcut, sharedFolder, sharedFile };
// "a symbolic link", "a Drive shortcut", "a shared folder", "a shared file".
QString syncLinkName(SyncLinkKind kind);

struct SyncFSEntry {
  qint64 size = 0;  // bytes; 0 for folders and when unknown
  qint64 mtimeMs = kSyncDistantPastMs;
  // A local item's status change time in nanoseconds (any write, rename or change of its inode
  // moves it, even one that puts the old modification time back); 0 where the side has none, and
  // for a file of several hard links.
  qint64 changeTimeNs = 0;
  QString nativeID;
  // How coarse the time is (a server listing to the minute: 60,000): the true time lies in
  // [mtimeMs, mtimeMs + this). 0 for an exact time. The flags beside it in one word: a scan of a
  // million items holds two million of these.
  qint32 mtimeResolutionMs = 0;
  bool isDir : 1 = false;
  bool isHidden : 1 = false;   // the name begins with "."
  bool isSymlink : 1 = false;  // a link is an item of its own, never followed
  // A drive document (a Google Doc or Form, a OneNote notebook, a Paper document): no file holds
  // its content, at most exports of it, so it takes no part in a sync.
  bool isDocument : 1 = false;
  SyncLinkKind linkKind = SyncLinkKind::symbolic;  // when isSymlink
};

// What a scan saw of an item that a write is about to replace or delete: the write goes ahead only
// while the item is still so, and one changed, moved or renamed since is left as it is.
struct SyncSeenItem {
  QString nativeID;
  QString path;  // below the root, as its side spells it
  bool isDir = false;
  qint64 size = 0;
  qint64 mtimeMs = kSyncDistantPastMs;
  qint64 changeTimeNs = 0;
};

// An item a scan met but cannot take part: its name is unusable here. It is reported, never
// entered into the scan under a made-up path, and nothing below it is listed.
struct SyncRejectedItem {
  QString relativePath;  // for the user's eyes
  QString reason;
  // A name the side holds more than once (Google Drive keeps two files of one name in a folder):
  // the plan leaves the path alone on both sides, and all below it, with `reason` as the row's
  // note, rather than failing it. Neither item stands for the other; none is replaced or deleted.
  bool leftAlone = false;
};

struct SyncScanItem {
  QString path;  // the side's own spelling
  SyncFSEntry entry;
};

class SyncScan {
 public:
  using Chunk = std::vector<SyncScanItem>;
  // The keys of items whose key is not their path, by item.
  using Keys = std::unordered_map<const SyncScanItem*, QString>;

  SyncScan() = default;
  // Items are listed by their place in memory: a copy would list the original's.
  SyncScan(const SyncScan&) = delete;
  SyncScan& operator=(const SyncScan&) = delete;
  SyncScan(SyncScan&&) = default;
  SyncScan& operator=(SyncScan&&) = default;

  std::vector<SyncRejectedItem> rejected;

  // Adds an item; `finish` must follow before the scan is read. A path added twice keeps the
  // entry added last.
  void add(const QString& path, const SyncFSEntry& entry);
  // Takes a whole chunk of items at once (a scanner's own, filled without moving any item), and
  // the keys of those of its items whose key is not their path (keyOf(path) differs).
  void adopt(Chunk&& chunk);
  void adoptKeys(Keys&& keys) { keys_.merge(keys); }
  // Puts the items in key order (then path order) and drops the earlier entries of a path added
  // twice.
  void finish();
  // Compares this scan's paths without letter case from now on (the other side's must be too), and
  // finishes it again: for a side whose names ignore case, where a path differing from the other
  // side's only in case is the same item.
  void ignoreCase();
  // Finishes a scan whose every item is in `order`, already in key order (a scanner that sorted
  // them as it read them).
  void finishInOrder(std::vector<const SyncScanItem*> order) { order_ = std::move(order); }

  // The items in key order (after finish).
  const std::vector<const SyncScanItem*>& items() const { return order_; }
  size_t size() const { return order_.size(); }
  bool isEmpty() const { return order_.empty(); }
  // The item at a path (the side's own spelling), or null.
  const SyncFSEntry* find(QStringView path) const;
  SyncFSEntry* find(QStringView path);
  // The form of an item's path that is compared with the other side: keyFor(path), held only where
  // it is not the path itself (a name not composed, letter case once ignoreCase was called), since
  // a scan of a million items would hold a million copies of a text it already has. Valid as long
  // as the scan.
  const QString& itemKey(const SyncScanItem* item) const {
    if (keys_.empty()) return item->path;
    const auto it = keys_.find(item);
    return it == keys_.end() ? item->path : it->second;
  }
  // The first item whose key is `key`, or null.
  const SyncScanItem* findKey(QStringView key) const;
  // Every path, in key order.
  QStringList paths() const;

  // The form in which both sides' paths are compared: composed, so that a name written decomposed
  // on one side pairs with the same name written composed on the other.
  static QString keyOf(const QString& path);
  // The key of a path in this scan: keyOf, without letter case once ignoreCase was called.
  QString keyFor(const QString& path) const;
  // Code-point order (not UTF-16 unit order, which puts U+10000 and up before U+E000): negative,
  // 0 or positive as a sorts before, with or after b.
  static int compareKeys(QStringView a, QStringView b);

 private:
  // Filled and never grown, so that an item never moves once it is added.
  std::vector<Chunk> chunks_;
  std::vector<const SyncScanItem*> order_;
  Keys keys_;  // nodes never move: a key's text stays where itemKey showed it
  bool ignoresCase_ = false;
};

}  // namespace korvale
