#include "sync/RemoteSyncFileSystem.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "sync/SyncError.h"
#include "sync/SyncPaths.h"

namespace korvale {

namespace {

Error providerError(const RemoteFileProviderError& error) {
  return Error::make(QStringLiteral("RemoteFileProvider"), static_cast<int>(error.kind()), error.description());
}

std::optional<Error> outcome(const RemoteOutcome& result) {
  if (!result) return std::nullopt;
  return providerError(*result);
}

}  // namespace

RemoteSyncFileSystem::RemoteSyncFileSystem(RemoteFileProviderPtr provider, const QString& remoteRoot)
    : provider_(std::move(provider)), remoteRoot_(remoteRoot) {}

QString RemoteSyncFileSystem::serverPath(const QString& relativePath) const {
  return remoteRoot_.endsWith(QLatin1Char('/')) ? remoteRoot_ + relativePath
                                                : remoteRoot_ + QLatin1Char('/') + relativePath;
}

bool RemoteSyncFileSystem::isBelowRoot(const QString& path) const {
  const QString prefix = remoteRoot_.endsWith(QLatin1Char('/')) ? remoteRoot_ : remoteRoot_ + QLatin1Char('/');
  return path.startsWith(prefix) && SyncPaths::isSafeRelativePath(QStringView(path).mid(prefix.size()));
}

SyncFileSystem::ScanResult RemoteSyncFileSystem::scan(const ScanProgress& progress, const CancelCheck& cancelled) {
  SyncScan scan;
  // Depth first, one listing at a time: the folders still to list, the next one last.
  struct Folder {
    QString serverPath;
    QString relativePath;
  };
  std::vector<Folder> pending{{remoteRoot_.isEmpty() ? QStringLiteral("/") : remoteRoot_, QString()}};
  while (!pending.empty()) {
    if (cancelled && cancelled()) break;
    const Folder folder = std::move(pending.back());
    pending.pop_back();
    RemoteResult<RemoteListing> listed = provider_->listDirectoryForWalk(folder.serverPath);
    if (auto* error = std::get_if<RemoteFileProviderError>(&listed))
      return SyncError::sourceReadFailed(
          QStringLiteral("“%1” could not be listed: %2").arg(folder.serverPath, error->description()));
    const RemoteListing& listing = std::get<RemoteListing>(listed);
    // Entries the server listed under names that cannot be sent back to it: the folder says how
    // many, so that the run reports them as not synchronised.
    if (listing.leftOut > 0) {
      const QString shown =
          folder.relativePath.isEmpty() ? QStringLiteral(".") : SyncPaths::printable(folder.relativePath);
      scan.rejected.push_back(
          {shown, listing.leftOut == 1
                      ? QStringLiteral("1 item in “%1” on the server is not synchronised: its name holds a line break "
                                       "or other characters that cannot be sent to this server.")
                            .arg(folder.serverPath)
                      : QStringLiteral("%1 items in “%2” on the server are not synchronised: their names hold line "
                                       "breaks or other characters that cannot be sent to this server.")
                            .arg(listing.leftOut)
                            .arg(folder.serverPath)});
    }
    std::vector<Folder> subfolders;
    for (const RemoteEntry& entry : listing.entries) {
      if (entry.name == QLatin1String(".") || entry.name == QLatin1String("..")) continue;
      const QString relativePath = SyncPaths::child(folder.relativePath, entry.name);
      if (!SyncPaths::isSafeName(entry.name)) {
        const QString shown = SyncPaths::printable(relativePath);
        scan.rejected.push_back(
            {shown,
             QStringLiteral("The server gave the name “%1”, which cannot be used in a folder here.").arg(shown)});
        continue;
      }
      SyncFSEntry item;
      item.size = entry.size.value_or(0);
      if (entry.dateModified && entry.dateModified->isValid()) {
        item.mtimeMs = entry.dateModified->toMSecsSinceEpoch();
        item.mtimeResolutionMs = static_cast<qint32>(entry.dateModifiedResolution * 1000);
      }
      item.isDir = entry.isDirectory && !entry.isSymlink;
      item.isSymlink = entry.isSymlink;
      if (item.isDir) item.size = 0;
      item.isHidden = entry.name.startsWith(QLatin1Char('.'));
      // The listing's own path for the entry is how the server names it; it must still lie below
      // the listed folder.
      item.nativeID = entry.remotePath.isEmpty() ? remoteChildPath(folder.serverPath, entry.name) : entry.remotePath;
      if (remoteParentPath(item.nativeID) != remoteParentPath(remoteChildPath(folder.serverPath, entry.name)))
        item.nativeID = remoteChildPath(folder.serverPath, entry.name);
      scan.add(relativePath, item);
      if (progress) progress(relativePath);
      if (item.isDir) subfolders.push_back({item.nativeID, relativePath});
    }
    // Listed in the server's order, descended in that order too.
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) pending.push_back(std::move(*it));
  }
  scan.finish();
  return scan;
}

std::optional<Error> RemoteSyncFileSystem::download(const QString& nativeID, const QString& localPath,
                                                    const Progress& progress) {
  if (!isBelowRoot(nativeID))
    return SyncError::sourceReadFailed(QStringLiteral("“%1” is not inside “%2”.").arg(nativeID, remoteRoot_));
  const QString folder = QFileInfo(localPath).absolutePath();
  if (!QDir().mkpath(folder))
    return SyncError::destinationWriteFailed(QStringLiteral("The folder “%1” could not be made.").arg(folder));
  return outcome(provider_->download(nativeID, localPath, progress));
}

std::optional<Error> RemoteSyncFileSystem::stillAsSeen(const SyncSeenItem& seen, bool mustBeEmpty) const {
  const QString folder = remoteParentPath(seen.nativeID);
  const QString name = seen.nativeID.mid(seen.nativeID.lastIndexOf(QLatin1Char('/')) + 1);
  RemoteResult<RemoteListing> listed = provider_->listDirectoryForWalk(folder);
  if (auto* error = std::get_if<RemoteFileProviderError>(&listed)) return providerError(*error);
  const QList<RemoteEntry>& entries = std::get<RemoteListing>(listed).entries;
  const auto found =
      std::find_if(entries.begin(), entries.end(), [&name](const RemoteEntry& entry) { return entry.name == name; });
  if (found == entries.end()) return SyncError::changedSinceScan();
  const bool isDir = found->isDirectory && !found->isSymlink;
  if (isDir != seen.isDir) return SyncError::changedSinceScan();
  // The listing gives the same time at the same resolution as the scan's did; a folder's time moves
  // with its contents, which are looked at instead.
  const qint64 mtimeMs = found->dateModified && found->dateModified->isValid()
                             ? found->dateModified->toMSecsSinceEpoch()
                             : kSyncDistantPastMs;
  if (!isDir && (found->size.value_or(0) != seen.size || mtimeMs != seen.mtimeMs)) return SyncError::changedSinceScan();
  if (!mustBeEmpty || !isDir) return std::nullopt;
  RemoteResult<RemoteListing> inside = provider_->listDirectoryForWalk(seen.nativeID);
  if (auto* error = std::get_if<RemoteFileProviderError>(&inside)) return providerError(*error);
  for (const RemoteEntry& entry : std::get<RemoteListing>(inside).entries)
    if (entry.name != QLatin1String(".") && entry.name != QLatin1String("..")) return SyncError::changedSinceScan();
  if (std::get<RemoteListing>(inside).leftOut > 0) return SyncError::changedSinceScan();
  return std::nullopt;
}

std::optional<Error> RemoteSyncFileSystem::stillFree(const QString& path) const {
  const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  RemoteResult<RemoteListing> listed = provider_->listDirectoryForWalk(remoteParentPath(path));
  if (auto* error = std::get_if<RemoteFileProviderError>(&listed)) {
    // A folder not there yet holds nothing: the upload itself says whether it can be made.
    if (error->kind() == RemoteFileProviderError::Kind::pathNotFound) return std::nullopt;
    return providerError(*error);
  }
  const QList<RemoteEntry>& entries = std::get<RemoteListing>(listed).entries;
  if (std::any_of(entries.begin(), entries.end(), [&name](const RemoteEntry& entry) { return entry.name == name; }))
    return SyncError::changedSinceScan();
  return std::nullopt;
}

std::optional<Error> RemoteSyncFileSystem::upload(const QString& localPath, const QString& relativePath,
                                                  const std::optional<SyncSeenItem>& replacing,
                                                  const Progress& progress) {
  QString target;
  if (replacing && isBelowRoot(replacing->nativeID))
    target = replacing->nativeID;
  else if (!replacing && SyncPaths::isSafeRelativePath(relativePath))
    target = serverPath(relativePath);
  else
    return SyncError::destinationWriteFailed(
        QStringLiteral("“%1” would lie outside “%2”.").arg(SyncPaths::printable(relativePath), remoteRoot_));
  if (std::optional<Error> changed = replacing ? stillAsSeen(*replacing, false) : stillFree(target)) return changed;
  return outcome(provider_->upload(localPath, target, progress));
}

std::optional<Error> RemoteSyncFileSystem::deleteItem(const SyncSeenItem& item) {
  if (!isBelowRoot(item.nativeID))
    return SyncError::destinationWriteFailed(
        QStringLiteral("“%1” is not inside “%2”.").arg(item.nativeID, remoteRoot_));
  if (std::optional<Error> changed = stillAsSeen(item, true)) return changed;
  if (!item.isDir) return outcome(provider_->remove(item.nativeID));
  // The folder listed empty a moment ago, but may have gained an item since: only a removal the
  // server refuses for a folder that holds something keeps that item.
  const RemoteOutcome removed = provider_->removeEmptyFolder(item.nativeID);
  if (!removed) return std::nullopt;
  if (std::optional<Error> changed = stillAsSeen(item, true)) return changed;
  return outcome(removed);
}

std::optional<Error> RemoteSyncFileSystem::createDirectory(const QString& relativePath) {
  if (!SyncPaths::isSafeRelativePath(relativePath))
    return SyncError::destinationWriteFailed(
        QStringLiteral("“%1” would lie outside “%2”.").arg(SyncPaths::printable(relativePath), remoteRoot_));
  return outcome(provider_->createDirectory(serverPath(relativePath)));
}

}  // namespace korvale
