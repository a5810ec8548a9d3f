// Moving local items to the Trash, with one undo that puts them all back.
#include "files/operations/FileOperationError.h"
#include "files/operations/FileOperationManager.h"
#include "files/operations/FileOperationManager_p.h"
#include "platform/Dispatch.h"
#include "platform/NativeFileSystem.h"
#include "platform/Trash.h"

namespace korvale {

namespace nfs = NativeFileSystem;

OperationProgressPtr FileOperationManager::trashItems(const std::vector<Url>& urls, UndoManager* undoManager,
                                                      ProgressHandler progressHandler, Completion completion) {
  auto progress = std::make_shared<OperationProgress>(static_cast<qint64>(urls.size()));
  progress_ = progress;
  UndoManager::GroupHandle group;
  if (undoManager)
    group =
        undoManager->beginGroup(QStringLiteral("Delete ") + QString::number(urls.size()) + QStringLiteral(" Items"));
  QPointer<UndoManager> undo(undoManager);
  QPointer<FileOperationManager> self(this);

  runInBackground([urls, progress, undo, group, self, progressHandler, completion] {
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
        const QByteArray path = nativePathOf(url);
        int error = 0;
        if (const auto entry = Trash::moveToTrash(path, &error)) {
          trashed.push_back(Url::fromLocalFile(nfs::decode(entry->itemPath)));
          runOnMain([undo, group, self, entry = *entry, path] {
            if (!undo) return;
            // Failures are ignored: the item may have left the Trash meanwhile.
            undo->registerUndo(group, self.data(), [entry, path] { Trash::restore(entry, path); });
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
      runOnMain([progress, progressHandler, message, fraction, k] {
        progress->setCompletedUnitCount(k);
        if (progressHandler) progressHandler(message, fraction);
      });
    }
    runOnMain([undo, group, completion, trashed = std::move(trashed), errors = std::move(errors)] {
      if (undo && group) undo->endGroup(group);
      if (completion) completion(trashed, errors);
    });
  });
  return progress;
}

}  // namespace korvale
