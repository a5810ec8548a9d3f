#include "tools/DropStackList.h"

#include <QDrag>
#include <QMimeData>
#include <QUrl>

#include "files/model/FileTypeIcon.h"
#include "platform/NativeFileSystem.h"
#include "tools/DropStackManager.h"

namespace korvale {

namespace nfs = NativeFileSystem;

namespace {

DropStackList::DragRunner& dragRunner() {
  static DropStackList::DragRunner runner;
  return runner;
}

}  // namespace

void DropStackList::setDragRunnerForTesting(DragRunner runner) {
  dragRunner() = std::move(runner);
}

QMimeData* DropStackList::mimeData(const QList<QListWidgetItem*>& items) const {
  auto* mime = new QMimeData;
  QList<QUrl> urls;
  for (QListWidgetItem* item : items) urls << QUrl::fromLocalFile(item->data(pathRole).toString());
  mime->setUrls(urls);
  return mime;
}

QStringList DropStackList::mimeTypes() const {
  return {QStringLiteral("text/uri-list")};
}

void DropStackList::startDrag(Qt::DropActions supportedActions) {
  // The item view's own drag removes the dragged rows when the destination answers "move"; here the
  // rows are the shelf's, so the drag is run without that.
  const QList<QListWidgetItem*> rows = selectedItems();
  if (rows.isEmpty()) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(mimeData(rows));
  const QIcon icon = FileTypeIcon::forLocalFile(rows.first()->data(pathRole).toString());
  if (!icon.isNull()) drag->setPixmap(icon.pixmap(32, 32));
  QStringList dragged;
  for (QListWidgetItem* row : rows) dragged << row->data(pathRole).toString();
  if (dragRunner()) {
    dragRunner()(*drag, supportedActions);
    drag->deleteLater();
  } else {
    drag->exec(supportedActions, Qt::CopyAction);
  }
  // Another application that took the items may have moved them away: an entry whose item is gone
  // leaves the shelf rather than point at nothing. (A move by Korvale itself is followed: its run
  // says where each item went.)
  for (const QString& path : dragged)
    if (!nfs::entryExists(nfs::encode(path))) DropStackManager::shared().removeAll(Url::fromLocalFile(path));
}

}  // namespace korvale

#include "moc_DropStackList.cpp"
