#include "files/operations/FileTrasher.h"

#include <QPointer>

#include "files/operations/FileOperationError.h"
#include "files/operations/FileOperationManager.h"
#include "files/seams/CloudTypes.h"
#include "platform/Dispatch.h"
#include "platform/NativeFileSystem.h"
#include "platform/Trash.h"

namespace korvale {

namespace nfs = NativeFileSystem;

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
  // Main thread only.
  auto restored = std::make_shared<std::vector<Url>>();

  runInBackground([urls, job, progress, undo, group, self, restored] {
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
          runOnMain([undo, group, self, entry = *entry, path, url, restored, first = trashed.size() == 1] {
            if (!undo) return;
            // A group's actions are undone newest first: the announcement, registered before the
            // first item's restore, comes after the last.
            if (first)
              undo->registerUndo(group, self.data(), [self, restored] {
                if (self && !restored->empty()) Q_EMIT self->itemsRestoredFromTrash(*restored);
                restored->clear();
              });
            // Failures are ignored: the item may have left the Trash meanwhile.
            undo->registerUndo(group, self.data(), [entry, path, url, restored] {
              if (Trash::restore(entry, path) == 0) restored->push_back(url);
            });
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
