// The context menu's commands that hand the selection to the desktop or to the tools around the
// pane: opening, Open With, Send To, the terminal, tags, Quick Access, the Drop Stack, comparison,
// properties and checksums.
#include <QPointer>
#include <QStandardPaths>

#include "browser/DetailViewController.h"
#include "browser/FileCommands.h"
#include "files/model/FinderTags.h"
#include "files/model/QuickAccessStore.h"
#include "files/seams/CloudServices.h"
#include "files/seams/CloudTypes.h"
#include "platform/DesktopApplications.h"
#include "platform/Dispatch.h"
#include "platform/Settings.h"
#include "platform/UndoManager.h"
#include "platform/widgets/Workspace.h"
#include "ui/ApplicationChooser.h"
#include "ui/ItemInfoWindow.h"

namespace korvale {

void DetailViewController::openItem(const FileItemPtr& item) {
  if (!item) return;
  if (item->isDirectory) {
    navigateToFolder(item);
    pushHistory(item);
    return;
  }
  if (isCloudLocation(item->url)) {
    CloudServices* cloud = CloudServices::installed();
    if (!cloud) return;
    if (const std::optional<Url> cached = cloud->cachedFileURL(*item)) {
      // As a document only, like every file that comes from outside.
      Workspace::openFetchedFile(cached->toLocalFile(), window(), item->name);
      return;
    }
    // Downloaded first, with its progress in the status line, then opened.
    startCloudDownload(item, true);
    return;
  }
  // An archive is unpacked beside itself.
  if (extractIfArchive(item)) return;
  // The desktop's default application; when none opens files of this type the user is told so,
  // since xdg-open would start nothing without a word.
  Workspace::openFile(item->url.toQUrl(), window());
}

void DetailViewController::openWithDefaultApplication(const Url& url) {
  Workspace::openFile(url.toQUrl(), window());
}

void DetailViewController::openFile() {
  if (const FileItemPtr item = selectedItem()) openItem(item);
}

void DetailViewController::goToContainingFolder() {
  const FileItemPtr item = selectedItem();
  if (!item || !item->url.isLocalFile()) return;
  const FileItemPtr folder =
      FileItem::fromLocalURL(item->url.deletingLastPathComponent(), folderModel_->showsHiddenFiles());
  if (!folder || !folder->isDirectory) return;
  // Selected once the folder's listing is in, however long that takes.
  pendingSelectPath_ = item->url.path();
  pendingEdit_ = false;
  navigateToFolder(folder);
  pushHistory(folder);
}

FileItemPtr DetailViewController::selectedFolderOrShown() const {
  if (const FileItemPtr item = selectedItem()) return item->isDirectory ? item : nullptr;
  if (!selectedItems().empty()) return nullptr;
  return currentFolder_;
}

void DetailViewController::openInTerminal() {
  if (isSearching()) return;
  const FileItemPtr folder = selectedFolderOrShown();
  if (!folder || !folder->url.isLocalFile()) return;
  if (!Workspace::openTerminal(folder->url.toLocalFile(), Settings::value(Settings::terminalApplication)))
    showError(QStringLiteral("Korvale could not open a terminal in \u201C%1\u201D. Please make sure a terminal "
                             "application is installed.")
                  .arg(folder->name));
}

void DetailViewController::toggleTagOnSelection(const QString& tagName) {
  if (tagName.isEmpty()) return;
  // Each entry flips on its own: a mixed selection stays mixed.
  for (const FileItemPtr& entry : selectedItems()) {
    if (!entry->url.isLocalFile()) continue;
    if (hasFinderTag(tagName, entry->url))
      removeFinderTag(tagName, entry->url);
    else
      addFinderTag(tagName, entry->url);
  }
  view_->refreshTags();
}

void DetailViewController::clearTagsOnSelection() {
  // An entry whose tags cannot be written keeps them; the others are still cleared.
  for (const FileItemPtr& entry : selectedItems())
    if (entry->url.isLocalFile() && !finderTagNames(entry->url).isEmpty()) setFinderTagNames({}, entry->url);
  view_->refreshTags();
}

void DetailViewController::pinToQuickAccess() {
  const FileItemPtr item = selectedItem();
  if (!item || !item->isDirectory) return;
  const QString path = item->url.path();
  // A folder pinned already stays pinned, and Undo must not take it away: only a new pin is a step.
  if (!QuickAccessStore::shared().pin(path)) return;
  UndoManager* manager = undoManager();
  if (!manager || manager->isUndoing() || manager->isRedoing()) return;
  registerPinStep(path, QStringLiteral("Pin ") + item->name);
}

void DetailViewController::registerPinStep(const QString& path, const QString& actionName) {
  // Undo unpins and registers the redo, which pins again and registers this undo once more.
  UndoManager* manager = undoManager();
  if (!manager) return;
  QPointer<DetailViewController> self(this);
  manager->beginUndoGrouping();
  manager->registerUndo(this, [self, path, actionName] {
    if (!self) return;
    QuickAccessStore::shared().unpin(path);
    UndoManager* undo = self->undoManager();
    if (!undo) return;
    undo->registerUndo(self.data(), [self, path, actionName] {
      if (!self) return;
      QuickAccessStore::shared().pin(path);
      self->registerPinStep(path, actionName);
    });
    undo->setActionName(actionName);
  });
  manager->setActionName(actionName);
  manager->endUndoGrouping();
}

void DetailViewController::addToDropStack() {
  std::vector<Url> urls;
  for (const FileItemPtr& entry : selectedItems()) urls.push_back(entry->url);
  if (!urls.empty()) Q_EMIT addToDropStackRequested(urls);
}

void DetailViewController::compareWithRightPane() {
  const FileItemPtr folder = selectedFolderOrShown();
  if (folder) Q_EMIT compareWithRightPaneRequested(folder->url);
}

void DetailViewController::showProperties() {
  if (isSearching() || activeRemoteProvider_) return;
  FileItemPtr target = selectedItem();
  if (!target && selectedItems().empty()) target = currentFolder_;
  if (!target || !target->url.isLocalFile()) return;
  ItemInfoWindow::showFor(target->url.toLocalFile(), this);
}

void DetailViewController::showChecksum() {
  FileItemList files;
  CloudServices* cloud = CloudServices::installed();
  for (const FileItemPtr& entry : selectedItems()) {
    if (entry->isDirectory) continue;
    // A cloud file counts only when its downloaded copy is at hand.
    if (isCloudLocation(entry->url) && !(cloud && cloud->cachedFileURL(*entry))) continue;
    files.push_back(entry);
  }
  if (!files.empty()) Q_EMIT checksumRequested(files);
}

void DetailViewController::sendFileToLocation(const Url& volume) {
  if (volume.isEmpty()) return;
  std::vector<Url> urls;
  for (const FileItemPtr& entry : selectedItems()) urls.push_back(entry->url);
  if (urls.empty()) return;
  copyOrMoveURLs(urls, volume, false);
}

void DetailViewController::openFileWithApplication(const QString& desktopId) {
  // The selection is read again: it may have changed while the menu was open.
  const FileItemPtr item = selectedItem();
  if (!item || item->isDirectory || desktopId.isEmpty()) return;
  QString path = item->url.toLocalFile();
  if (!item->url.isLocalFile()) {
    CloudServices* cloud = CloudServices::installed();
    const std::optional<Url> cached = cloud ? cloud->cachedFileURL(*item) : std::nullopt;
    if (!cached) return;
    path = cached->toLocalFile();
  }
  for (const DesktopEntry& application : DesktopApplications::installed()) {
    if (application.id() != desktopId) continue;
    if (!Workspace::openFileWithApplication(path, application, Settings::value(Settings::terminalApplication)))
      showError(QStringLiteral("\u201C%1\u201D could not be opened with %2.").arg(item->name, application.name()));
    return;
  }
}

void DetailViewController::openFileWithOtherApplication() {
  const FileItemPtr item = selectedItem();
  if (!item || item->isDirectory || !item->url.isLocalFile()) return;
  const QString path = item->url.toLocalFile();
  ApplicationChooser chooser(DesktopApplications::installed(), item->name, window());
  if (chooser.exec() != QDialog::Accepted) return;
  const std::optional<DesktopEntry> application = chooser.chosenApplication();
  if (!application) return;
  if (!Workspace::openFileWithApplication(path, *application, Settings::value(Settings::terminalApplication)))
    showError(QStringLiteral("\u201C%1\u201D could not be opened with %2.").arg(item->name, application->name()));
}

}  // namespace korvale
