// How folder sync reaches one side, whatever it is: a local folder, a folder on a server, a folder
// of a cloud drive. A scan lists the whole tree below the root (sync/SyncScan.h).
//
// Every operation blocks until it is done: call them on a job's worker, never on the main thread.
// The engine runs one operation at a time on a file system.
#pragma once

#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "platform/Error.h"
#include "sync/SyncScan.h"

namespace korvale {

class SyncFileSystem {
 public:
  // Called with each item's relative path once it is recorded; any thread, one call at a time.
  using ScanProgress = std::function<void(const QString& relativePath)>;
  // A fraction from 0 to 1; any thread.
  using Progress = std::function<void(double)>;
  using ScanResult = std::variant<SyncScan, Error>;
  // Whether the scan should stop early; any thread.
  using CancelCheck = std::function<bool()>;

  virtual ~SyncFileSystem() = default;

  // The whole tree below the root, finished (SyncScan::finish). A root or a folder below it that
  // cannot be read fails the scan: a side is never taken for empty because it could not be read. `cancelled` (may be
  // empty) is asked between folders; a cancelled scan answers what it has, which the caller drops.
  virtual ScanResult scan(const ScanProgress& progress, const CancelCheck& cancelled) = 0;
  // Makes the local file at `localPath` a copy of the item (creating missing parent folders, and
  // replacing the file there only once the copy is complete).
  virtual std::optional<Error> download(const QString& nativeID, const QString& localPath,
                                        const Progress& progress) = 0;
  // Makes the item at `relativePath` below the root a copy of the local file. `replacing` is the
  // item the scan saw at that place, which the copy replaces only while it is still what the scan
  // saw (SyncError::changedSinceScan otherwise, nothing written); without it the item is new.
  // Missing folders above it must have been made by createDirectory.
  virtual std::optional<Error> upload(const QString& localPath, const QString& relativePath,
                                      const std::optional<SyncSeenItem>& replacing, const Progress& progress) = 0;
  // Removes the item the scan saw, while it is still so: a file not changed, moved or renamed
  // since, a folder that holds nothing (its contents, each deleted on its own beforehand, are all
  // the scan saw in it). SyncError::changedSinceScan otherwise, and nothing is removed.
  virtual std::optional<Error> deleteItem(const SyncSeenItem& item) = 0;
  // Makes the folder at `relativePath`; one that exists already is no failure where the side can
  // tell.
  virtual std::optional<Error> createDirectory(const QString& relativePath) = 0;
  // The root's absolute path when the side is a local folder: two local sides copy disk to disk.
  virtual std::optional<QString> localRoot() const = 0;
  // The absolute path of one of this side's items when the side is a local folder (and the id
  // names a place below its root).
  virtual std::optional<QString> localPath(const QString& nativeID) const { return std::nullopt; }
  // Whether the side takes two names that differ only in letter case for the same name (so that
  // "Report.txt" replaces "report.txt" there rather than standing beside it).
  virtual bool namesIgnoreCase() const { return false; }
};

using SyncFileSystemPtr = std::shared_ptr<SyncFileSystem>;

}  // namespace korvale
