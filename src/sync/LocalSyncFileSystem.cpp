#include "sync/LocalSyncFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

#include "files/operations/FileCopier.h"
#include "files/operations/FileOperationError.h"
#include "platform/NativeFileSystem.h"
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

QString readFailure(const QString& path, int code) {
  return QStringLiteral("“%1” could not be read: %2.").arg(path, QString::fromLocal8Bit(::strerror(code)));
}

// The name's text when its bytes are valid UTF-8.
std::optional<QString> decodedName(const char* bytes, size_t length) {
  QString name = QString::fromUtf8(bytes, static_cast<qsizetype>(length));
  // A replacement character that the bytes did not spell out marks bytes that are not UTF-8.
  if (name.contains(QChar(QChar::ReplacementCharacter)) && name.toUtf8() != QByteArrayView(bytes, length))
    return std::nullopt;
  return name;
}

qint64 millisecondsOf(const struct timespec& time) {
  return static_cast<qint64>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// One depth-first walk; a folder is recorded before its contents.
class LocalTreeWalk {
 public:
  LocalTreeWalk(const QString& root, const SyncFileSystem::ScanProgress& progress,
                const SyncFileSystem::CancelCheck& cancelled)
      : root_(root), progress_(progress), cancelled_(cancelled) {}

  std::optional<Error> run(SyncScan& scan) {
    const QByteArray native = nfs::encode(root_);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return SyncError::sourceReadFailed(readFailure(root_, errno));
    scan_ = &scan;
    return walk(fd, QString());
  }

 private:
  // Takes ownership of `fd`.
  std::optional<Error> walk(int fd, const QString& relBase) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      const int code = errno;
      ::close(fd);
      return SyncError::sourceReadFailed(readFailure(absolute(relBase), code));
    }
    std::optional<Error> failure;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
      const char* bytes = entry->d_name;
      if (bytes[0] == '.' && (bytes[1] == 0 || (bytes[1] == '.' && bytes[2] == 0))) continue;
      const std::optional<QString> name = decodedName(bytes, std::strlen(bytes));
      if (!name) {
        const QString shown = SyncPaths::child(relBase, QFile::decodeName(bytes));
        scan_->rejected.push_back(
            {shown, QStringLiteral("The name of “%1” is not valid UTF-8; rename it to sync it.").arg(shown)});
        errno = 0;
        continue;
      }
      const QString relativePath = SyncPaths::child(relBase, *name);
      struct stat st {};
      if (::fstatat(::dirfd(dir), bytes, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Gone since it was listed: it is simply not there any more.
        if (errno == ENOENT) {
          errno = 0;
          continue;
        }
        failure = SyncError::sourceReadFailed(readFailure(absolute(relativePath), errno));
        break;
      }
      SyncFSEntry item;
      item.isDir = S_ISDIR(st.st_mode);
      item.isSymlink = S_ISLNK(st.st_mode);
      item.size = S_ISREG(st.st_mode) || item.isSymlink ? static_cast<qint64>(st.st_size) : 0;
      item.mtimeMs = millisecondsOf(st.st_mtim);
      item.isHidden = name->startsWith(QLatin1Char('.'));
      item.nativeID = absolute(relativePath);
      scan_->items.insert(relativePath, item);
      if (progress_) progress_(relativePath);
      if (item.isDir) {
        if (cancelled_ && cancelled_()) break;
        const int child = ::openat(::dirfd(dir), bytes, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
          failure = SyncError::sourceReadFailed(readFailure(item.nativeID, errno));
          break;
        }
        if ((failure = walk(child, relativePath))) break;
      }
      errno = 0;
    }
    if (!failure && errno != 0) failure = SyncError::sourceReadFailed(readFailure(absolute(relBase), errno));
    ::closedir(dir);
    return failure;
  }

  QString absolute(const QString& relativePath) const {
    if (relativePath.isEmpty()) return root_;
    return root_ == QLatin1String("/") ? root_ + relativePath : root_ + QLatin1Char('/') + relativePath;
  }

  const QString& root_;
  const SyncFileSystem::ScanProgress& progress_;
  const SyncFileSystem::CancelCheck& cancelled_;
  SyncScan* scan_ = nullptr;
};

}  // namespace

LocalSyncFileSystem::LocalSyncFileSystem(const QString& root) : root_(root) {
  while (root_.size() > 1 && root_.endsWith(QLatin1Char('/'))) root_.chop(1);
}

SyncFileSystem::ScanResult LocalSyncFileSystem::scan(const ScanProgress& progress, const CancelCheck& cancelled) {
  SyncScan scan;
  LocalTreeWalk walk(root_, progress, cancelled);
  if (std::optional<Error> failure = walk.run(scan)) return *failure;
  return scan;
}

std::optional<QString> LocalSyncFileSystem::pathBelowRoot(const QString& relativePath) const {
  if (!SyncPaths::isSafeRelativePath(relativePath)) return std::nullopt;
  return root_ == QLatin1String("/") ? root_ + relativePath : root_ + QLatin1Char('/') + relativePath;
}

bool LocalSyncFileSystem::isBelowRoot(const QString& absolutePath) const {
  const QString prefix = root_ == QLatin1String("/") ? root_ : root_ + QLatin1Char('/');
  return absolutePath.startsWith(prefix) && SyncPaths::isSafeRelativePath(absolutePath.mid(prefix.size()));
}

std::optional<Error> LocalSyncFileSystem::copyReplacing(const QString& source, const QString& target) {
  const QByteArray from = nfs::encode(source);
  const QByteArray to = nfs::encode(target);
  const QString name = localName(target);
  struct stat existing {};
  if (nfs::entryStat(to, &existing) == 0 && S_ISDIR(existing.st_mode))
    return FileOperationError::make(Verb::copy, name, EISDIR);
  const QByteArray parent = nfs::parentPath(to);
  if (const int error = nfs::makePath(parent)) return FileOperationError::make(Verb::copy, name, error);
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
  if (!isBelowRoot(nativeID))
    return SyncError::sourceReadFailed(QStringLiteral("“%1” is not inside “%2”.").arg(nativeID, root_));
  return copyReplacing(nativeID, localPath);
}

std::optional<Error> LocalSyncFileSystem::upload(const QString& localPath, const QString& relativePath,
                                                 const std::optional<QString>& replacing, const Progress&) {
  std::optional<QString> target;
  if (replacing && isBelowRoot(*replacing))
    target = replacing;
  else
    target = pathBelowRoot(relativePath);
  if (!target)
    return SyncError::destinationWriteFailed(
        QStringLiteral("“%1” would lie outside “%2”.").arg(SyncPaths::printable(relativePath), root_));
  return copyReplacing(localPath, *target);
}

std::optional<Error> LocalSyncFileSystem::deleteItem(const QString& nativeID) {
  if (!isBelowRoot(nativeID))
    return SyncError::destinationWriteFailed(QStringLiteral("“%1” is not inside “%2”.").arg(nativeID, root_));
  const int error = nfs::removeTree(nfs::encode(nativeID), /*makeWritable=*/false);
  if (error != 0 && error != ENOENT)
    return SyncError::destinationWriteFailed(QStringLiteral("“%1” could not be deleted: %2.")
                                                 .arg(localName(nativeID), QString::fromLocal8Bit(::strerror(error))));
  return std::nullopt;
}

std::optional<Error> LocalSyncFileSystem::createDirectory(const QString& relativePath) {
  const std::optional<QString> path = pathBelowRoot(relativePath);
  if (!path)
    return SyncError::destinationWriteFailed(
        QStringLiteral("“%1” would lie outside “%2”.").arg(SyncPaths::printable(relativePath), root_));
  if (const int error = nfs::makePath(nfs::encode(*path)))
    return SyncError::destinationWriteFailed(QStringLiteral("The folder “%1” could not be made: %2.")
                                                 .arg(localName(*path), QString::fromLocal8Bit(::strerror(error))));
  return std::nullopt;
}

}  // namespace korvale
