#include "files/operations/LocalTransfer.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QHashFunctions>
#include <cerrno>

#include "files/operations/FileCopier.h"
#include "files/operations/FileOperationError.h"
#include "files/operations/FileOperationManager.h"
#include "platform/Dispatch.h"
#include "platform/NativeFileSystem.h"
#include "platform/Trash.h"

namespace korvale {

namespace nfs = NativeFileSystem;
using FileOperationError::Verb;

namespace {

// Puts the finished item `ready` at `target`. Without `replace` a taken target is an error
// (EEXIST). With it, the two are swapped atomically and the old item, now under the temporary
// name, is removed; where the file system cannot swap, a file is renamed over the old one and a
// folder goes through a second temporary name. *leftover: the old item could not be removed.
int putInPlace(const QByteArray& ready, const QByteArray& target, bool replace, const QString& name,
               std::optional<Error>* leftover) {
  struct stat old {};
  if (!replace || nfs::entryStat(target, &old) != 0) return nfs::renameNoReplace(ready, target);
  int result = nfs::exchange(ready, target);
  if (result == 0) {
    if (const int removed = nfs::removeTree(ready, false))
      *leftover = FileOperationError::oldItemLeftOver(name, removed, ready);
    return 0;
  }
  if (result != EINVAL && result != ENOSYS && result != EOPNOTSUPP) return result;
  struct stat fresh {};
  if (nfs::entryStat(ready, &fresh) != 0) return errno;
  if (!S_ISDIR(old.st_mode) && !S_ISDIR(fresh.st_mode)) return nfs::renameReplacing(ready, target);
  const QByteArray aside = nfs::temporarySibling(nfs::parentPath(target), "replaced");
  if ((result = nfs::renameNoReplace(target, aside)) != 0) return result;
  if ((result = nfs::renameNoReplace(ready, target)) != 0) {
    nfs::renameNoReplace(aside, target);
    return result;
  }
  if (const int removed = nfs::removeTree(aside, false))
    *leftover = FileOperationError::oldItemLeftOver(name, removed, aside);
  return 0;
}

// Flushes the destination's file system, so that a moved item is on disk before its source goes.
int syncFolder(const QByteArray& folder) {
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int result = ::syncfs(fd) == 0 ? 0 : errno;
  ::close(fd);
  return result;
}

struct CrossDeviceResult {
  bool placed = false;
  bool cancelled = false;
  int error = 0;
  QByteArray innerPath;
  int removalError = 0;  // the copy is in place, but the source could not be removed
};

// A move across file systems: copy completely (to the end of every file, copied again when it
// changed meanwhile), flush, check that the source is still what was copied, put in place, and only
// then remove the source.
CrossDeviceResult moveAcrossDevices(const QByteArray& source, const QByteArray& target, bool replace,
                                    const QString& name, const OperationProgress* progress,
                                    std::optional<Error>* leftover, FileCopier::HardLinks* hardLinks = nullptr) {
  CrossDeviceResult result;
  const QByteArray folder = nfs::parentPath(target);
  const QByteArray partial = nfs::temporarySibling(folder, "partial");
  FileCopier copier(progress, /*strict=*/true);
  copier.setHardLinks(hardLinks);
  if (!copier.copy(source, partial)) {
    result.cancelled = copier.wasCancelled();
    result.error = copier.failure().code;
    result.innerPath = copier.failure().relativePath;
    return result;
  }
  int error = syncFolder(folder);
  // The copy is whole only if nothing of the source changed until now: a file written to or an
  // entry added meanwhile would be lost with the source. Then the source stays where it is.
  if (error == 0 && !copier.sourceUnchanged(source)) {
    nfs::removeTree(partial, true);
    result.error = copier.failure().code;
    result.innerPath = copier.failure().relativePath;
    return result;
  }
  if (error == 0) error = putInPlace(partial, target, replace, name, leftover);
  if (error != 0) {
    nfs::removeTree(partial, true);
    if (hardLinks) hardLinks->moved(partial, {});
    result.error = error;
    return result;
  }
  if (hardLinks) hardLinks->moved(partial, target);
  result.placed = true;
  result.removalError = nfs::removeTree(source, false);
  return result;
}

QString quotedName(const QByteArray& path) {
  return QStringLiteral("\u201C") + nfs::decode(nfs::lastComponent(path)) + QStringLiteral("\u201D");
}

QString quotedFolder(const QByteArray& path) {
  return QStringLiteral("\u201C") + nfs::decode(nfs::parentPath(path)) + QStringLiteral("\u201D");
}

// An undo or redo step that could not be done is skipped: the user hears why, rather than finding
// the step gone with nothing changed.
void tellRefused(const QPointer<FileOperationManager>& manager, const QString& why) {
  if (manager) Q_EMIT manager->undoStepRefused(why);
}

QString whyNotMoved(const QByteArray& from, const QByteArray& to, int error) {
  const QString head = quotedName(from) + QStringLiteral(" was not moved to ") + quotedFolder(to) + u':';
  if (error == EEXIST || error == ENOTEMPTY) return head + QStringLiteral(" an item of that name is there now.");
  if (error == ENOENT) return head + QStringLiteral(" it is no longer in ") + quotedFolder(from) + u'.';
  return head + u' ' + FileOperationError::reason(error, Verb::move) + u'.';
}

// A move undone or done again: from one place to the other, never over an item that took its place.
// Answers the error when it could not be done (the item was moved or removed meanwhile, or another
// took its place). Across volumes the copy runs in the background and counts as done; should it
// fail there (the volume full, the item changing meanwhile), the item stays where it is and the
// window whose undo it was hears why, long after the undo returned.
int moveBack(const QByteArray& from, const QByteArray& to, const QPointer<UndoManager>& undo,
             const QPointer<FileOperationManager>& owner) {
  const int error = nfs::renameNoReplace(from, to);
  if (error != EXDEV) return error;
  runInBackground([from, to, undo, owner] {
    std::optional<Error> leftover;
    const CrossDeviceResult result = moveAcrossDevices(from, to, false, {}, nullptr, &leftover);
    QString why;
    if (!result.placed)
      why = whyNotMoved(from, to, result.error);
    else if (result.removalError != 0)
      why = quotedName(from) + QStringLiteral(" was moved to ") + quotedFolder(to) +
            QStringLiteral(", but part of it is still in ") + quotedFolder(from) + QStringLiteral(": ") +
            FileOperationError::reason(result.removalError, Verb::move) + u'.';
    if (why.isEmpty()) return;
    runOnMain([undo, owner, why] {
      if (owner) Q_EMIT owner->undoStepFailed(undo.data(), why);
    });
  });
  return 0;
}

// The steps that undo and redo one copied or moved item, each registering the other when it ran:
// undone while undoing, the step lands on the redo stack; redone, its reverse is the next undo.
// A step that fails (the item was changed or moved meanwhile) leaves nothing to redo or undo.
UndoManager::Action moveStep(const QByteArray& from, const QByteArray& to, QPointer<UndoManager> undo,
                             QPointer<FileOperationManager> owner) {
  return [from, to, undo, owner] {
    if (const int error = moveBack(from, to, undo, owner)) return tellRefused(owner, whyNotMoved(from, to, error));
    if (undo) undo->registerUndo(owner.data(), moveStep(to, from, undo, owner));
  };
}

// A copy as it was made (or last taken back out of the Trash). Undoing the copy puts it in the
// Trash only while it is still that item: a file edited since, or another item that took its name,
// is the user's newer work, which an undo must not take away. So is a file edited or added anywhere
// inside a copied folder, which leaves the folder's own times as they were.
struct MadeCopy {
  QByteArray path;
  struct stat made {};
  size_t contents = 0;  // a folder's: folderContentsDigest
};

// One number for everything below a folder: each entry's name, inode, size and times, summed so
// that the order in which a folder is read does not count. An entry edited, added, removed or
// renamed anywhere inside changes it (a folder's times change with its entries). A walk of lstat
// calls: cheap beside the copy it checks, and nothing to keep per entry however big the folder.
size_t folderContentsDigest(int parentFd, const char* name) {
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return static_cast<size_t>(errno);
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return static_cast<size_t>(errno);
  }
  size_t digest = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const char* child = entry->d_name;
    if (child[0] == '.' && (child[1] == 0 || (child[1] == '.' && child[2] == 0))) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), child, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    digest += qHashMulti(0, QByteArrayView(child), st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                         st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    if (S_ISDIR(st.st_mode)) digest += folderContentsDigest(::dirfd(dir), child);
  }
  ::closedir(dir);
  return digest;
}

MadeCopy madeCopyAt(const QByteArray& path) {
  MadeCopy copy{path, {}};
  if (nfs::entryStat(path, &copy.made) != 0)
    copy.made.st_ino = 0;
  else if (S_ISDIR(copy.made.st_mode))
    copy.contents = folderContentsDigest(AT_FDCWD, path.constData());
  return copy;
}

// The same item, with the same size, modification and change times: an edit, a change of mode or
// tags, or for a folder an entry added or removed, changes them.
bool unchangedSinceMade(const MadeCopy& copy, const struct stat& now) {
  const struct stat& made = copy.made;
  const auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
  return now.st_dev == made.st_dev && now.st_ino == made.st_ino && now.st_size == made.st_size &&
         same(now.st_mtim, made.st_mtim) && same(now.st_ctim, made.st_ctim);
}

UndoManager::Action restoreCopyStep(const Trash::Entry& entry, const QByteArray& copy, QPointer<UndoManager> undo,
                                    QPointer<FileOperationManager> owner);

// Undoing a copy puts the copy in the Trash; doing it again takes that same copy back out, rather
// than copying anew (which could take long, or find the source changed).
UndoManager::Action trashCopyStep(const MadeCopy& copy, QPointer<UndoManager> undo,
                                  QPointer<FileOperationManager> owner) {
  return [copy, undo, owner] {
    const QString head =
        QStringLiteral("The copy ") + quotedName(copy.path) + QStringLiteral(" was not moved to the Trash: ");
    struct stat now {};
    if (nfs::entryStat(copy.path, &now) != 0)
      return tellRefused(owner, head + QStringLiteral("it is no longer in ") + quotedFolder(copy.path) + u'.');
    if (!unchangedSinceMade(copy, now))
      return tellRefused(owner, head + QStringLiteral("it was changed after it was made."));
    if (S_ISDIR(now.st_mode) && folderContentsDigest(AT_FDCWD, copy.path.constData()) != copy.contents)
      return tellRefused(owner, head + QStringLiteral("what it holds was changed after it was made."));
    int error = 0;
    const std::optional<Trash::Entry> entry = Trash::moveToTrash(copy.path, &error);
    if (!entry) return tellRefused(owner, head + FileOperationError::reason(error, Verb::trash) + u'.');
    if (undo) undo->registerUndo(owner.data(), restoreCopyStep(*entry, copy.path, undo, owner));
  };
}

UndoManager::Action restoreCopyStep(const Trash::Entry& entry, const QByteArray& copy, QPointer<UndoManager> undo,
                                    QPointer<FileOperationManager> owner) {
  return [entry, copy, undo, owner] {
    if (const int error = Trash::restore(entry, copy))
      return tellRefused(
          owner, QStringLiteral("The copy ") + quotedName(copy) +
                     QStringLiteral(" was not taken back out of the Trash: ") +
                     (error == EEXIST || error == ENOTEMPTY
                          ? QStringLiteral("an item of that name is in ") + quotedFolder(copy) + QStringLiteral(" now.")
                          : FileOperationError::reason(error, Verb::move) + u'.'));
    if (undo) undo->registerUndo(owner.data(), trashCopyStep(madeCopyAt(copy), undo, owner));
  };
}

// The record of an item that left the Trash goes, so that the Trash lists no record without its
// item. Registered before the move's own undo, its undo runs after it: once the item is back in
// the Trash, the record is written back (never over one that took its place meanwhile).
void takeTrashRecord(const Trash::TakenRecord& record, bool undoable, const QPointer<UndoManager>& undoManager,
                     const UndoManager::GroupHandle& group, const QPointer<FileOperationManager>& manager) {
  ::unlink(record.infoPath.constData());
  if (!undoable) return;
  runOnMain([undoManager, group, manager, record] {
    if (undoManager) undoManager->registerUndo(group, manager.data(), [record] { Trash::restoreRecord(record); });
  });
}

}  // namespace

LocalTransfer::Outcome LocalTransfer::perform(CopyBatch& batch, const Url& source, const Url& target,
                                              bool replaceExisting) {
  using OperationType = CopyBatch::OperationType;
  Outcome outcome;
  const Verb verb = batch.operation == OperationType::copy ? Verb::copy : Verb::move;
  const QString name = source.lastPathComponent();
  const QByteArray sourcePath = nfs::encode(source.path());
  const QByteArray targetPath = nfs::encode(target.path());
  const QByteArray folder = nfs::parentPath(targetPath);

  struct stat st {};
  if (const int error = nfs::entryStat(sourcePath, &st)) {
    batch.errors.push_back(error == ENOENT && nfs::mayBeUndecodable(source.path())
                               ? FileOperationError::undecodable(verb, name)
                               : FileOperationError::make(verb, name, error));
    return outcome;
  }
  const qint64 size = S_ISDIR(st.st_mode) ? 0 : static_cast<qint64>(st.st_size);
  QElapsedTimer timer;
  timer.start();

  std::optional<Error> leftover;
  bool undoable = true;
  // An item moved out of a Trash takes its record along: read now, removed once the item is gone.
  const std::optional<Trash::TakenRecord> trashRecord =
      batch.operation == OperationType::move ? Trash::readRecordFile(sourcePath) : std::nullopt;
  if (batch.operation == OperationType::copy) {
    const QByteArray partial = nfs::temporarySibling(folder, "partial");
    FileCopier copier(batch.progress.get());
    copier.setHardLinks(&batch.hardLinks);
    if (!copier.copy(sourcePath, partial)) {
      if (!copier.wasCancelled())
        batch.errors.push_back(
            FileOperationError::make(verb, name, copier.failure().code, copier.failure().relativePath));
      return outcome;
    }
    if (const int error = putInPlace(partial, targetPath, replaceExisting, name, &leftover)) {
      nfs::removeTree(partial, true);
      batch.hardLinks.moved(partial, {});
      batch.errors.push_back(FileOperationError::make(verb, name, error));
      return outcome;
    }
    batch.hardLinks.moved(partial, targetPath);
  } else {
    int error = 0;
    bool crossDevice = false;
    if (!replaceExisting) {
      error = nfs::renameNoReplace(sourcePath, targetPath);
      crossDevice = error == EXDEV;
    } else {
      // Beside the target first, then swapped in; on failure it goes back where it was. Not named as
      // a partial item: it is the user's own, and stale partials are removed.
      const QByteArray moved = nfs::temporarySibling(folder, "moving");
      error = nfs::renameNoReplace(sourcePath, moved);
      crossDevice = error == EXDEV;
      if (error == 0 && (error = putInPlace(moved, targetPath, true, name, &leftover)) != 0)
        nfs::renameNoReplace(moved, sourcePath);
    }
    if (crossDevice) {
      const CrossDeviceResult result = moveAcrossDevices(sourcePath, targetPath, replaceExisting, name,
                                                         batch.progress.get(), &leftover, &batch.hardLinks);
      if (!result.placed) {
        if (!result.cancelled)
          batch.errors.push_back(FileOperationError::make(verb, name, result.error, result.innerPath));
        return outcome;
      }
      if (result.removalError != 0) {
        batch.errors.push_back(FileOperationError::leftBehind(name, result.removalError));
        undoable = false;  // the source is partly still there; moving back would collide
      }
    } else if (error != 0) {
      batch.errors.push_back(FileOperationError::make(verb, name, error));
      return outcome;
    }
  }
  if (leftover) batch.errors.push_back(*leftover);

  const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  if (seconds > 0.05 && size > 0)
    outcome.speedSuffix =
        QStringLiteral(" \u2014 ") + FileOperationManager::formatSpeed(static_cast<double>(size) / seconds);
  outcome.done = true;
  batch.processedURLs.push_back(target);
  if (batch.operation == OperationType::move && !nfs::entryExists(sourcePath))
    batch.movedItems.emplace_back(source, target);
  if (trashRecord && !nfs::entryExists(sourcePath))
    takeTrashRecord(*trashRecord, undoable, batch.undoManager, batch.group, batch.manager);
  if (undoable) registerUndo(batch, source, target);
  return outcome;
}

void LocalTransfer::registerUndo(CopyBatch& batch, const Url& source, const Url& target) {
  using OperationType = CopyBatch::OperationType;
  const QByteArray sourcePath = nfs::encode(source.path());
  const QByteArray targetPath = nfs::encode(target.path());
  // Taken here, as the copy is put in place, before the user can have changed it.
  const MadeCopy copy = batch.operation == OperationType::copy ? madeCopyAt(targetPath) : MadeCopy{};
  runOnMain([undoManager = batch.undoManager, group = batch.group, manager = batch.manager, operation = batch.operation,
             sourcePath, targetPath, copy] {
    if (!undoManager) return;
    const QPointer<UndoManager> undo(undoManager.data());
    undoManager->registerUndo(group, manager.data(),
                              operation == OperationType::copy ? trashCopyStep(copy, undo, manager)
                                                               : moveStep(targetPath, sourcePath, undo, manager));
  });
}

}  // namespace korvale
