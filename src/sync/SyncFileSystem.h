// How folder sync reaches one side, whatever it is: a local folder, a folder on a server, a folder
// of a cloud drive. A scan lists the whole tree below the root as one flat map of relative paths
// ("a/b/c.txt", no leading or trailing "/"); each item also carries its native id, by which its own
// side finds it again (an absolute local path, a server path, a cloud URL's text).
//
// Every operation blocks until it is done: call them on a job's worker, never on the main thread.
// The engine runs one operation at a time on a file system.
#pragma once

#include <QHash>
#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "platform/Error.h"

namespace korvale {

// 1 January of the year 1, 00:00 UTC, in milliseconds since 1970: the time of an item whose time is
// not known.
inline constexpr qint64 kSyncDistantPastMs = -62135596800000LL;

struct SyncFSEntry {
  qint64 size = 0;  // bytes; 0 for folders and when unknown
  qint64 mtimeMs = kSyncDistantPastMs;
  // How coarse the time is (a server listing to the minute: 60,000): the true time lies in
  // [mtimeMs, mtimeMs + this). 0 for an exact time.
  qint64 mtimeResolutionMs = 0;
  bool isDir = false;
  bool isHidden = false;   // the name begins with "."
  bool isSymlink = false;  // a link is an item of its own, never followed
  QString nativeID;
};

// An item a scan met but cannot take part: its name is unusable here. It is reported, never
// entered into the map under a made-up path, and nothing below it is listed.
struct SyncRejectedItem {
  QString relativePath;  // for the user's eyes
  QString reason;
};

struct SyncScan {
  QHash<QString, SyncFSEntry> items;
  std::vector<SyncRejectedItem> rejected;
};

class SyncFileSystem {
 public:
  // Called with each item's relative path once it is recorded; any thread.
  using ScanProgress = std::function<void(const QString& relativePath)>;
  // A fraction from 0 to 1; any thread.
  using Progress = std::function<void(double)>;
  using ScanResult = std::variant<SyncScan, Error>;
  // Whether the scan should stop early; any thread.
  using CancelCheck = std::function<bool()>;

  virtual ~SyncFileSystem() = default;

  // The whole tree below the root. A root or a folder below it that cannot be read fails the scan:
  // a side is never taken for empty because it could not be read. `cancelled` (may be empty) is
  // asked between folders; a cancelled scan answers what it has, which the caller drops.
  virtual ScanResult scan(const ScanProgress& progress, const CancelCheck& cancelled) = 0;
  // Makes the local file at `localPath` a copy of the item (creating missing parent folders, and
  // replacing the file there only once the copy is complete).
  virtual std::optional<Error> download(const QString& nativeID, const QString& localPath,
                                        const Progress& progress) = 0;
  // Makes the item at `relativePath` below the root a copy of the local file. `replacing` is the
  // native id of the item now at that place (scanned), which the copy replaces; without it the
  // item is new. Missing folders above it must have been made by createDirectory.
  virtual std::optional<Error> upload(const QString& localPath, const QString& relativePath,
                                      const std::optional<QString>& replacing, const Progress& progress) = 0;
  // Removes the item, a folder with everything in it.
  virtual std::optional<Error> deleteItem(const QString& nativeID) = 0;
  // Makes the folder at `relativePath`; one that exists already is no failure where the side can
  // tell.
  virtual std::optional<Error> createDirectory(const QString& relativePath) = 0;
  // The root's absolute path when the side is a local folder: two local sides copy disk to disk.
  virtual std::optional<QString> localRoot() const = 0;
};

using SyncFileSystemPtr = std::shared_ptr<SyncFileSystem>;

}  // namespace korvale
