// A local folder as a sync side; an item's native id is its path below the root. Names are read as the kernel gives
// them: times to the nanosecond (kept to the millisecond for planning; copies keep them whole), links recorded as links
// and never followed, a folder's size 0 (Linux reports the size of its listing), hidden = a leading ".". A name that is
// not valid UTF-8 cannot be named to the other side and is reported. Copies go under a temporary name beside the target
// and replace it only when complete.
#pragma once

#include <functional>

#include "sync/SyncFileSystem.h"

namespace korvale {

class LocalSyncFileSystem : public SyncFileSystem {
 public:
  // `root`: the folder's absolute path (a trailing "/" is dropped).
  explicit LocalSyncFileSystem(const QString& root);

  const QString& root() const { return root_; }

  ScanResult scan(const ScanProgress& progress, const CancelCheck& cancelled) override;
  std::optional<Error> download(const QString& nativeID, const QString& localPath, const Progress& progress) override;
  std::optional<Error> upload(const QString& localPath, const QString& relativePath,
                              const std::optional<SyncSeenItem>& replacing, const Progress& progress) override;
  std::optional<Error> deleteItem(const SyncSeenItem& item) override;
  std::optional<Error> createDirectory(const QString& relativePath) override;
  std::optional<QString> localRoot() const override { return root_; }
  std::optional<QString> localPath(const QString& nativeID) const override { return pathBelowRoot(nativeID); }

  // Copies one file, link or special file to `target` (a file path), replacing a file there: the
  // copy is made beside the target and renamed over it, so a failed copy leaves the target as it
  // was. A folder at the target is not replaced. Keeps times and modes. Any thread but the main one.
  static std::optional<Error> copyReplacing(const QString& source, const QString& target);

 private:
  // The absolute path of a relative path below the root, or nullopt when it would leave the root.
  std::optional<QString> pathBelowRoot(const QString& relativePath) const;
  // Refuses a write when the root is no longer a folder. The root is never made again: a share
  // unmounted since the scan leaves its empty mount point, and the copies would go onto the local
  // disk instead of the share.
  std::optional<Error> rootIsThere() const;
  // copyReplacing for a target below the root: missing folders above the target are made only
  // while the root is there. `seen`: what the scan found at the target, which the copy replaces only
  // while it is still so; without it the copy takes the target's place only while it is free.
  std::optional<Error> copyBelowRoot(const QString& source, const QString& target,
                                     const std::optional<SyncSeenItem>& seen) const;
  // Whether the item at `path` is still the one the scan saw: SyncError::changedSinceScan when it is
  // gone, of another kind, or of another size, modification or status change time.
  static std::optional<Error> stillAsSeen(const QByteArray& path, const SyncSeenItem& seen);
  // `lookForFolder`: refuse a folder at the target before copying rather than when the copy is put
  // in place (the rename refuses it then too, after a copy made in vain). `beforePutting`: asked
  // once the copy is complete, just before it takes the target's place. `mayReplace`: whether it
  // replaces an item at the target, or refuses to.
  static std::optional<Error> copyReplacing(const QString& source, const QString& target, bool lookForFolder,
                                            const std::function<std::optional<Error>()>& beforeMakingFolders,
                                            const std::function<std::optional<Error>()>& beforePutting = {},
                                            bool mayReplace = true);

  QString root_;
};

}  // namespace korvale
