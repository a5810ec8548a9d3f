#include "browser/FileCommands.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>
#include <cerrno>
#include <variant>

#include "files/operations/FileClipboard.h"
#include "files/operations/FileOperationManager.h"
#include "files/operations/LocalEntries.h"
#include "files/seams/NotificationNames.h"
#include "navigation/SpecialFolderGuard.h"
#include "platform/NativeFileSystem.h"
#include "platform/Trash.h"
#include "platform/UndoManager.h"
#include "platform/widgets/Alert.h"

namespace korvale {

namespace {

bool isLocalFolder(const FileItemPtr& folder) {
  return folder && folder->url.isLocalFile();
}

// The user's well-known folders (Desktop, Documents, ...) are asked about before they are renamed,
// trashed or cut; true means go on.
bool confirmCommandOnSpecialFolders(const FileItemList& items, const QString& verb, QWidget* window) {
  QList<Url> urls;
  for (const FileItemPtr& item : items)
    if (item) urls.append(item->url);
  return confirmSpecialFolderAction(urls, verb, window);
}

}  // namespace

FileCommands::FileCommands(QWidget* dialogAnchor, QObject* parent) : QObject(parent), dialogAnchor_(dialogAnchor) {}

QWidget* FileCommands::dialogWindow() const {
  return dialogAnchor_ ? dialogAnchor_->window() : nullptr;
}

// ---- Clipboard

std::vector<Url> FileCommands::writeClipboard(const FileItemList& items, bool cut) {
  std::vector<Url> urls;
  for (const FileItemPtr& item : items)
    if (item->url.isLocalFile()) urls.push_back(item->url);
  if (!urls.empty()) FileClipboard::write(urls, cut);
  return urls;
}

void FileCommands::copy(const FileItemList& items) {
  writeClipboard(items, false);
}

std::vector<Url> FileCommands::cut(const FileItemList& items) {
  if (!confirmCommandOnSpecialFolders(items, QStringLiteral("move"), dialogWindow())) return {};
  return writeClipboard(items, true);
}

void FileCommands::paste(const FileItemPtr& folder) {
  if (!isLocalFolder(folder)) return;
  const FileClipboard::Contents contents = FileClipboard::read();
  if (contents.urls.empty()) return;
  // A cut is moved once; the clipboard then holds nothing that could be moved again.
  if (contents.cut) FileClipboard::write({}, false);
  copyOrMoveURLs(contents.urls, folder->url, contents.cut);
}

// ---- Copy, move and Trash runs

void FileCommands::copyOrMoveURLs(const std::vector<Url>& urls, const Url& destinationFolder, bool move) {
  if (urls.empty()) return;
  const JobPtr job = FileOperationManager::shared().startOperation(
      urls, destinationFolder,
      move ? FileOperationManager::OperationType::move : FileOperationManager::OperationType::copy, undoManager_);
  // The question waits for the user while the run's worker waits for the answer.
  connect(job.get(), &Job::conflict, this, &FileCommands::askConflict);
  Job* run = job.get();
  connect(run, &Job::finished, this, [this, run, destinationFolder, move](const JobResult& result) {
    if (runJob_.get() == run) runJob_.reset();
    Q_EMIT runFinished(result.errors.empty() ? QString()
                                             : (move ? QStringLiteral("Failed to move some items: ")
                                                     : QStringLiteral("Failed to copy some items: ")) +
                                                   result.errors.front().message);
    Notifications::postFileSystemDidUpdate(destinationFolder);
    Q_EMIT operationFinished();
  });
  runJob_ = job;
  Q_EMIT runStarted(job, move ? QStringLiteral("Moving...") : QStringLiteral("Copying..."),
                    QStringLiteral("Processing %1 items...").arg(urls.size()));
}

void FileCommands::askConflict(JobConflictReply* reply) {
  using R = ConflictResolution;
  Alert alert(QStringLiteral("File already exists"),
              QStringLiteral("An item named \"%1\" already exists. Do you want to replace it?").arg(reply->name()),
              {QStringLiteral("Keep Both"), QStringLiteral("Skip"), QStringLiteral("Replace"),
               QStringLiteral("Cancel Operation")});
  alert.setIconSymbol(QStringLiteral("doc.on.doc.fill"));
  alert.setCheckBox(QStringLiteral("Apply to all"), false);
  switch (alert.runModal(dialogWindow())) {
    case 0:
      reply->answer({R::keepBoth, alert.isChecked()});
      break;
    case 2:
      reply->answer({R::replace, alert.isChecked()});
      break;
    case 3:
      reply->answer({R::cancelOperation, false});
      break;
    default:
      reply->answer({R::skip, alert.isChecked()});
      break;
  }
}

void FileCommands::moveItemsToTrash(const std::vector<Url>& urls) {
  if (urls.empty()) return;
  // The folder the items left: the first item's.
  const Url folder = urls.front().deletingLastPathComponent();
  const JobPtr job = FileOperationManager::shared().startTrash(urls, undoManager_);
  Job* run = job.get();
  connect(run, &Job::finished, this, [this, run, folder](const JobResult& result) {
    if (runJob_.get() == run) runJob_.reset();
    Q_EMIT runFinished(result.errors.empty() ? QString() : QStringLiteral("Failed to trash some items."));
    Notifications::postFileSystemDidUpdate(folder);
    Q_EMIT operationFinished();
  });
  runJob_ = job;
  Q_EMIT runStarted(job, QStringLiteral("Moving to Trash"),
                    QStringLiteral("Preparing to delete %1 items...").arg(urls.size()));
}

void FileCommands::cancelRun() {
  if (runJob_) runJob_->cancel();
}

void FileCommands::moveToTrash(const FileItemList& items) {
  if (items.empty()) return;
  if (!confirmCommandOnSpecialFolders(items, QStringLiteral("delete"), dialogWindow())) return;
  Alert alert(QStringLiteral("Move %1 item(s) to Trash?").arg(items.size()),
              QStringLiteral("This action can be undone."),
              {QStringLiteral("Move to Trash"), QStringLiteral("Cancel")});
  if (alert.runModal(dialogWindow()) != 0) return;
  std::vector<Url> urls;
  for (const FileItemPtr& item : items) urls.push_back(item->url);
  moveItemsToTrash(urls);
}

// ---- New folder and text document

void FileCommands::registerCreationUndo(const Url& url, bool isFolder, const QString& actionName) {
  UndoManager* manager = undoManager_;
  if (!manager) return;
  QPointer<FileCommands> self(this);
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

void FileCommands::newFolder(const FileItemPtr& folder) {
  createNewEntry(folder, QStringLiteral("Untitled Folder"), {}, true, QStringLiteral("Create Folder"));
}

void FileCommands::newTextFile(const FileItemPtr& folder) {
  createNewEntry(folder, QStringLiteral("New Text Document"), QStringLiteral("txt"), false,
                 QStringLiteral("Create Text File"));
}

void FileCommands::createNewEntry(const FileItemPtr& folder, const QString& base, const QString& extension,
                                  bool isFolder, const QString& actionName) {
  if (!isLocalFolder(folder)) return;
  const auto created = LocalEntries::createUniqueEntry(folder->url, base, extension, isFolder);
  if (const auto* error = std::get_if<Error>(&created)) {
    Q_EMIT errorMessage(isFolder ? QStringLiteral("Create folder failed: ") + error->message
                                 : QStringLiteral("Could not create text file."));
    return;
  }
  const Url url = std::get<Url>(created);
  registerCreationUndo(url, isFolder, actionName);
  Q_EMIT entryCreated(url, true);
  Notifications::postFileSystemDidUpdate(folder->url);
}

// ---- Rename

// Renames and registers the rename back (whose own undo renames forth again) under one name.
std::optional<Error> FileCommands::renameWithUndo(const Url& from, const Url& to, const QString& actionName,
                                                  const QString& reverseName) {
  if (auto error = LocalEntries::renameNoReplace(from, to)) return error;
  UndoManager* manager = undoManager_;
  if (!manager) return std::nullopt;
  const bool grouping = !manager->isUndoing() && !manager->isRedoing();
  if (grouping) manager->beginUndoGrouping();
  QPointer<FileCommands> self(this);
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

bool FileCommands::rename(const FileItemPtr& item, const QString& newName) {
  if (!item || !item->url.isLocalFile() || newName == item->name) return false;
  if (!LocalEntries::isValidName(newName)) {
    Q_EMIT errorMessage(QStringLiteral("Invalid name."));
    return false;
  }
  if (!confirmCommandOnSpecialFolders({item}, QStringLiteral("rename"), dialogWindow())) return false;
  const Url target = item->url.deletingLastPathComponent().appendingPathComponent(newName);
  // Undo reads "Undo Rename"; once undone, Redo names what it would rename to.
  if (const auto error =
          renameWithUndo(item->url, target, QStringLiteral("Rename"), QStringLiteral("Rename ") + newName)) {
    Q_EMIT errorMessage(QStringLiteral("Rename failed."));
    return false;
  }
  Q_EMIT entryRenamed(target);
  Notifications::postFileSystemDidUpdate(target.deletingLastPathComponent());
  return true;
}

// ---- Shortcuts

void FileCommands::createLocalShortcut(const FileItemPtr& folder) {
  if (!isLocalFolder(folder)) return;
  QFileDialog dialog(dialogWindow(), QStringLiteral("Choose Shortcut Target"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Create Shortcut"));
  dialog.setLabelText(QFileDialog::LookIn,
                      QStringLiteral("Select the file or folder you want to create a shortcut to:"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString target = dialog.selectedFiles().first();
  const QFileInfo info(target);
  if (!info.exists() && !info.isSymLink()) return;
  const auto made = LocalEntries::createSymbolicLink(folder->url, target);
  if (const auto* error = std::get_if<Error>(&made)) {
    Q_EMIT errorMessage(QStringLiteral("Create shortcut failed: ") + error->message);
    return;
  }
  const Url link = std::get<Url>(made);
  registerShortcutUndo(link);
  Q_EMIT entryCreated(link, true);
  Notifications::postFileSystemDidUpdate(folder->url);
}

void FileCommands::registerShortcutUndo(const Url& link) {
  UndoManager* manager = undoManager_;
  if (!manager || manager->isUndoing() || manager->isRedoing()) return;
  QPointer<FileCommands> self(this);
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

#include "moc_FileCommands.cpp"
