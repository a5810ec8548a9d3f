#include "compare/ComparisonItemCopy.h"

#include <sys/stat.h>

#include <QFile>
#include <cerrno>

#include "files/operations/FileCopier.h"
#include "files/operations/FileOperationError.h"
#include "platform/NativeFileSystem.h"

namespace korvale::ComparisonItemCopy {

namespace nfs = NativeFileSystem;
using FileOperationError::Verb;

namespace {

// Puts the complete copy `ready` at `target`, swapping it with an existing item, whose old
// contents then go.
int putInPlace(const QByteArray& ready, const QByteArray& target) {
  int result = nfs::renameNoReplace(ready, target);
  if (result != EEXIST) return result;
  result = nfs::exchange(ready, target);
  if (result == 0) {
    nfs::removeTree(ready, /*makeWritable=*/true);
    return 0;
  }
  if (result != EINVAL && result != ENOSYS && result != EOPNOTSUPP) return result;
  // No atomic swap on this file system: the old item steps aside under a temporary name and
  // comes back should the new one fail to take its place.
  const QByteArray aside = nfs::temporarySibling(nfs::parentPath(target), "replaced");
  if ((result = nfs::renameNoReplace(target, aside)) != 0) return result;
  if ((result = nfs::renameNoReplace(ready, target)) != 0) {
    nfs::renameNoReplace(aside, target);
    return result;
  }
  nfs::removeTree(aside, /*makeWritable=*/true);
  return 0;
}

}  // namespace

std::optional<Error> copyReplacing(const QByteArray& source, const QByteArray& target) {
  const QString name = QFile::decodeName(nfs::lastComponent(source));
  struct stat from {};
  if (nfs::entryStat(source, &from) != 0) return FileOperationError::make(Verb::copy, name, errno);
  struct stat existing {};
  const bool targetExists = nfs::entryStat(target, &existing) == 0;
  if (targetExists && existing.st_dev == from.st_dev && existing.st_ino == from.st_ino) return std::nullopt;

  const QByteArray parent = nfs::parentPath(target);
  if (const int error = nfs::makePath(parent)) return FileOperationError::make(Verb::copy, name, error);
  const QByteArray canonicalSource = nfs::canonicalEntryPath(source);
  if (S_ISDIR(from.st_mode) && nfs::isSameOrInside(nfs::canonicalEntryPath(target), canonicalSource))
    return FileOperationError::destinationInside(Verb::copy, name);
  if (targetExists && nfs::isSameOrInside(canonicalSource, nfs::canonicalEntryPath(target)))
    return FileOperationError::sourceInside(Verb::copy, name);

  const QByteArray partial = nfs::temporarySibling(parent, "copy");
  FileCopier copier;
  if (!copier.copy(source, partial))  // the copier removes what it made
    return FileOperationError::make(Verb::copy, name, copier.failure().code, copier.failure().relativePath);
  if (const int error = putInPlace(partial, target)) {
    nfs::removeTree(partial, /*makeWritable=*/true);
    return FileOperationError::make(Verb::copy, name, error);
  }
  return std::nullopt;
}

}  // namespace korvale::ComparisonItemCopy
