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
// (EEXIST). With it, the existing item goes to the Trash first, under its own path, so that an undo
// (or the user) can put it back; should the new item then fail to take its place, the old one comes
// straight back. *replaced: the old item in the Trash. *trashError: the old item could not be moved
// to the Trash, and nothing was replaced.
int putInPlace(const QByteArray& ready, const QByteArray& target, bool replace, std::optional<Trash::Entry>* replaced,
               int* trashError) {
  int result = nfs::renameNoReplace(ready, target);
  if (!replace || result != EEXIST) return result;
  int code = 0;
  const std::optional<Trash::Entry> old = Trash::moveToTrash(target, &code);
  if (!old) {
    *trashError = code != 0 ? code : EIO;
    return *trashError;
  }
  if ((result = nfs::renameNoReplace(ready, target)) != 0) {
    Trash::restore(*old, target);
    return result;
  }
  *replaced = old;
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
  int trashError = 0;  // the item to replace could not be moved to the Trash
  QByteArray innerPath;
  int removalError = 0;  // the copy is in place, but the source could not be removed
};

// A move across file systems: copy completely (to the end of every file, copied again when it
// changed meanwhile), flush, check that the source is still what was copied, put in place, and only
// then remove the source.
CrossDeviceResult moveAcrossDevices(const QByteArray& source, const QByteArray& target, bool replace,
                                    const OperationProgress* progress, std::optional<Trash::Entry>* replaced,
                                    FileCopier::HardLinks* hardLinks = nullptr,
                                    std::atomic<qint64>* byteCounter = nullptr) {
  CrossDeviceResult result;
  const QByteArray folder = nfs::parentPath(target);
  const QByteArray partial = nfs::temporarySibling(folder, "partial");
  FileCopier copier(progress, /*strict=*/true);
  copier.setHardLinks(hardLinks);
  copier.setByteCounter(byteCounter);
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
  if (error == 0) error = putInPlace(partial, target, replace, replaced, &result.trashError);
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

// An item as a step of an undo or redo left it: a copy as it was made (or taken back out of the
// Trash), or the item a copy or move replaced as an undo put it back. A later step takes it away
// again only while it is still that item: a file edited since, or another item that took its name,
// is the user's newer work, which an undo or redo must not take away. So is a file edited or added
// anywhere inside a folder, which leaves the folder's own times as they were.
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

// The bytes of file data in a folder and below it, for a copy's progress: a walk of lstat calls,
// cheap beside the copy it measures. Links are not followed; what cannot be read counts nothing.
qint64 bytesBelow(int parentFd, const char* name, const OperationProgress& progress) {
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return 0;
  }
  qint64 bytes = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (progress.isCancelled()) break;
    const char* child = entry->d_name;
    if (child[0] == '.' && (child[1] == 0 || (child[1] == '.' && child[2] == 0))) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), child, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) bytes += static_cast<qint64>(st.st_size);
    if (S_ISDIR(st.st_mode)) bytes += bytesBelow(::dirfd(dir), child, progress);
  }
  ::closedir(dir);
  return bytes;
}

// The bytes the item holds, told to the run's meter before its data is copied.
void measure(CopyBatch& batch, const QByteArray& path, const struct stat& st) {
  batch.meter->setTotal(S_ISDIR(st.st_mode)   ? bytesBelow(AT_FDCWD, path.constData(), *batch.progress)
                        : S_ISREG(st.st_mode) ? static_cast<qint64>(st.st_size)
                                              : 0);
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

// Why the item is no longer as it was left (`left`: "made", "put back"), or empty when it is (the
// whole tree, for a folder).
QString changedSince(const MadeCopy& item, const struct stat& now, const QString& left) {
  if (!unchangedSinceMade(item, now)) return QStringLiteral("it was changed after it was ") + left + u'.';
  if (S_ISDIR(now.st_mode) && folderContentsDigest(AT_FDCWD, item.path.constData()) != item.contents)
    return QStringLiteral("what it holds was changed after it was ") + left + u'.';
  return {};
}

// What a replacing copy or move did with the item it replaced. The step that undoes the copy or
// move takes that item out of the Trash again (`inTrash`); the step that redoes it moves the item
// the undo put back (`putBack`, filled once that undo has run, which for a move across volumes is
// after the undo has returned) to the Trash again, as the first Replace did.
struct Replaced {
  std::optional<Trash::Entry> inTrash;
  std::shared_ptr<std::optional<MadeCopy>> putBack;
};

// The undo of a replacing step: takes the replaced item out of the Trash to `path`, where the copy
// or moved item was; answers the item as it put it back, for the redo to replace again.
std::optional<MadeCopy> putReplacedBack(const std::optional<Trash::Entry>& inTrash, const QByteArray& path,
                                        const QPointer<FileOperationManager>& owner) {
  if (!inTrash) return std::nullopt;
  if (const int error = Trash::restore(*inTrash, path)) {
    tellRefused(owner,
                QStringLiteral("The replaced item ") + quotedName(path) +
                    QStringLiteral(" was not taken back out of the Trash: ") +
                    (error == EEXIST || error == ENOTEMPTY
                         ? QStringLiteral("an item of that name is in ") + quotedFolder(path) + QStringLiteral(" now.")
                         : FileOperationError::reason(error, Verb::move) + u'.'));
    return std::nullopt;
  }
  return madeCopyAt(path);
}

// The redo of a replacing step: moves the item its undo put back to the Trash again, before the
// copy or moved item takes its place. An item gone since is nothing to replace; one changed since
// is kept, and the step is refused. Answers whether the step may go on, with *inTrash the item
// now in the Trash.
bool replaceAgain(const std::shared_ptr<std::optional<MadeCopy>>& putBack, std::optional<Trash::Entry>* inTrash,
                  const QPointer<FileOperationManager>& owner) {
  if (!putBack || !*putBack) return true;
  const MadeCopy& item = **putBack;
  struct stat now {};
  if (nfs::entryStat(item.path, &now) != 0) return true;
  const QString head = quotedName(item.path) + QStringLiteral(" was not replaced again: ");
  if (const QString why = changedSince(item, now, QStringLiteral("put back")); !why.isEmpty()) {
    tellRefused(owner, head + why);
    return false;
  }
  int error = 0;
  *inTrash = Trash::moveToTrash(item.path, &error);
  if (!*inTrash) {
    tellRefused(owner, head + QStringLiteral("it couldn't be moved to the Trash because ") +
                           FileOperationError::reason(error, Verb::trash) + u'.');
    return false;
  }
  return true;
}

// A move undone or done again: from one place to the other, never over an item that took its place.
// Answers the error when it could not be done (the item was moved or removed meanwhile, or another
// took its place). Across volumes the copy runs in the background and counts as done; should it
// fail there (the volume full, the item changing meanwhile), the item stays where it is and the
// window whose undo it was hears why, long after the undo returned. `ended` runs on the main
// thread once the item is in place (at once, or after the copy) or the copy has failed.
int moveBack(const QByteArray& from, const QByteArray& to, const QPointer<UndoManager>& undo,
             const QPointer<FileOperationManager>& owner, const std::function<void(bool placed)>& ended) {
  const int error = nfs::renameNoReplace(from, to);
  if (error == 0) ended(true);
  if (error != EXDEV) return error;
  runInBackground([from, to, undo, owner, ended] {
    const CrossDeviceResult result = moveAcrossDevices(from, to, false, nullptr, nullptr);
    QString why;
    if (!result.placed)
      why = whyNotMoved(from, to, result.error);
    else if (result.removalError != 0)
      why = quotedName(from) + QStringLiteral(" was moved to ") + quotedFolder(to) +
            QStringLiteral(", but part of it is still in ") + quotedFolder(from) + QStringLiteral(": ") +
            FileOperationError::reason(result.removalError, Verb::move) + u'.';
    runOnMain([undo, owner, why, ended, placed = result.placed] {
      ended(placed);
      if (owner && !why.isEmpty()) Q_EMIT owner->undoStepFailed(undo.data(), why);
    });
  });
  return 0;
}

// The steps that undo and redo one copied or moved item, each registering the other when it ran:
// undone while undoing, the step lands on the redo stack; redone, its reverse is the next undo.
// A step that fails (the item was changed or moved meanwhile) leaves nothing to redo or undo.
// What the copy or move replaced comes back with the undo and goes to the Trash again with the redo.
UndoManager::Action moveStep(const QByteArray& from, const QByteArray& to, const Replaced& replaced,
                             QPointer<UndoManager> undo, QPointer<FileOperationManager> owner) {
  return [from, to, replaced, undo, owner] {
    // Redoing: the item that the undo put back in the way goes first.
    std::optional<Trash::Entry> inTrash;
    if (!replaceAgain(replaced.putBack, &inTrash, owner)) return;
    // Undoing: the replaced item comes back once the moved one has left its place.
    auto putBack = std::make_shared<std::optional<MadeCopy>>();
    const auto ended = [from, to, replaced, inTrash, putBack, owner](bool placed) {
      if (placed) *putBack = putReplacedBack(replaced.inTrash, from, owner);
      if (!placed && inTrash) Trash::restore(*inTrash, to);
    };
    if (const int error = moveBack(from, to, undo, owner, ended)) {
      if (inTrash) Trash::restore(*inTrash, to);
      return tellRefused(owner, whyNotMoved(from, to, error));
    }
    if (undo) undo->registerUndo(owner.data(), moveStep(to, from, Replaced{inTrash, putBack}, undo, owner));
  };
}

UndoManager::Action restoreCopyStep(const Trash::Entry& entry, const QByteArray& copy,
                                    const std::shared_ptr<std::optional<MadeCopy>>& replacedPutBack,
                                    QPointer<UndoManager> undo, QPointer<FileOperationManager> owner);

// Undoing a copy puts the copy in the Trash, and what it replaced back in its place; doing it again
// takes that same copy back out, rather than copying anew (which could take long, or find the
// source changed).
UndoManager::Action trashCopyStep(const MadeCopy& copy, const std::optional<Trash::Entry>& replaced,
                                  QPointer<UndoManager> undo, QPointer<FileOperationManager> owner) {
  return [copy, replaced, undo, owner] {
    const QString head =
        QStringLiteral("The copy ") + quotedName(copy.path) + QStringLiteral(" was not moved to the Trash: ");
    struct stat now {};
    if (nfs::entryStat(copy.path, &now) != 0)
      return tellRefused(owner, head + QStringLiteral("it is no longer in ") + quotedFolder(copy.path) + u'.');
    if (const QString why = changedSince(copy, now, QStringLiteral("made")); !why.isEmpty())
      return tellRefused(owner, head + why);
    int error = 0;
    const std::optional<Trash::Entry> entry = Trash::moveToTrash(copy.path, &error);
    if (!entry) return tellRefused(owner, head + FileOperationError::reason(error, Verb::trash) + u'.');
    const auto putBack = std::make_shared<std::optional<MadeCopy>>(putReplacedBack(replaced, copy.path, owner));
    if (undo) undo->registerUndo(owner.data(), restoreCopyStep(*entry, copy.path, putBack, undo, owner));
  };
}

UndoManager::Action restoreCopyStep(const Trash::Entry& entry, const QByteArray& copy,
                                    const std::shared_ptr<std::optional<MadeCopy>>& replacedPutBack,
                                    QPointer<UndoManager> undo, QPointer<FileOperationManager> owner) {
  return [entry, copy, replacedPutBack, undo, owner] {
    std::optional<Trash::Entry> replaced;
    if (!replaceAgain(replacedPutBack, &replaced, owner)) return;
    if (const int error = Trash::restore(entry, copy)) {
      if (replaced) Trash::restore(*replaced, copy);
      return tellRefused(
          owner, QStringLiteral("The copy ") + quotedName(copy) +
                     QStringLiteral(" was not taken back out of the Trash: ") +
                     (error == EEXIST || error == ENOTEMPTY
                          ? QStringLiteral("an item of that name is in ") + quotedFolder(copy) + QStringLiteral(" now.")
                          : FileOperationError::reason(error, Verb::move) + u'.'));
    }
    if (undo) undo->registerUndo(owner.data(), trashCopyStep(madeCopyAt(copy), replaced, undo, owner));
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

  // What the item replaced, in the Trash; trashError: it could not go there, and stays.
  std::optional<Trash::Entry> replaced;
  int trashError = 0;
  bool undoable = true;
  // An item moved out of a Trash takes its record along: read now, removed once the item is gone.
  const std::optional<Trash::TakenRecord> trashRecord =
      batch.operation == OperationType::move ? Trash::readRecordFile(sourcePath) : std::nullopt;
  if (batch.operation == OperationType::copy) {
    const QByteArray partial = nfs::temporarySibling(folder, "partial");
    measure(batch, sourcePath, st);
    FileCopier copier(batch.progress.get());
    copier.setHardLinks(&batch.hardLinks);
    copier.setByteCounter(batch.meter->counter());
    if (!copier.copy(sourcePath, partial)) {
      if (!copier.wasCancelled())
        batch.errors.push_back(
            FileOperationError::make(verb, name, copier.failure().code, copier.failure().relativePath));
      return outcome;
    }
    if (const int error = putInPlace(partial, targetPath, replaceExisting, &replaced, &trashError)) {
      nfs::removeTree(partial, true);
      batch.hardLinks.moved(partial, {});
      batch.errors.push_back(trashError != 0 ? FileOperationError::notReplaced(verb, name, trashError)
                                             : FileOperationError::make(verb, name, error));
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
      // Beside the target first (a move to another volume shows here), then put in its place; on
      // failure it goes back where it was. Not named as a partial item: it is the user's own, and
      // stale partials are removed.
      const QByteArray moved = nfs::temporarySibling(folder, "moving");
      error = nfs::renameNoReplace(sourcePath, moved);
      crossDevice = error == EXDEV;
      if (error == 0 && (error = putInPlace(moved, targetPath, true, &replaced, &trashError)) != 0)
        nfs::renameNoReplace(moved, sourcePath);
    }
    if (crossDevice) {
      measure(batch, sourcePath, st);
      const CrossDeviceResult result = moveAcrossDevices(sourcePath, targetPath, replaceExisting, batch.progress.get(),
                                                         &replaced, &batch.hardLinks, batch.meter->counter());
      trashError = result.trashError;
      if (!result.placed) {
        if (!result.cancelled)
          batch.errors.push_back(trashError != 0
                                     ? FileOperationError::notReplaced(verb, name, trashError)
                                     : FileOperationError::make(verb, name, result.error, result.innerPath));
        return outcome;
      }
      if (result.removalError != 0) {
        batch.errors.push_back(FileOperationError::leftBehind(name, result.removalError));
        undoable = false;  // the source is partly still there; moving back would collide
      }
    } else if (error != 0) {
      batch.errors.push_back(trashError != 0 ? FileOperationError::notReplaced(verb, name, trashError)
                                             : FileOperationError::make(verb, name, error));
      return outcome;
    }
  }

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
  if (undoable) registerUndo(batch, source, target, replaced);
  return outcome;
}

void LocalTransfer::registerUndo(CopyBatch& batch, const Url& source, const Url& target,
                                 const std::optional<Trash::Entry>& replaced) {
  using OperationType = CopyBatch::OperationType;
  const QByteArray sourcePath = nfs::encode(source.path());
  const QByteArray targetPath = nfs::encode(target.path());
  // Taken here, as the copy is put in place, before the user can have changed it.
  const MadeCopy copy = batch.operation == OperationType::copy ? madeCopyAt(targetPath) : MadeCopy{};
  runOnMain([undoManager = batch.undoManager, group = batch.group, manager = batch.manager, operation = batch.operation,
             sourcePath, targetPath, copy, replaced] {
    if (!undoManager) return;
    const QPointer<UndoManager> undo(undoManager.data());
    undoManager->registerUndo(group, manager.data(),
                              operation == OperationType::copy
                                  ? trashCopyStep(copy, replaced, undo, manager)
                                  : moveStep(targetPath, sourcePath, Replaced{replaced, nullptr}, undo, manager));
  });
}

}  // namespace korvale
