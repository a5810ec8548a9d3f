#include "compare/ComparisonItemCopy.h"

#include <sys/stat.h>

#include <QFile>
#include <cerrno>

#include "files/operations/FileCopier.h"
#include "files/operations/FileOperationError.h"
#include "platform/NativeFileSystem.h"
#include "platform/PartialsLedger.h"

namespace korvale::ComparisonItemCopy {

namespace nfs = NativeFileSystem;
using FileOperationError::Verb;

namespace {

// Puts the complete copy `ready` at `target`. An existing item goes to the Trash first, under its
// own path, so that it can be put back; should the copy then fail to take its place, it comes
// straight back. *trashErrorCode: the old item could not be moved to the Trash.
int putInPlace(const QByteArray& ready, const QByteArray& target, std::optional<Trash::Entry>* replaced,
               int* trashErrorCode) {
  int result = nfs::renameNoReplace(ready, target);
  if (result != EEXIST) return result;
  int code = 0;
  const std::optional<Trash::Entry> old = Trash::moveToTrash(target, &code);
  if (!old) {
    *trashErrorCode = code != 0 ? code : EIO;
    return *trashErrorCode;
  }
  if ((result = nfs::renameNoReplace(ready, target)) != 0) {
    Trash::restore(*old, target);
    return result;
  }
  *replaced = old;
  return 0;
}

}  // namespace

std::optional<Error> copyReplacing(const QByteArray& source, const QByteArray& target,
                                   std::optional<Trash::Entry>* replaced) {
  const QString name = NativeFileSystem::decode(nfs::lastComponent(source));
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

  // A killed run cannot remove its partial copy: the next start does.
  const PartialsLedger::Registration held =
      PartialsLedger::shared().record(parent, nfs::temporarySiblingPrefix("copy"));
  const QByteArray partial = nfs::temporarySibling(parent, "copy");
  FileCopier copier;
  if (!copier.copy(source, partial))  // the copier removes what it made
    return FileOperationError::make(Verb::copy, name, copier.failure().code, copier.failure().relativePath);
  int trashErrorCode = 0;
  if (const int error = putInPlace(partial, target, replaced, &trashErrorCode)) {
    nfs::removeTree(partial, /*makeWritable=*/true);
    if (trashErrorCode != 0)
      return FileOperationError::make(Verb::trash, NativeFileSystem::decode(nfs::lastComponent(target)),
                                      trashErrorCode);
    return FileOperationError::make(Verb::copy, name, error);
  }
  return std::nullopt;
}

}  // namespace korvale::ComparisonItemCopy
