#include "files/operations/FileTrasher.h"

#include <sys/stat.h>

#include <QPointer>
#include <utility>

#include "files/operations/FileOperationError.h"
#include "files/operations/FileOperationManager.h"
#include "files/seams/CloudTypes.h"
#include "platform/Dispatch.h"
#include "platform/NativeFileSystem.h"
#include "platform/Trash.h"

namespace korvale {

namespace nfs = NativeFileSystem;

namespace {

// What the undo of one run put back, told once all of it is back; and whether a redo of the run
// still owes the announcement of its next undo. Main thread only.
struct TrashRun {
  std::vector<Url> restored;
  bool announcementOwed = false;
};
using TrashRunPtr = std::shared_ptr<TrashRun>;

UndoManager::Action restoreStep(const Trash::Entry& entry, const QByteArray& path, const Url& url,
                                const TrashRunPtr& run, QPointer<UndoManager> undo,
                                QPointer<FileOperationManager> self);

// A group's actions are undone newest first: the announcement, registered before the first item's
// restore, comes after the last. Its redo runs first, and the first item trashed again registers
// it again before its own restore (a redo that trashes nothing leaves nothing to undo).
UndoManager::Action announceStep(const TrashRunPtr& run, QPointer<UndoManager> undo,
                                 QPointer<FileOperationManager> self) {
  return [run, undo, self] {
    if (run->restored.empty()) return;  // nothing came back: nothing to do again
    if (self) Q_EMIT self->itemsRestoredFromTrash(run->restored);
    run->restored.clear();
    if (undo) undo->registerUndo(self.data(), [run] { run->announcementOwed = true; });
  };
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Redoing a run moves each item its undo put back to the Trash again, as long as it is that item as
// it was put back: another one that took its name since, or the item changed since, is the user's
// newer work, not theirs to trash by a redo.
UndoManager::Action trashAgainStep(const QByteArray& path, const Url& url, const struct stat& putBack,
                                   const TrashRunPtr& run, QPointer<UndoManager> undo,
                                   QPointer<FileOperationManager> self) {
  return [path, url, putBack, run, undo, self] {
    const QString head = QStringLiteral("\u201C") + url.lastPathComponent() +
                         QStringLiteral("\u201D was not moved to the Trash again: ");
    struct stat now {};
    QString why;
    int error = 0;
    std::optional<Trash::Entry> entry;
    if (nfs::entryStat(path, &now) != 0)
      why = QStringLiteral("it is no longer in \u201C") + url.deletingLastPathComponent().path() +
            QStringLiteral("\u201D.");
    else if (now.st_dev != putBack.st_dev || now.st_ino != putBack.st_ino)
      why = QStringLiteral("another item of that name is there now.");
    else if (now.st_size != putBack.st_size || !sameTime(now.st_mtim, putBack.st_mtim) ||
             !sameTime(now.st_ctim, putBack.st_ctim))
      why = QStringLiteral("it was changed after it was put back.");
    else if (!(entry = Trash::moveToTrash(path, &error)))
      why = FileOperationError::reason(error, FileOperationError::Verb::trash) + u'.';
    if (!why.isEmpty()) {
      if (self) Q_EMIT self->undoStepRefused(head + why);
      return;
    }
    if (!undo) return;
    if (std::exchange(run->announcementOwed, false)) undo->registerUndo(self.data(), announceStep(run, undo, self));
    undo->registerUndo(self.data(), restoreStep(*entry, path, url, run, undo, self));
  };
}

UndoManager::Action restoreStep(const Trash::Entry& entry, const QByteArray& path, const Url& url,
                                const TrashRunPtr& run, QPointer<UndoManager> undo,
                                QPointer<FileOperationManager> self) {
  return [entry, path, url, run, undo, self] {
    // Failures are ignored: the item may have left the Trash meanwhile.
    if (Trash::restore(entry, path) != 0) return;
    run->restored.push_back(url);
    struct stat putBack {};
    if (undo && nfs::entryStat(path, &putBack) == 0)
      undo->registerUndo(self.data(), trashAgainStep(path, url, putBack, run, undo, self));
  };
}

}  // namespace

JobPtr FileTrasher::start(const std::vector<Url>& urls, UndoManager* undoManager, FileOperationManager* announcer) {
  JobPtr job = Job::create(QStringLiteral("Moving to Trash"), static_cast<qint64>(urls.size()));
  const OperationProgressPtr progress = job->progress();
  UndoManager::GroupHandle group;
  if (undoManager)
    group =
        undoManager->beginGroup(QStringLiteral("Delete ") + QString::number(urls.size()) + QStringLiteral(" Items"));
  QPointer<UndoManager> undo(undoManager);
  QPointer<FileOperationManager> self(announcer);
  // What an undo of this run put back, told once all of it is back: the pane selects it again,
  // so that the user sees what returned and the next command (a second Delete) acts on it.
  auto run = std::make_shared<TrashRun>();

  runInBackground([urls, job, progress, undo, group, self, run] {
    using FileOperationError::Verb;
    std::vector<Url> trashed;
    std::vector<Error> errors;
    const int n = static_cast<int>(urls.size());
    for (int index = 0; index < n; ++index) {
      if (progress->isCancelled()) break;
      const Url& url = urls[static_cast<size_t>(index)];
      const QString name = url.lastPathComponent();
      if (isCloudLocation(url)) {
        errors.push_back(FileOperationError::make(Verb::trash, name, FileOperationError::notLocal));
      } else {
        // A name that is not UTF-8 reached us as text with replacement characters: its bytes are
        // found again on the disk (and percent-encoded in the .trashinfo, as other file managers do).
        QByteArray path = nfs::encode(url.path());
        if (nfs::mayBeUndecodable(url.path())) path = nfs::recoverUndecodable(url.path()).value_or(path);
        int error = 0;
        if (const auto entry = Trash::moveToTrash(path, &error)) {
          trashed.push_back(Url::fromLocalFile(nfs::decode(entry->itemPath)));
          runOnMain([undo, group, self, entry = *entry, path, url, run, first = trashed.size() == 1] {
            if (!undo) return;
            if (first) undo->registerUndo(group, self.data(), announceStep(run, undo, self));
            undo->registerUndo(group, self.data(), restoreStep(entry, path, url, run, undo, self));
          });
        } else if (error == ENOENT && nfs::mayBeUndecodable(url.path())) {
          errors.push_back(FileOperationError::undecodable(Verb::trash, name));
        } else {
          errors.push_back(FileOperationError::make(Verb::trash, name, error));
        }
      }
      const int k = index + 1;
      const QString message =
          progress->isCancelled() ? QStringLiteral("Stopping...") : QStringLiteral("Trashing: ") + name;
      const double fraction = static_cast<double>(k) / static_cast<double>(n);
      progress->setCompletedUnitCount(k);
      job->setProgress(message, fraction);
    }
    runOnMain([undo, group, job, trashed = std::move(trashed), errors = std::move(errors)]() mutable {
      if (undo && group) undo->endGroup(group);
      JobResult result;
      result.processed = std::move(trashed);
      result.errors = std::move(errors);
      job->finish(std::move(result));
    });
  });
  return job;
}

}  // namespace korvale
