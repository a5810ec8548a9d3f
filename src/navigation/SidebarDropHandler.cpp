#include "navigation/SidebarDropHandler.h"

#include <QMimeData>
#include <algorithm>

#include "files/model/QuickAccessStore.h"
#include "files/operations/FileClipboard.h"
#include "files/operations/LocalFileCommands.h"
#include "navigation/SidebarCommands.h"
#include "navigation/SidebarModel.h"
#include "navigation/SidebarViewController.h"
#include "navigation/SpecialFolderGuard.h"

namespace korvale {

namespace {

std::vector<Url> localUrlsOf(const QMimeData* data) {
  std::vector<Url> urls;
  if (!data || !data->hasUrls()) return urls;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) urls.push_back(Url::fromLocalFile(url.toLocalFile()));
  return urls;
}

}  // namespace

SidebarDropHandler::SidebarDropHandler(SidebarViewController& sidebar, SidebarCommands& commands)
    : sidebar_(sidebar), commands_(commands) {}

QString SidebarDropHandler::reorderType() {
  return QStringLiteral("com.Korvale.sidebar.reorder");
}

QMimeData* SidebarDropHandler::outlineWriteItems(const QModelIndexList& indexes) {
  FileItemList dragged;
  for (const QModelIndex& index : indexes)
    if (FileItemPtr item = sidebar_.model()->itemAt(index)) dragged.push_back(item);
  if (dragged.empty()) return nullptr;
  if (dragged.size() == 1 && sidebar_.quickAccessPaths().contains(dragged.front()->url.path())) {
    // Reordering Quick Access: only the sidebar understands this, so a drop anywhere else does nothing.
    auto* mime = new QMimeData;
    mime->setData(reorderType(), dragged.front()->url.path().toUtf8());
    return mime;
  }
  if (!std::all_of(dragged.begin(), dragged.end(),
                   [](const FileItemPtr& item) { return SidebarCommands::isSafeToModify(*item); }))
    return nullptr;
  const std::vector<Url> urls = LocalFileCommands::urlsOf(dragged);
  // A drag out of the sidebar moves its folders: the user's well-known folders are asked about first.
  if (!confirmSpecialFolderAction(QList<Url>(urls.begin(), urls.end()), QStringLiteral("move"), &sidebar_))
    return nullptr;
  auto* mime = new QMimeData;
  QList<QUrl> list;
  for (const Url& url : urls) list << (url.isLocalFile() ? QUrl::fromLocalFile(url.path()) : QUrl(url.toString()));
  mime->setData(FileClipboard::cutMarkerType, QByteArray());
  mime->setUrls(list);
  return mime;
}

bool SidebarDropHandler::outlineValidateDrop(const QMimeData* mime, OutlineDropTarget& target) {
  if (!mime) return false;
  const FileItemPtr item = sidebar_.model()->itemAt(target.item);
  if (!mime->hasFormat(reorderType())) {
    // Files land on a folder row, never between rows.
    if (target.childIndex != -1 || !item || !SidebarCommands::acceptsFiles(*item)) return false;
    return !localUrlsOf(mime).empty();
  }
  const FileItemList& roots = sidebar_.items();
  if (item && sidebar_.quickAccessPaths().contains(item->url.path())) {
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
    if (!sidebar_.quickAccessPaths().contains(roots[row]->url.path())) continue;
    if (low < 0) low = static_cast<int>(row);
    high = static_cast<int>(row);
  }
  return low >= 0 && target.childIndex >= low && target.childIndex <= high + 1;
}

bool SidebarDropHandler::outlineAcceptDrop(const QMimeData* mime, const OutlineDropTarget& target) {
  if (!mime) return false;
  if (!mime->hasFormat(reorderType())) {
    const FileItemPtr item = sidebar_.model()->itemAt(target.item);
    const std::vector<Url> urls = localUrlsOf(mime);
    if (!item || !SidebarCommands::acceptsFiles(*item) || urls.empty()) return false;
    commands_.moveInto(urls, item);
    return true;
  }
  const QString path = QString::fromUtf8(mime->data(reorderType()));
  QStringList list = QuickAccessStore::shared().paths();
  const qsizetype from = list.indexOf(path);
  // The list changed while the row was dragged.
  if (from < 0) return false;
  const FileItemList& roots = sidebar_.items();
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
