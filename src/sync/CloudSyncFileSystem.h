// A folder of a cloud drive as a sync side. It lists and makes folders through the drive's client,
// and moves files and deletes items through CloudServices. The native id of an item is its cloud
// URL's text. The instance remembers the id of every item its scan found and of every folder and
// file it made since, by relative path: a new item lands in its own parent folder, and a parent it
// does not know fails the item (never the top folder instead). It also remembers the drive's
// version of each item it scanned, which a replace or a delete names (CloudServices::SeenItem).
#pragma once

#include <QHash>
#include <mutex>

#include "files/seams/CloudServices.h"
#include "sync/SyncFileSystem.h"

namespace korvale {

class FileItem;

class CloudSyncFileSystem : public SyncFileSystem {
 public:
  // `rootPath`: the folder's item id, "root" (or empty) for the drive's top folder. `shownName`:
  // the drive's name and the folder's, as the panel shows them ("Google Drive › Reports"), for the
  // texts that name the folder; empty: the drive's name and the folder's id.
  CloudSyncFileSystem(CloudServices& services, CloudProvider provider, const QString& accountID,
                      const QString& rootPath, const QString& shownName = {});

  // provider raw value + "://" + account + "/" + the root's item id.
  Url rootFolderURL() const;
  // The native id recorded for a relative path, if any.
  std::optional<QString> nativeID(const QString& relativePath) const;
  // What a listed item of the drive is when it leads out of the user's own files (a Drive shortcut,
  // a OneDrive item another person shares), else nullopt: a sync never walks through one.
  static std::optional<SyncLinkKind> linkKindOf(CloudProvider provider, const FileItem& item);

  ScanResult scan(const ScanProgress& progress, const CancelCheck& cancelled) override;
  std::optional<Error> download(const QString& nativeID, const QString& localPath, const Progress& progress) override;
  std::optional<Error> upload(const QString& localPath, const QString& relativePath,
                              const std::optional<SyncSeenItem>& replacing, const Progress& progress) override;
  std::optional<Error> deleteItem(const SyncSeenItem& item) override;
  std::optional<Error> createDirectory(const QString& relativePath) override;
  std::optional<QString> localRoot() const override { return std::nullopt; }
  // Dropbox and OneDrive; Google Drive holds "a.txt" and "A.txt" side by side.
  bool namesIgnoreCase() const override;

 private:
  // The parent folder of a relative path: the root for a top-level item, else a folder the scan
  // found or this instance made.
  std::optional<Url> parentFolderURL(const QString& relativePath) const;
  // The root folder as the user knows it, never its URL.
  QString shownRoot() const;
  void record(const QString& relativePath, const QString& nativeID);
  // The item as the scan saw it, for a write that replaces or deletes it; nullopt when its folder
  // is not known.
  std::optional<CloudServices::SeenItem> seenItem(const SyncSeenItem& seen) const;

  CloudServices& services_;
  const CloudProvider provider_;
  const QString accountID_;
  const QString rootPath_;
  const QString shownName_;
  mutable std::mutex mutex_;
  QHash<QString, QString> nativeIDMap_;  // relative path -> native id
  QHash<QString, QString> versions_;     // native id -> the version its listing gave
};

}  // namespace korvale
