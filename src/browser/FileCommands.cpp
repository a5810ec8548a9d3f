#include "browser/FileCommands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <variant>

#include "browser/PermanentDeleteQuestion.h"
#include "browser/ShortcutTargetDialog.h"
#include "files/model/TrashedItem.h"
#include "files/operations/FileClipboard.h"
#include "files/operations/FileOperationManager.h"
#include "files/operations/LocalEntries.h"
#include "files/operations/LocalFileCommands.h"
#include "files/seams/NotificationNames.h"
#include "navigation/SpecialFolderGuard.h"
#include "platform/NativeFileSystem.h"
#include "platform/Trash.h"
#include "platform/widgets/Alert.h"
#include "ui/ConflictQuestion.h"
#include "ui/WidgetText.h"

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

std::function<QString(const JobResult&)> failureOfCopyOrMove(bool move) {
  return [move](const JobResult& result) {
    return FileCommands::copyOrMoveFailureText(move, result.errors.front().message,
                                               static_cast<qsizetype>(result.errors.size()));
  };
}

}  // namespace

FileCommands::FileCommands(QWidget* dialogAnchor, QObject* parent)
    : QObject(parent), dialogAnchor_(dialogAnchor), local_(new LocalFileCommands(this)) {
  connect(local_, &LocalFileCommands::entriesChanged, this, &FileCommands::entriesChanged);
}

void FileCommands::setUndoManager(UndoManager* manager) {
  local_->setUndoManager(manager);
}

UndoManager* FileCommands::undoManager() const {
  return local_->undoManager();
}

QWidget* FileCommands::dialogWindow() const {
  return dialogAnchor_ ? dialogAnchor_->window() : nullptr;
}

// ---- Clipboard

void FileCommands::copy(const FileItemList& items) {
  LocalFileCommands::writeClipboard(LocalFileCommands::urlsOf(items), false);
}

std::vector<Url> FileCommands::cut(const FileItemList& items) {
  if (!confirmCommandOnSpecialFolders(items, QStringLiteral("move"), dialogWindow())) return {};
  return LocalFileCommands::writeClipboard(LocalFileCommands::urlsOf(items), true);
}

void FileCommands::paste(const FileItemList& selection, const FileItemPtr& shownFolder) {
  const FileItemPtr folder = LocalFileCommands::pasteDestination(selection, shownFolder);
  if (!isLocalFolder(folder)) return;
  const FileClipboard::Contents contents = FileClipboard::read();
  if (const JobPtr job = local_->paste(folder->url))
    runJob(job, contents.cut ? QStringLiteral("Moving...") : QStringLiteral("Copying..."),
           QStringLiteral("Processing %1 items...").arg(contents.urls.size() + contents.cloudUrls.size()),
           failureOfCopyOrMove(contents.cut));
}

// ---- Copy, move and Trash runs

QString FileCommands::copyOrMoveFailureText(bool move, const QString& firstFailure, qsizetype failures) {
  QString text =
      (move ? QStringLiteral("Failed to move some items: ") : QStringLiteral("Failed to copy some items: ")) +
      firstFailure;
  if (failures > 1)
    text += (move ? QStringLiteral("\n\u2026and %L1 more items were not moved.")
                  : QStringLiteral("\n\u2026and %L1 more items were not copied."))
                .arg(failures - 1);
  return text;
}

void FileCommands::copyOrMoveURLs(const std::vector<Url>& urls, const Url& destinationFolder, bool move) {
  if (const JobPtr job = local_->copyOrMove(urls, destinationFolder, move))
    runJob(job, move ? QStringLiteral("Moving...") : QStringLiteral("Copying..."),
           QStringLiteral("Processing %1 items...").arg(urls.size()), failureOfCopyOrMove(move));
}

void FileCommands::moveItemsToTrash(const std::vector<Url>& urls) {
  if (const JobPtr job = local_->moveToTrash(urls))
    runJob(job, QStringLiteral("Moving to Trash"), QStringLiteral("Preparing to delete %1 items...").arg(urls.size()),
           [](const JobResult&) { return QStringLiteral("Failed to trash some items."); });
}

void FileCommands::deleteItemsPermanently(const std::vector<Url>& urls) {
  if (const JobPtr job = local_->deletePermanently(urls))
    runJob(job, QStringLiteral("Deleting"), QStringLiteral("Preparing to delete %1 items...").arg(urls.size()),
           [](const JobResult& result) {
             return QStringLiteral("Failed to delete some items: ") + result.errors.front().message;
           });
}

void FileCommands::runJob(const JobPtr& job, const QString& title, const QString& message,
                          const std::function<QString(const JobResult&)>& failureText) {
  // The question waits for the user while the run's worker waits for the answer.
  connect(job.get(), &Job::conflict, this, &FileCommands::askConflict);
  Job* run = job.get();
  connect(run, &Job::finished, this, [this, run, failureText](const JobResult& result) {
    if (runJob_.get() == run) runJob_.reset();
    Q_EMIT runFinished(result.errors.empty() ? QString() : failureText(result));
    Q_EMIT operationFinished();
  });
  runJob_ = job;
  Q_EMIT runStarted(job, title, message);
}

void FileCommands::duplicate(const FileItemList& items) {
  std::vector<Url> sources;
  for (const FileItemPtr& item : items)
    if (item->url.isLocalFile()) sources.push_back(item->url);
  if (sources.empty()) return;
  const bool several = items.size() > 1;
  runJob(FileOperationManager::shared().startDuplicate(sources, undoManager()), QStringLiteral("Duplicating..."),
         QStringLiteral("Processing %1 items...").arg(sources.size()), [several](const JobResult& result) {
           return QStringLiteral("Could not duplicate %1: %2")
               .arg(several ? QStringLiteral("one or more items") : QStringLiteral("the item"),
                    result.errors.front().message);
         });
}

void FileCommands::askConflict(JobConflictReply* reply) {
  reply->answer(
      ConflictQuestion::ask(reply->name(), ConflictQuestion::Form::shownFolder, dialogWindow(), reply->items()));
}

void FileCommands::cancelRun() {
  if (runJob_) runJob_->cancel();
}

void FileCommands::moveToTrash(const FileItemList& items) {
  if (items.empty()) return;
  // Inside the Trash there is no Trash to move to: Delete there is the way to delete for good.
  const bool allInTrash = std::all_of(items.begin(), items.end(), [](const FileItemPtr& item) {
    return item && item->url.isLocalFile() && Trash::isInsideTrash(QFile::encodeName(item->url.path()));
  });
  if (allInTrash) return deletePermanently(items);
  if (!confirmCommandOnSpecialFolders(items, QStringLiteral("delete"), dialogWindow())) return;
  // It names what goes, as the questions that delete for good do.
  const QString question = items.size() == 1
                               ? QStringLiteral("Move \"%1\" to Trash?").arg(WidgetText::shownName(items.front()->name))
                               : QStringLiteral("Move %1 items to Trash?").arg(items.size());
  Alert alert(question, QStringLiteral("This action can be undone."),
              {QStringLiteral("Move to Trash"), QStringLiteral("Cancel")});
  if (alert.runModal(dialogWindow()) != 0) return;
  moveItemsToTrash(LocalFileCommands::urlsOf(items));
}

void FileCommands::deletePermanently(const FileItemList& items) {
  if (items.empty()) return;
  if (!confirmCommandOnSpecialFolders(items, QStringLiteral("delete"), dialogWindow())) return;
  QStringList names;
  for (const FileItemPtr& item : items) names << item->name;
  if (!PermanentDeleteQuestion::ask(
          PermanentDeleteQuestion::message(names),
          items.size() == 1 ? QStringLiteral("The item will be deleted immediately. This cannot be undone.")
                            : QStringLiteral("The items will be deleted immediately. This cannot be undone."),
          QStringLiteral("Delete Permanently"), dialogWindow()))
    return;
  deleteItemsPermanently(LocalFileCommands::urlsOf(items));
}

// ---- Restore and Empty Trash

void FileCommands::restoreFromTrash(const FileItemList& items) {
  std::vector<std::pair<Url, Url>> restorable;
  QStringList unknown;
  for (const FileItemPtr& item : items) {
    const TrashedItem* trashed = item ? TrashedItem::of(*item) : nullptr;
    if (trashed && !trashed->originalUrl.isEmpty())
      restorable.emplace_back(item->url, trashed->originalUrl);
    else if (item)
      unknown << QStringLiteral("\u201C%1\u201D").arg(item->name);
  }
  // Without its record nobody knows where an item came from: it stays, and the user is told.
  if (!unknown.isEmpty())
    Q_EMIT errorMessage(QStringLiteral("Korvale cannot tell where %1 came from: the Trash keeps no record of it. "
                                       "Drag it to a folder to take it out of the Trash.")
                            .arg(unknown.join(QStringLiteral(", "))));
  if (const JobPtr job = local_->restoreFromTrash(restorable))
    runJob(job, QStringLiteral("Restoring"), QStringLiteral("Restoring %1 items...").arg(restorable.size()),
           [](const JobResult& result) {
             return QStringLiteral("Failed to restore some items: ") + result.errors.front().message;
           });
}

void FileCommands::emptyTrash() {
  const QString trash = NativeFileSystem::decode(Trash::homeTrashPath());
  const QDir::Filters everything = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
  std::vector<Url> urls;
  for (const QString& name : QDir(trash + QStringLiteral("/files")).entryList(everything))
    urls.push_back(Url::fromLocalFile(trash + QStringLiteral("/files/") + name));
  if (urls.empty()) {
    Alert alert(QStringLiteral("The Trash is empty."), QString(), {QStringLiteral("OK")}, Alert::Style::Informational);
    alert.runModal(dialogWindow());
    return;
  }
  const QString message = urls.size() == 1
                              ? QStringLiteral("Permanently delete \"%1\" from the Trash?")
                                    .arg(WidgetText::shownName(urls.front().lastPathComponent()))
                              : QStringLiteral("Permanently delete the %1 items in the Trash?").arg(urls.size());
  if (!PermanentDeleteQuestion::ask(message,
                                    QStringLiteral("The Trash will be emptied immediately. This cannot be undone."),
                                    QStringLiteral("Empty Trash"), dialogWindow()))
    return;
  // Records whose items are gone already would only describe nothing; each item takes its own.
  for (const QString& name :
       QDir(trash + QStringLiteral("/info")).entryList({QStringLiteral("*.trashinfo")}, everything))
    if (!QFileInfo::exists(trash + QStringLiteral("/files/") + name.chopped(10)) &&
        !QFileInfo(trash + QStringLiteral("/files/") + name.chopped(10)).isSymLink())
      QFile::remove(trash + QStringLiteral("/info/") + name);
  deleteItemsPermanently(urls);
}

// ---- New folder and text document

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
  local_->registerCreationUndo(url, isFolder, actionName);
  Q_EMIT entryCreated(url, true);
  Notifications::postFileSystemDidUpdate(folder->url);
}

// ---- Rename

namespace {

// "Rename failed." and why: a rename never replaces another item, so the usual reason is a name
// already taken in the folder, which the user can mend by choosing another.
QString renameFailureText(const Error& error, const QString& newName) {
  const QString reason =
      error.code == EEXIST
          ? QStringLiteral("The name \u201C%1\u201D is already taken. Please choose a different name.").arg(newName)
          : error.message + QLatin1Char('.');
  return QStringLiteral("Rename failed.\n\n") + reason;
}

}  // namespace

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
          local_->renameWithUndo(item->url, target, QStringLiteral("Rename"), QStringLiteral("Rename ") + newName)) {
    Q_EMIT errorMessage(renameFailureText(*error, newName));
    return false;
  }
  Q_EMIT entryRenamed(target);
  Notifications::postFileSystemDidUpdate(target.deletingLastPathComponent());
  return true;
}

// ---- Shortcuts

void FileCommands::createLocalShortcut(const FileItemPtr& folder) {
  if (!isLocalFolder(folder)) return;
  ShortcutTargetDialog dialog(dialogWindow());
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
  local_->registerShortcutUndo(link);
  Q_EMIT entryCreated(link, true);
  Notifications::postFileSystemDidUpdate(folder->url);
}

}  // namespace korvale

#include "moc_FileCommands.cpp"
