// Cut, copy and paste on the sidebar's rows, dragging rows out, dropping files onto folder rows and
// reordering Quick Access by drag.
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QStorageInfo>
#include <algorithm>

#include "files/model/QuickAccessStore.h"
#include "files/operations/FileClipboard.h"
#include "files/operations/LocalFileCommands.h"
#include "files/seams/CloudTypes.h"
#include "navigation/SidebarModel.h"
#include "navigation/SidebarViewController.h"
#include "navigation/SpecialFolderGuard.h"
#include "platform/VolumeMonitor.h"
#include "platform/widgets/Alert.h"
#include "ui/ConflictQuestion.h"
#include "ui/JobProgressSheet.h"
#include "ui/JobTracker.h"

namespace korvale {

namespace {

using RowKind = SidebarModel::RowKind;

std::vector<Url> localUrlsOf(const QMimeData* data) {
  std::vector<Url> urls;
  if (!data || !data->hasUrls()) return urls;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) urls.push_back(Url::fromLocalFile(url.toLocalFile()));
  return urls;
}

// Folders the local copy engine can write into: not Trash or Recents (which are views of other
// places), not a saved server (reached through its own provider).
bool acceptsFiles(const FileItem& item) {
  if (!item.isDirectory) return false;
  const RowKind kind = SidebarModel::kindOf(item);
  return kind != RowKind::trash && kind != RowKind::recents && kind != RowKind::connection && kind != RowKind::header &&
         kind != RowKind::divider;
}

}  // namespace

QString SidebarViewController::reorderType() {
  return QStringLiteral("com.Korvale.sidebar.reorder");
}

bool SidebarViewController::isSafeToModify(const FileItem& item) {
  const RowKind kind = SidebarModel::kindOf(item);
  if (kind != RowKind::place) {
    // Recents, headers, dividers and spacers are not files; the Trash folder and a server's
    // address are not something to move or copy as a whole.
    return false;
  }
  if (isCloudLocation(item.url)) {
    // The top of a cloud drive ("root", or "root|<name>" for its sidebar row) stays where it is,
    // and so does the folder of Google's shared drives, which is no folder of the drive.
    const StorageType storage = StorageType::fromUrl(item.url);
    return !(storage.isCloud() &&
             (storage.remoteID == QLatin1String("root") || storage.remoteID == QLatin1String(kGoogleSharedDrivesID)));
  }
  if (!item.url.isLocalFile()) return false;
  const QString path = item.url.path();
  if (path == QLatin1String("/")) return false;
  if (VolumeMonitor::shared().isVolume(path)) return false;
  const QStorageInfo storage(path);
  if (storage.isValid() && QDir::cleanPath(storage.rootPath()) == QDir::cleanPath(path)) return false;
  const QString canonical = QFileInfo(path).canonicalFilePath();
  const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
  if (!canonical.isEmpty() && canonical == home) return false;
  return true;
}

void SidebarViewController::setUndoManager(UndoManager* undoManager) {
  fileCommands_->setUndoManager(undoManager);
}

void SidebarViewController::cut() {
  const FileItemList selection = menuItems();
  if (selection.empty() ||
      !std::all_of(selection.begin(), selection.end(), [](const FileItemPtr& item) { return isSafeToModify(*item); }))
    return;
  const std::vector<Url> urls = LocalFileCommands::urlsOf(selection);
  // A cut is a move to come: the user's well-known folders are asked about first.
  if (!confirmSpecialFolderAction(QList<Url>(urls.begin(), urls.end()), QStringLiteral("move"), this)) return;
  LocalFileCommands::writeClipboard(urls, true);
}

void SidebarViewController::copy() {
  const FileItemList selection = menuItems();
  if (selection.empty() ||
      !std::all_of(selection.begin(), selection.end(), [](const FileItemPtr& item) { return isSafeToModify(*item); }))
    return;
  LocalFileCommands::writeClipboard(LocalFileCommands::urlsOf(selection), false);
}

void SidebarViewController::paste() {
  const FileItemPtr destination = menuItem();
  if (!destination || !acceptsFiles(*destination)) return;
  const FileClipboard::Contents contents = FileClipboard::read();
  watchFileRun(fileCommands_->paste(destination->url), destination, contents.cut, contents.urls.size());
}

void SidebarViewController::watchFileRun(const JobPtr& job, const FileItemPtr& destination, bool move, size_t count) {
  if (!job) return;
  ConflictQuestion::answerConflicts(job, ConflictQuestion::Form::folderRow, this);
  connect(job.get(), &Job::finished, this, [this, destination] {
    // Show the destination row open with its new subfolders.
    const QModelIndex index = model_->indexOfItem(destination.get());
    if (!index.isValid()) return;
    model_->dropChildren(index);
    outlineView_->expand(index);
    model_->fetchMore(index);
  });
  JobTracker::track(job, move ? QStringLiteral("Moving...") : QStringLiteral("Copying..."),
                    QStringLiteral("Processing ") + QString::number(count) + QStringLiteral(" items..."), window(),
                    [move](const JobResult& result) {
                      QStringList lines;
                      for (const Error& error : result.errors) lines << error.message;
                      return QStringLiteral("Could not ") + (move ? QStringLiteral("move") : QStringLiteral("copy")) +
                             QStringLiteral(" some items:\n") + lines.join(QLatin1Char('\n'));
                    });
}

void SidebarViewController::showErrorAlert(const QString& message) {
  Alert alert(QStringLiteral("Error"), message, {QStringLiteral("OK")}, Alert::Style::Warning);
  alert.runModal(this);
}

// ---- Drag and drop ----

QMimeData* SidebarViewController::outlineWriteItems(const QModelIndexList& indexes) {
  FileItemList dragged;
  for (const QModelIndex& index : indexes)
    if (FileItemPtr item = model_->itemAt(index)) dragged.push_back(item);
  if (dragged.empty()) return nullptr;
  if (dragged.size() == 1 && quickAccessPaths_.contains(dragged.front()->url.path())) {
    // Reordering Quick Access: only the sidebar understands this, so a drop anywhere else does nothing.
    auto* mime = new QMimeData;
    mime->setData(reorderType(), dragged.front()->url.path().toUtf8());
    return mime;
  }
  if (!std::all_of(dragged.begin(), dragged.end(), [](const FileItemPtr& item) { return isSafeToModify(*item); }))
    return nullptr;
  const std::vector<Url> urls = LocalFileCommands::urlsOf(dragged);
  // A drag out of the sidebar moves its folders: the user's well-known folders are asked about first.
  if (!confirmSpecialFolderAction(QList<Url>(urls.begin(), urls.end()), QStringLiteral("move"), this)) return nullptr;
  auto* mime = new QMimeData;
  QList<QUrl> list;
  for (const Url& url : urls) list << (url.isLocalFile() ? QUrl::fromLocalFile(url.path()) : QUrl(url.toString()));
  mime->setData(FileClipboard::cutMarkerType, QByteArray());
  mime->setUrls(list);
  return mime;
}

bool SidebarViewController::outlineValidateDrop(const QMimeData* mime, OutlineDropTarget& target) {
  if (!mime) return false;
  const FileItemPtr item = model_->itemAt(target.item);
  if (!mime->hasFormat(reorderType())) {
    // Files land on a folder row, never between rows.
    if (target.childIndex != -1 || !item || !acceptsFiles(*item)) return false;
    return !localUrlsOf(mime).empty();
  }
  const FileItemList& roots = items();
  if (item && quickAccessPaths_.contains(item->url.path())) {
    // Dropping onto a Quick Access row puts the folder before it.
    for (size_t row = 0; row < roots.size(); ++row) {
      if (roots[row] != item) continue;
      target.item = QPersistentModelIndex();
      target.childIndex = static_cast<int>(row);
      return true;
    }
  }
  if (target.childIndex == -1 || item) return false;
  int low = -1;
  int high = -1;
  for (size_t row = 0; row < roots.size(); ++row) {
    if (!quickAccessPaths_.contains(roots[row]->url.path())) continue;
    if (low < 0) low = static_cast<int>(row);
    high = static_cast<int>(row);
  }
  return low >= 0 && target.childIndex >= low && target.childIndex <= high + 1;
}

bool SidebarViewController::outlineAcceptDrop(const QMimeData* mime, const OutlineDropTarget& target) {
  if (!mime) return false;
  if (!mime->hasFormat(reorderType())) {
    const FileItemPtr item = model_->itemAt(target.item);
    const std::vector<Url> urls = localUrlsOf(mime);
    if (!item || !acceptsFiles(*item) || urls.empty()) return false;
    // A drop always moves, whatever the modifier keys say.
    watchFileRun(fileCommands_->copyOrMove(urls, item->url, true), item, true, urls.size());
    return true;
  }
  const QString path = QString::fromUtf8(mime->data(reorderType()));
  QStringList list = QuickAccessStore::shared().paths();
  const qsizetype from = list.indexOf(path);
  // The list changed while the row was dragged.
  if (from < 0) return false;
  const FileItemList& roots = items();
  const int childIndex = target.childIndex;
  qsizetype destination = list.size();
  bool found = false;
  if (childIndex >= 0 && childIndex < static_cast<int>(roots.size())) {
    for (size_t row = static_cast<size_t>(childIndex); row < roots.size(); ++row) {
      const qsizetype at = list.indexOf(roots[row]->url.path());
      if (at < 0) continue;
      destination = at;
      found = true;
      break;
    }
  }
  if (!found && !list.isEmpty()) {
    for (size_t row = 0; row < roots.size(); ++row) {
      if (roots[row]->url.path() != list.first()) continue;
      destination = static_cast<int>(row) < childIndex ? list.size() : 0;
      break;
    }
  }
  if (from < destination) --destination;
  list.removeAt(from);
  list.insert(std::clamp<qsizetype>(destination, 0, list.size()), path);
  QuickAccessStore::shared().setPaths(list);
  return true;
}

}  // namespace korvale
