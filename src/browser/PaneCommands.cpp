#include "browser/PaneCommands.h"

#include <QAbstractItemView>
#include <algorithm>

#include "browser/ArchiveCommands.h"
#include "browser/CloudDownloads.h"
#include "browser/CloudFileCommands.h"
#include "browser/CutMarks.h"
#include "browser/DesktopCommands.h"
#include "browser/DetailViewController.h"
#include "browser/FileCommands.h"
#include "browser/FolderModel.h"
#include "browser/ServerCommands.h"
#include "browser/ServerTransfers.h"
#include "files/operations/LocalFileCommands.h"
#include "files/seams/CloudServices.h"
#include "files/seams/CloudTypes.h"
#include "platform/UndoManager.h"
#include "platform/widgets/Workspace.h"

namespace korvale {

PaneCommands::PaneCommands(DetailViewController& pane, const Parts& parts, QObject* parent)
    : QObject(parent), pane_(pane), parts_(parts) {
  // A move back between volumes ends long after its undo returned; its failure is told once, in the
  // window whose undo it was, by the pane the user works in there.
  connect(&FileOperationManager::shared(), &FileOperationManager::undoStepFailed, this,
          [this](UndoManager* undoManager, const QString& why) {
            if (undoManager && undoManager == pane_.undoManager() && pane_.isActive() && pane_.isVisible())
              pane_.showError(why);
          });
}

void PaneCommands::reloadFolder() {
  pane_.reloadFolder();
}

const QSet<QString>& PaneCommands::itemsPendingCut() const {
  return parts_.cutMarks->paths();
}

void PaneCommands::cut() {
  if (pane_.activeRemoteProvider()) return parts_.serverTransfers->copyToClipboard(true);
  const std::vector<Url> urls = parts_.files->cut(pane_.selectedItems());
  // Declined, or nothing local selected: an earlier pending cut stays as it was.
  if (urls.empty()) return;
  parts_.cutMarks->mark(urls);
}

void PaneCommands::copy() {
  // A copy ends this pane's cut even with nothing selected: the clipboard no longer moves anything.
  clearPendingCut();
  if (pane_.activeRemoteProvider()) return parts_.serverTransfers->copyToClipboard(false);
  const FileItemList items = pane_.selectedItems();
  // Cloud entries are remembered for a paste into a cloud folder; files alone are the local commands'.
  if (!parts_.cloud->copy(items)) parts_.files->copy(items);
}

void PaneCommands::paste() {
  if (pane_.activeRemoteProvider()) return parts_.serverTransfers->paste();
  const FileItemList selection = pane_.selectedItems();
  const FileItemPtr destination = LocalFileCommands::pasteDestination(selection, pane_.currentFolder());
  if (destination && isCloudLocation(destination->url)) {
    if (!pane_.isSearching()) parts_.cloud->paste(destination->url);
    return;
  }
  // Server entries and cloud items come down through their queues; files of the disk beside them
  // are copied.
  if (destination && !pane_.isSearching()) {
    parts_.serverTransfers->pasteDownloads(destination->url);
    parts_.cloud->pasteDownloads(destination->url);
  }
  parts_.files->paste(selection, pane_.currentFolder());
}

void PaneCommands::clearPendingCut() {
  parts_.cutMarks->clear();
}

void PaneCommands::compressSelectedItems() {
  parts_.archives->compress(pane_.selectedItems(), pane_.isSearching() ? nullptr : pane_.currentFolder(),
                            ArchiveManager::Format::zip());
}

void PaneCommands::compressAsTar() {
  parts_.archives->compress(pane_.selectedItems(), pane_.isSearching() ? nullptr : pane_.currentFolder(),
                            ArchiveManager::Format::tar());
}

void PaneCommands::compressAsTarGz() {
  parts_.archives->compress(pane_.selectedItems(), pane_.isSearching() ? nullptr : pane_.currentFolder(),
                            ArchiveManager::Format::tarGz());
}

void PaneCommands::compressAsZipWithPassword() {
  parts_.archives->compressWithPassword(pane_.selectedItems(), pane_.isSearching() ? nullptr : pane_.currentFolder());
}

void PaneCommands::duplicateSelectedItems() {
  if (pane_.activeRemoteProvider()) return parts_.server->duplicate();
  if (pane_.isSearching()) return;
  parts_.files->duplicate(pane_.selectedItems());
}

void PaneCommands::restoreFromTrash() {
  parts_.files->restoreFromTrash(pane_.selectedItems());
}

void PaneCommands::emptyTrash() {
  parts_.files->emptyTrash();
}

void PaneCommands::openItem(const FileItemPtr& item) {
  if (!item) return;
  if (item->isDirectory) {
    pane_.navigateTo(item, true);
    return;
  }
  if (pane_.activeRemoteProvider()) {
    parts_.server->openFile(item);
    return;
  }
  if (isCloudLocation(item->url)) {
    CloudServices* cloud = CloudServices::installed();
    if (!cloud) return;
    if (const std::optional<Url> cached = cloud->cachedFileURL(*item)) {
      // As a document only, like every file that comes from outside.
      Workspace::openFetchedFile(cached->toLocalFile(), pane_.window(), item->name);
      return;
    }
    // Downloaded first, with its progress in the status line, then opened.
    parts_.downloads->downloadAndOpen(item);
    return;
  }
  // An archive is unpacked beside itself; not in the Trash, whose entries all come with a record of
  // where they were deleted from. There it opens as any other file.
  if (!pane_.folderModel()->isShowingTrash() && parts_.archives->extractIfArchive(item, pane_.currentFolder())) return;
  // The desktop's default application; when none opens files of this type the user is told so,
  // since xdg-open would start nothing without a word.
  Workspace::openFile(item->url.toQUrl(), pane_.window());
}

void PaneCommands::openFile() {
  if (const FileItemPtr item = pane_.selectedItem()) openItem(item);
}

void PaneCommands::goToContainingFolder() {
  // Selected once the folder's listing is in, however long that takes.
  if (const FileItemPtr item = pane_.selectedItem(); item && item->url.isLocalFile()) pane_.revealItem(item->url);
}

FileItemPtr PaneCommands::selectedFolderOrShown() const {
  if (const FileItemPtr item = pane_.selectedItem()) return item->isDirectory ? item : nullptr;
  if (!pane_.selectedItems().empty()) return nullptr;
  return pane_.currentFolder();
}

void PaneCommands::addToDropStack() {
  std::vector<Url> urls;
  for (const FileItemPtr& entry : pane_.selectedItems()) urls.push_back(entry->url);
  if (!urls.empty()) Q_EMIT addToDropStackRequested(urls);
}

void PaneCommands::compareWithRightPane() {
  // The comparison reads folders of the disk (the menu says why it offers no other).
  const FileItemPtr folder = selectedFolderOrShown();
  if (folder && folder->url.isLocalFile()) Q_EMIT compareWithRightPaneRequested(folder->url);
}

void PaneCommands::sendFileToLocation(const Url& volume) {
  if (volume.isEmpty()) return;
  std::vector<Url> urls;
  for (const FileItemPtr& entry : pane_.selectedItems()) urls.push_back(entry->url);
  if (urls.empty()) return;
  copyOrMoveURLs(urls, volume, false);
}

void PaneCommands::openInTerminal() {
  if (pane_.isSearching()) return;
  parts_.desktop->openInTerminal(selectedFolderOrShown());
}

void PaneCommands::toggleTagOnSelection(const QString& tagName) {
  if (!tagName.isEmpty()) parts_.desktop->toggleTag(pane_.selectedItems(), tagName);
}

void PaneCommands::clearTagsOnSelection() {
  parts_.desktop->clearTags(pane_.selectedItems());
}

void PaneCommands::pinToQuickAccess() {
  parts_.desktop->pinToQuickAccess(pane_.selectedItem());
}

void PaneCommands::showProperties() {
  if (pane_.isSearching() || pane_.activeRemoteProvider()) return;
  FileItemPtr target = pane_.selectedItem();
  if (!target && pane_.selectedItems().empty()) target = pane_.currentFolder();
  parts_.desktop->showProperties(target);
}

void PaneCommands::showChecksum() {
  const FileItemList files = DesktopCommands::checksummable(pane_.selectedItems());
  if (!files.empty()) Q_EMIT checksumRequested(files);
}

void PaneCommands::openFileWithApplication(const QString& desktopId) {
  // The selection is read again: it may have changed while the menu was open.
  parts_.desktop->openWithApplication(pane_.selectedItem(), desktopId);
}

void PaneCommands::openFileWithOtherApplication() {
  parts_.desktop->openWithOtherApplication(pane_.selectedItem());
}

void PaneCommands::downloadSelectedCloudFiles() {
  parts_.downloads->download(pane_.selectedItems());
}

void PaneCommands::newFolder() {
  if (pane_.activeRemoteProvider()) return parts_.server->promptNewFolder();
  if (pane_.currentFolder() && isCloudLocation(pane_.currentFolder()->url)) {
    if (!pane_.isSearching()) parts_.cloud->newFolder(pane_.currentFolder());
    return;
  }
  parts_.files->newFolder(pane_.currentFolder());
}

void PaneCommands::newTextFile() {
  if (pane_.activeRemoteProvider()) return;
  parts_.files->newTextFile(pane_.currentFolder());
}

void PaneCommands::rename() {
  const FileItemList items = pane_.selectedItems();
  if (pane_.activeRemoteProvider()) {
    if (items.size() == 1) parts_.server->promptRename(items.front());
    return;
  }
  if (items.size() == 1)
    pane_.view()->editName(items.front());
  else if (items.size() > 1)
    Q_EMIT batchRenameRequested(items);
}

bool PaneCommands::renameItem(const FileItemPtr& item, const QString& newName) {
  if (item && isCloudLocation(item->url)) return parts_.cloud->rename(item, newName, pane_.currentFolder());
  return parts_.files->rename(item, newName);
}

void PaneCommands::moveToTrash() {
  // A server has no Trash: its entries are deleted for good, after the question.
  if (pane_.activeRemoteProvider()) return parts_.server->deleteSelected();
  const FileItemList items = pane_.selectedItems();
  // A drive has no Trash: with a cloud item in the selection the question is about deleting for good.
  if (std::any_of(items.begin(), items.end(), [](const FileItemPtr& item) { return isCloudLocation(item->url); }))
    return parts_.cloud->deleteItems(items, pane_.currentFolder());
  parts_.files->moveToTrash(items);
}

void PaneCommands::deletePermanently() {
  const FileItemList items = pane_.selectedItems();
  // A drive deletes for good anyway, after its own question.
  if (std::any_of(items.begin(), items.end(), [](const FileItemPtr& item) { return isCloudLocation(item->url); }))
    return parts_.cloud->deleteItems(items, pane_.currentFolder());
  parts_.files->deletePermanently(items);
}

void PaneCommands::moveItemsToTrash(const std::vector<Url>& urls) {
  parts_.files->moveItemsToTrash(urls);
}

void PaneCommands::copyOrMoveURLs(const std::vector<Url>& urls, const Url& destinationFolder, bool move) {
  parts_.files->copyOrMoveURLs(urls, destinationFolder, move);
}

void PaneCommands::selectAll() {
  pane_.view()->selectAll();
}

void PaneCommands::undo() {
  if (UndoManager* manager = pane_.undoManager(); manager && manager->canUndo())
    tellRefusedSteps([manager] { manager->undo(); });
}

void PaneCommands::redo() {
  if (UndoManager* manager = pane_.undoManager(); manager && manager->canRedo())
    tellRefusedSteps([manager] { manager->redo(); });
}

void PaneCommands::tellRefusedSteps(const std::function<void()>& undoOrRedo) {
  // Heard only while this pane's undo or redo runs, so that one refusal is told once, in this window.
  QStringList refused;
  const QMetaObject::Connection heard = connect(&FileOperationManager::shared(), &FileOperationManager::undoStepRefused,
                                                this, [&refused](const QString& why) { refused << why; });
  undoOrRedo();
  disconnect(heard);
  if (refused.isEmpty()) return;
  QString text = refused.mid(0, 5).join(u'\n');
  if (refused.size() > 5) text += QStringLiteral("\n\u2026and %1 more.").arg(refused.size() - 5);
  pane_.showError(text);
}

void PaneCommands::createLocalShortcut() {
  // On a server a shortcut is a symbolic link there, to the selected entry.
  if (pane_.activeRemoteProvider()) return parts_.server->createSymlink();
  parts_.files->createLocalShortcut(pane_.currentFolder());
}

void PaneCommands::setSortKey(FolderModel::SortKey key) {
  pane_.folderModel()->setSortKey(key);
}

void PaneCommands::setViewMode(DetailView::ViewMode mode) {
  pane_.view()->setViewMode(mode);
}

void PaneCommands::performBatchRename(const std::vector<FileOperationManager::RenamePair>& renames) {
  std::vector<FileOperationManager::RenamePair> kept;
  for (const auto& pair : renames)
    if (pair.first && pair.second != pair.first->name) kept.push_back(pair);
  const JobPtr job = FileOperationManager::shared().batchRename(kept, pane_.undoManager());
  connect(job.get(), &Job::finished, &pane_, &DetailViewController::reloadFolder);
  pane_.trackJob(job, QStringLiteral("Renaming Files"), QStringLiteral("Renaming %1 item(s)\u2026").arg(kept.size()),
                 [](const JobResult& result) {
                   const QStringList failed = FileOperationManager::failedRenameNames(result);
                   QString text = QStringLiteral("Failed to rename %1 item(s):\n").arg(failed.size()) +
                                  failed.mid(0, 5).join(u'\n');
                   if (failed.size() > 5) text += QStringLiteral("\n\u2026and %1 more.").arg(failed.size() - 5);
                   return text;
                 });
}

}  // namespace korvale

#include "moc_PaneCommands.cpp"
