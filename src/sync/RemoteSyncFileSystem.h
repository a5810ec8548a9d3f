// A folder on a saved server connection (FTP, FTPS, SFTP) as a sync side, through the connection's
// shared provider. It never connects by itself: a provider that is not connected fails with its
// own error. Every folder costs one listing, one after the other. A name the server gives that
// could leave the folder ("/", "..", NUL, control characters) is reported and not listed further.
// Before a file is replaced or an item deleted, its folder is listed afresh: the item must still be
// there with the size and time the scan saw (and a folder must hold nothing).
#pragma once

#include "files/seams/RemoteFileProvider.h"
#include "sync/SyncFileSystem.h"

namespace korvale {

class RemoteSyncFileSystem : public SyncFileSystem {
 public:
  RemoteSyncFileSystem(RemoteFileProviderPtr provider, const QString& remoteRoot);

  const QString& remoteRoot() const { return remoteRoot_; }
  // The server path of a relative path: the root, "/" unless the root ends with one, the path.
  QString serverPath(const QString& relativePath) const;

  ScanResult scan(const ScanProgress& progress, const CancelCheck& cancelled) override;
  std::optional<Error> download(const QString& nativeID, const QString& localPath, const Progress& progress) override;
  std::optional<Error> upload(const QString& localPath, const QString& relativePath,
                              const std::optional<SyncSeenItem>& replacing, const Progress& progress) override;
  std::optional<Error> deleteItem(const SyncSeenItem& item) override;
  std::optional<Error> createDirectory(const QString& relativePath) override;
  std::optional<QString> localRoot() const override { return std::nullopt; }

 private:
  // Whether a server path lies below the root.
  bool isBelowRoot(const QString& path) const;
  // Whether the item is still what the scan saw, by a fresh listing of its folder (and of itself,
  // for a folder that is to go: it must be empty).
  std::optional<Error> stillAsSeen(const SyncSeenItem& seen, bool mustBeEmpty) const;
  // Whether the place the scan found free holds nothing yet, by a fresh listing of its folder: a
  // server's upload takes its name by a rename that replaces whatever is there.
  std::optional<Error> stillFree(const QString& path) const;

  RemoteFileProviderPtr provider_;
  QString remoteRoot_;
};

}  // namespace korvale
