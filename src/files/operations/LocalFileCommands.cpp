#include "files/operations/LocalFileCommands.h"

#include <QFile>
#include <QFileInfo>

#include "files/operations/FileClipboard.h"
#include "files/operations/FileOperationManager.h"
#include "files/operations/LocalEntries.h"
#include "files/operations/PermanentDelete.h"
#include "files/seams/NotificationNames.h"
#include "platform/NativeFileSystem.h"
#include "platform/Trash.h"

namespace korvale {

LocalFileCommands::LocalFileCommands(QObject* parent) : QObject(parent) {}

// ---- Clipboard and paste

std::vector<Url> LocalFileCommands::writeClipboard(const std::vector<Url>& urls, bool cut) {
  std::vector<Url> local;
  for (const Url& url : urls)
    if (url.isLocalFile()) local.push_back(url);
  if (!local.empty()) FileClipboard::write(local, cut);
  return local;
}

std::vector<Url> LocalFileCommands::urlsOf(const FileItemList& items) {
  std::vector<Url> urls;
  for (const FileItemPtr& item : items)
    if (item) urls.push_back(item->url);
  return urls;
}

FileItemPtr LocalFileCommands::pasteDestination(const FileItemList& selection, const FileItemPtr& shownFolder) {
  if (selection.size() == 1 && selection.front() && selection.front()->isDirectory) return selection.front();
  return shownFolder;
}

JobPtr LocalFileCommands::paste(const Url& folder) {
  if (!folder.isLocalFile()) return nullptr;
  const FileClipboard::Contents contents = FileClipboard::read();
  // Cloud items are not the run's: the pane downloads them through the transfer queue.
  if (contents.urls.empty()) return nullptr;
  if (contents.cut) FileClipboard::write({}, false);
  return copyOrMove(contents.urls, folder, contents.cut);
}

// ---- Copy, move and Trash runs

JobPtr LocalFileCommands::copyOrMove(const std::vector<Url>& urls, const Url& folder, bool move) {
  if (urls.empty()) return nullptr;
  const JobPtr job = FileOperationManager::shared().startOperation(
      urls, folder, move ? FileOperationManager::OperationType::move : FileOperationManager::OperationType::copy,
      undoManager_);
  if (!job) return nullptr;
  QList<Url> changed{folder};
  if (move)
    for (const Url& source : urls) {
      const Url parent = source.deletingLastPathComponent();
      if (!changed.contains(parent)) changed.append(parent);
    }
  // Connected first: the views list the folders again before the caller hears of the end.
  connect(job.get(), &Job::finished, job.get(), [changed] {
    for (const Url& changedFolder : changed) Notifications::postFileSystemDidUpdate(changedFolder);
  });
  return job;
}

JobPtr LocalFileCommands::moveToTrash(const std::vector<Url>& urls) {
  if (urls.empty()) return nullptr;
  // The folder the items left: the first item's.
  const Url folder = urls.front().deletingLastPathComponent();
  const JobPtr job = FileOperationManager::shared().startTrash(urls, undoManager_);
  if (!job) return nullptr;
  connect(job.get(), &Job::finished, job.get(), [folder] { Notifications::postFileSystemDidUpdate(folder); });
  return job;
}

JobPtr LocalFileCommands::deletePermanently(const std::vector<Url>& urls) {
  if (urls.empty()) return nullptr;
  QList<Url> folders;
  for (const Url& url : urls)
    if (const Url parent = url.deletingLastPathComponent(); !folders.contains(parent)) folders.append(parent);
  const JobPtr job = PermanentDelete::start(urls);
  connect(job.get(), &Job::finished, job.get(), [folders] {
    for (const Url& folder : folders) Notifications::postFileSystemDidUpdate(folder);
  });
  return job;
}

JobPtr LocalFileCommands::restoreFromTrash(const std::vector<std::pair<Url, Url>>& itemsAndOrigins) {
  const JobPtr job = FileOperationManager::shared().startRestoreFromTrash(itemsAndOrigins, undoManager_);
  if (!job) return nullptr;
  QList<Url> folders;
  for (const auto& [item, origin] : itemsAndOrigins)
    for (const Url& folder : {item.deletingLastPathComponent(), origin.deletingLastPathComponent()})
      if (!folders.contains(folder)) folders.append(folder);
  connect(job.get(), &Job::finished, job.get(), [folders] {
    for (const Url& folder : folders) Notifications::postFileSystemDidUpdate(folder);
  });
  return job;
}

// ---- Undo of new entries, renames and shortcuts

void LocalFileCommands::registerCreationUndo(const Url& url, bool isFolder, const QString& actionName) {
  UndoManager* manager = undoManager_;
  if (!manager) return;
  QPointer<LocalFileCommands> self(this);
  manager->beginUndoGrouping();
  manager->registerUndo(this, [self, url, isFolder, actionName] {
    if (!self || !self->undoManager_) return;
    // To the Trash, never deleted: whatever the user put into it since stays recoverable.
    if (!Trash::moveToTrash(NativeFileSystem::encode(url.toLocalFile()))) return;
    // Registered while undoing: the redo of the creation.
    self->undoManager_->registerUndo(self, [self, url, isFolder, actionName] {
      if (!self || !self->undoManager_) return;
      if (LocalEntries::createEntry(url, isFolder)) return;
      self->registerCreationUndo(url, isFolder, actionName);
      Q_EMIT self->entriesChanged();
      Notifications::postFileSystemDidUpdate(url.deletingLastPathComponent());
    });
    self->undoManager_->setActionName(actionName);
    Q_EMIT self->entriesChanged();
    Notifications::postFileSystemDidUpdate(url.deletingLastPathComponent());
  });
  manager->setActionName(actionName);
  manager->endUndoGrouping();
}

std::optional<Error> LocalFileCommands::renameWithUndo(const Url& from, const Url& to, const QString& actionName,
                                                       const QString& reverseName) {
  if (auto error = LocalEntries::renameNoReplace(from, to)) return error;
  UndoManager* manager = undoManager_;
  if (!manager) return std::nullopt;
  const bool grouping = !manager->isUndoing() && !manager->isRedoing();
  if (grouping) manager->beginUndoGrouping();
  QPointer<LocalFileCommands> self(this);
  manager->registerUndo(this, [self, from, to, actionName, reverseName] {
    if (self && !self->renameWithUndo(to, from, reverseName, actionName)) {
      Q_EMIT self->entriesChanged();
      Notifications::postFileSystemDidUpdate(from.deletingLastPathComponent());
    }
  });
  manager->setActionName(actionName);
  if (grouping) manager->endUndoGrouping();
  return std::nullopt;
}

void LocalFileCommands::registerShortcutUndo(const Url& link) {
  UndoManager* manager = undoManager_;
  if (!manager || manager->isUndoing() || manager->isRedoing()) return;
  QPointer<LocalFileCommands> self(this);
  manager->beginUndoGrouping();
  manager->registerUndo(this, [self, link] {
    // Only the link itself goes; something else the user put under its name meanwhile stays.
    const QFileInfo info(link.toLocalFile());
    if (info.isSymLink()) QFile::remove(link.toLocalFile());
    if (!self) return;
    Q_EMIT self->entriesChanged();
    Notifications::postFileSystemDidUpdate(link.deletingLastPathComponent());
  });
  manager->setActionName(QStringLiteral("Create Shortcut"));
  manager->endUndoGrouping();
}

}  // namespace korvale

#include "moc_LocalFileCommands.cpp"
