#include "files/operations/BatchRenamer.h"

#include <QSet>
#include <cerrno>

#include "platform/Dispatch.h"
#include "platform/NativeFileSystem.h"

namespace korvale {

namespace nfs = NativeFileSystem;

namespace {

bool existsOnDisk(const Url& path) {
  return nfs::entryExists(nfs::encode(path.path()));
}

}  // namespace

bool BatchRenamer::isUsableName(const QString& newName) {
  return !newName.isEmpty() && !newName.contains(QLatin1Char('/')) && !newName.contains(QChar(0)) &&
         newName != QLatin1String(".") && newName != QLatin1String("..");
}

QString BatchRenamer::freeName(const Url& folder, const QString& wanted,
                               const std::function<bool(const Url&)>& isTaken) {
  const QString base = PathString::deletingExtension(wanted);
  const QString extension = PathString::extension(wanted);
  QString name = wanted;
  for (int counter = 2; isTaken(folder.appendingPathComponent(name)); ++counter) {
    name = base + QLatin1Char(' ') + QString::number(counter);
    if (!extension.isEmpty()) name += QLatin1Char('.') + extension;
  }
  return name;
}

std::vector<BatchRenamer::RenamePair> BatchRenamer::plannedNames(const std::vector<RenamePair>& pairs,
                                                                 const std::function<bool(const Url&)>& existsOnDisk) {
  // The folders as the run will meet them: what the renames before took and freed, over the disk.
  QSet<QString> taken;
  QSet<QString> freed;
  const auto isTaken = [&](const Url& path) {
    return taken.contains(path.path()) || (!freed.contains(path.path()) && existsOnDisk(path));
  };
  std::vector<RenamePair> planned;
  planned.reserve(pairs.size());
  for (const RenamePair& pair : pairs) {
    if (!pair.first || pair.second == pair.first->name || !isUsableName(pair.second)) {
      planned.push_back(pair);
      continue;
    }
    const Url folder = pair.first->url.deletingLastPathComponent();
    const QString name = freeName(folder, pair.second, isTaken);
    const QString placed = folder.appendingPathComponent(name).path();
    taken.insert(placed);
    freed.remove(placed);
    freed.insert(pair.first->url.path());
    taken.remove(pair.first->url.path());
    planned.emplace_back(pair.first, name);
  }
  return planned;
}

JobPtr BatchRenamer::start(const std::vector<RenamePair>& pairs, UndoManager* undoManager,
                           FileOperationManager* announcer) {
  const QString actionName = QStringLiteral("Rename ") + QString::number(pairs.size()) + QStringLiteral(" Items");
  UndoManager::GroupHandle group;
  if (undoManager) group = undoManager->beginGroup(actionName);

  std::vector<RenamePair> kept;
  for (const auto& pair : pairs)
    if (pair.first && pair.second != pair.first->name) kept.push_back(pair);
  JobPtr job = Job::create(QStringLiteral("Renaming"), static_cast<qint64>(kept.size()));
  // Each rename is one system call: nothing to stop halfway.
  job->setCancellable(false);
  if (kept.empty()) {
    if (undoManager) undoManager->endGroup(group);
    job->finish({});
    return job;
  }

  QPointer<UndoManager> undo(undoManager);
  QPointer<FileOperationManager> self(announcer);
  runInBackground([kept, undo, group, self, actionName, job] {
    std::vector<std::pair<Url, Url>> completed;
    std::vector<Error> failures;
    const int n = static_cast<int>(kept.size());
    for (int i = 1; i <= n; ++i) {
      const FileItemPtr& item = kept[static_cast<size_t>(i - 1)].first;
      const QString& newName = kept[static_cast<size_t>(i - 1)].second;
      const Url oldURL = item->url;
      const Url folder = oldURL.deletingLastPathComponent();
      const QByteArray oldPath = nfs::encode(oldURL.path());

      const bool usable = isUsableName(newName);
      const Url candidate = usable ? folder.appendingPathComponent(freeName(folder, newName, existsOnDisk)) : folder;
      // The rename never replaces an item that appeared meanwhile.
      const int error = usable ? nfs::renameNoReplace(oldPath, nfs::encode(candidate.path())) : EINVAL;
      if (error == 0)
        completed.emplace_back(oldURL, candidate);
      else
        failures.push_back(Error::make(FileOperationManager::batchRenameErrorDomain(), error, item->name));

      const QString message = QStringLiteral("Renaming ") + QString::number(i) + QStringLiteral(" of ") +
                              QString::number(n) + QChar(0x2026);
      const double fraction = static_cast<double>(i) / static_cast<double>(n);
      job->setProgress(message, fraction);
    }
    runOnMain([completed, failures, undo, group, self, actionName, job] {
      if (undo) {
        undo->registerUndo(group, self.data(), renameAction(completed, /*isRedo=*/false, undo, self, actionName));
        undo->endGroup(group);
      }
      if (self && !completed.empty()) Q_EMIT self->itemsRenamed(completed);
      JobResult result;
      for (const auto& renamed : completed) result.processed.push_back(renamed.second);
      result.errors = failures;
      job->finish(std::move(result));
    });
  });
  return job;
}

UndoManager::Action BatchRenamer::renameAction(std::vector<std::pair<Url, Url>> pairs, bool isRedo,
                                               QPointer<UndoManager> undoManager, QPointer<FileOperationManager> target,
                                               QString actionName) {
  return [pairs = std::move(pairs), isRedo, undoManager, target, actionName] {
    // Asked now, while the manager is undoing or redoing: where the follow-up action belongs.
    const UndoManager::Stack stack = undoManager ? undoManager->stackForRegistration() : UndoManager::Stack::Undo;
    runInBackground([pairs, isRedo, undoManager, target, actionName, stack] {
      std::vector<std::pair<Url, Url>> moved;
      // Undone last first: a later rename may have taken the name an earlier one left (a swap, a
      // chain), and that name is free again only once the later one is undone.
      const auto count = static_cast<std::ptrdiff_t>(pairs.size());
      for (std::ptrdiff_t step = 0; step < count; ++step) {
        const auto& [oldURL, newURL] = pairs[static_cast<size_t>(isRedo ? step : count - 1 - step)];
        // Failures are ignored: an item may have been moved or taken meanwhile.
        if (isRedo) {
          if (nfs::renameNoReplace(nfs::encode(oldURL.path()), nfs::encode(newURL.path())) == 0)
            moved.emplace_back(oldURL, newURL);
        } else if (nfs::renameNoReplace(nfs::encode(newURL.path()), nfs::encode(oldURL.path())) == 0) {
          moved.emplace_back(newURL, oldURL);
        }
      }
      runOnMain([pairs, isRedo, undoManager, target, actionName, stack, moved] {
        if (undoManager)
          undoManager->pushAction(stack, actionName, target.data(),
                                  renameAction(pairs, !isRedo, undoManager, target, actionName));
        // Also when nothing moved: whoever shows the folder lists it again either way.
        if (target) Q_EMIT target->itemsRenamed(moved);
      });
    });
  };
}

}  // namespace korvale
