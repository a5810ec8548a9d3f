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
                                                        bool scannedThere) const {
  // Where the scan found nothing, a folder can only have appeared since, which the rename refuses as
  // it refuses one appearing during the copy; a look beforehand would fail for nearly every new file.
  return copyReplacing(source, target, /*lookForFolder=*/scannedThere, [this] { return rootIsThere(); });
}

std::optional<Error> LocalSyncFileSystem::copyReplacing(
    const QString& source, const QString& target, bool lookForFolder,
    const std::function<std::optional<Error>()>& beforeMakingFolders) {
  const QByteArray from = nfs::encode(source);
  const QByteArray to = nfs::encode(target);
  const QString name = localName(target);
  struct stat existing {};
  if (lookForFolder && nfs::entryStat(to, &existing) == 0 && S_ISDIR(existing.st_mode))
    return FileOperationError::make(Verb::copy, name, EISDIR);
  const QByteArray parent = nfs::parentPath(to);
  struct stat folder {};
  if (::stat(parent.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
    if (beforeMakingFolders)
      if (std::optional<Error> refused = beforeMakingFolders()) return refused;
    if (const int error = nfs::makePath(parent)) return FileOperationError::make(Verb::copy, name, error);
  }
  // A killed run cannot remove its partial copy: the next start does.
  const PartialsLedger::Registration held =
      PartialsLedger::shared().record(parent, nfs::temporarySiblingPrefix("sync"));
  const QByteArray partial = nfs::temporarySibling(parent, "sync");
  FileCopier copier;
  if (!copier.copy(from, partial))  // the copier removes what it made
    return FileOperationError::make(Verb::copy, name, copier.failure().code, copier.failure().relativePath);
  // rename(2) replaces a file or a link atomically; a folder that appeared meanwhile refuses it.
  if (const int error = nfs::renameReplacing(partial, to)) {
    nfs::removeTree(partial, /*makeWritable=*/true);
    return FileOperationError::make(Verb::copy, name, error);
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
                                                 const std::optional<QString>& replacing, const Progress&) {
  // Onto the item scanned at that place (it may be spelled apart from the other side's name).
  std::optional<QString> target = replacing ? pathBelowRoot(*replacing) : std::nullopt;
  const bool scannedThere = target.has_value();
  if (!target) target = pathBelowRoot(relativePath);
  if (!target)
    return SyncError::destinationWriteFailed(
        QStringLiteral("“%1” would lie outside “%2”.").arg(SyncPaths::printable(relativePath), root_));
  return copyBelowRoot(localPath, *target, scannedThere);
}

std::optional<Error> LocalSyncFileSystem::deleteItem(const QString& nativeID) {
  const std::optional<QString> path = pathBelowRoot(nativeID);
  if (!path)
    return SyncError::destinationWriteFailed(
        QStringLiteral("“%1” is not inside “%2”.").arg(SyncPaths::printable(nativeID), root_));
  const int error = nfs::removeTree(nfs::encode(*path), /*makeWritable=*/false);
  if (error != 0 && error != ENOENT)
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
