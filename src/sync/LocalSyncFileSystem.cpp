#include "sync/LocalSyncFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

#include "files/operations/FileCopier.h"
#include "files/operations/FileOperationError.h"
#include "platform/NativeFileSystem.h"
#include "platform/PartialsLedger.h"
#include "sync/LocalSyncScanner.h"
#include "sync/SyncError.h"
#include "sync/SyncPaths.h"

namespace korvale {

namespace nfs = NativeFileSystem;
using FileOperationError::Verb;

namespace {

QString localName(const QString& path) {
  const QString name = SyncPaths::lastComponent(path);
  return name.isEmpty() ? path : name;
}

}  // namespace

LocalSyncFileSystem::LocalSyncFileSystem(const QString& root) : root_(root) {
  while (root_.size() > 1 && root_.endsWith(QLatin1Char('/'))) root_.chop(1);
}

SyncFileSystem::ScanResult LocalSyncFileSystem::scan(const ScanProgress& progress, const CancelCheck& cancelled) {
  return LocalSyncScanner::scan(root_, progress, cancelled);
}

std::optional<QString> LocalSyncFileSystem::pathBelowRoot(const QString& relativePath) const {
  if (!SyncPaths::isSafeRelativePath(relativePath)) return std::nullopt;
  return root_ == QLatin1String("/") ? root_ + relativePath : root_ + QLatin1Char('/') + relativePath;
}

std::optional<Error> LocalSyncFileSystem::rootIsThere() const {
  struct stat st {};
  if (::stat(nfs::encode(root_).constData(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
  return SyncError::destinationWriteFailed(
      QStringLiteral("The folder “%1” is gone; nothing was written in its place.").arg(root_));
}

std::optional<Error> LocalSyncFileSystem::copyReplacing(const QString& source, const QString& target) {
  return copyReplacing(source, target, /*lookForFolder=*/true, {});
}

std::optional<Error> LocalSyncFileSystem::copyBelowRoot(const QString& source, const QString& target,
                                                        const std::optional<SyncSeenItem>& seen) const {
  // Where the scan found nothing, a folder can only have appeared since, which the rename refuses as
  // it refuses one appearing during the copy; a look beforehand would fail for nearly every new file.
  std::function<std::optional<Error>()> stillThere;
  if (seen) stillThere = [path = nfs::encode(target), &seen] { return stillAsSeen(path, *seen); };
  return copyReplacing(
      source, target, /*lookForFolder=*/seen.has_value(), [this] { return rootIsThere(); }, stillThere,
      /*mayReplace=*/seen.has_value());
}

std::optional<Error> LocalSyncFileSystem::stillAsSeen(const QByteArray& path, const SyncSeenItem& seen) {
  struct stat st {};
  if (nfs::entryStat(path, &st) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return SyncError::changedSinceScan();
    return FileOperationError::make(Verb::copy, localName(nfs::decode(path)), error);
  }
  SyncFSEntry now;
  LocalSyncScanner::record(now, st);
  if (now.isDir != seen.isDir) return SyncError::changedSinceScan();
  // A folder's own times move with what goes into it or out of it (this run's own deletions too):
  // what it holds is looked at when it is deleted.
  if (seen.isDir) return std::nullopt;
  if (now.size != seen.size || now.mtimeMs != seen.mtimeMs ||
      (seen.changeTimeNs != 0 && now.changeTimeNs != seen.changeTimeNs))
    return SyncError::changedSinceScan();
  return std::nullopt;
}

std::optional<Error> LocalSyncFileSystem::copyReplacing(
    const QString& source, const QString& target, bool lookForFolder,
    const std::function<std::optional<Error>()>& beforeMakingFolders,
    const std::function<std::optional<Error>()>& beforePutting, bool mayReplace) {
  const QByteArray from = nfs::encode(source);
  const QByteArray to = nfs::encode(target);
  const QString name = localName(target);
  struct stat existing {};
  if (lookForFolder && nfs::entryStat(to, &existing) == 0 && S_ISDIR(existing.st_mode))
    return FileOperationError::make(Verb::copy, name, EISDIR);
  const QByteArray parent = nfs::parentPath(to);
  struct stat folder {};
  std::optional<dev_t> fileSystem;
  if (::stat(parent.constData(), &folder) == 0 && S_ISDIR(folder.st_mode)) {
    fileSystem = folder.st_dev;
  } else {
    if (beforeMakingFolders)
      if (std::optional<Error> refused = beforeMakingFolders()) return refused;
    if (const int error = nfs::makePath(parent)) return FileOperationError::make(Verb::copy, name, error);
  }
  // A killed run cannot remove its partial copy: the next start does. The folder's device is the
  // one just seen, not looked up a second time for every file.
  const PartialsLedger::Registration held =
      PartialsLedger::shared().record(parent, nfs::temporarySiblingPrefix("sync"), fileSystem);
  const QByteArray partial = nfs::temporarySibling(parent, "sync");
  FileCopier copier;
  if (!copier.copy(from, partial))  // the copier removes what it made
    return FileOperationError::make(Verb::copy, name, copier.failure().code, copier.failure().relativePath);
  // The target is looked at as late as can be: an edit made while the copy ran is kept too.
  if (beforePutting) {
    if (std::optional<Error> refused = beforePutting()) {
      nfs::removeTree(partial, /*makeWritable=*/true);
      return refused;
    }
  }
  // rename(2) replaces a file or a link atomically; a folder that appeared meanwhile refuses it.
  if (const int error = mayReplace ? nfs::renameReplacing(partial, to) : nfs::renameNoReplace(partial, to)) {
    nfs::removeTree(partial, /*makeWritable=*/true);
    // Something took the free place since the scan: a folder says so by name, anything else is a
    // change the scan did not see.
    if (error == EEXIST && !(nfs::entryStat(to, &existing) == 0 && S_ISDIR(existing.st_mode)))
      return SyncError::changedSinceScan();
    return FileOperationError::make(Verb::copy, name, error == EEXIST ? EISDIR : error);
  }
  return std::nullopt;
}

std::optional<Error> LocalSyncFileSystem::download(const QString& nativeID, const QString& localPath, const Progress&) {
  const std::optional<QString> source = pathBelowRoot(nativeID);
  if (!source)
    return SyncError::sourceReadFailed(
        QStringLiteral("“%1” is not inside “%2”.").arg(SyncPaths::printable(nativeID), root_));
  return copyReplacing(*source, localPath);
}

std::optional<Error> LocalSyncFileSystem::upload(const QString& localPath, const QString& relativePath,
                                                 const std::optional<SyncSeenItem>& replacing, const Progress&) {
  // Onto the item scanned at that place (it may be spelled apart from the other side's name).
  std::optional<QString> target = replacing ? pathBelowRoot(replacing->nativeID) : std::nullopt;
  if (!target && !replacing) target = pathBelowRoot(relativePath);
  if (!target)
    return SyncError::destinationWriteFailed(
        QStringLiteral("“%1” would lie outside “%2”.").arg(SyncPaths::printable(relativePath), root_));
  return copyBelowRoot(localPath, *target, replacing);
}

std::optional<Error> LocalSyncFileSystem::deleteItem(const SyncSeenItem& item) {
  const std::optional<QString> path = pathBelowRoot(item.nativeID);
  if (!path)
    return SyncError::destinationWriteFailed(
        QStringLiteral("“%1” is not inside “%2”.").arg(SyncPaths::printable(item.nativeID), root_));
  const QByteArray native = nfs::encode(*path);
  if (std::optional<Error> changed = stillAsSeen(native, item)) return changed;
  // A folder goes only empty: what is in it now came after the scan, whose own items were each
  // deleted (or kept, and the folder with them) before it.
  const int error = (item.isDir ? ::rmdir(native.constData()) : ::unlink(native.constData())) == 0 ? 0 : errno;
  if (error == ENOTEMPTY || error == EEXIST || error == ENOENT) return SyncError::changedSinceScan();
  if (error != 0)
    return SyncError::destinationWriteFailed(QStringLiteral("“%1” could not be deleted: %2.")
                                                 .arg(localName(*path), QString::fromLocal8Bit(::strerror(error))));
  return std::nullopt;
}

std::optional<Error> LocalSyncFileSystem::createDirectory(const QString& relativePath) {
  const std::optional<QString> path = pathBelowRoot(relativePath);
  if (!path)
    return SyncError::destinationWriteFailed(
        QStringLiteral("“%1” would lie outside “%2”.").arg(SyncPaths::printable(relativePath), root_));
  if (std::optional<Error> gone = rootIsThere()) return gone;
  if (const int error = nfs::makePath(nfs::encode(*path)))
    return SyncError::destinationWriteFailed(QStringLiteral("The folder “%1” could not be made: %2.")
                                                 .arg(localName(*path), QString::fromLocal8Bit(::strerror(error))));
  return std::nullopt;
}

}  // namespace korvale
