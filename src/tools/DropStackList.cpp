#include "tools/DropStackList.h"

#include <QDrag>
#include <QMimeData>
#include <QUrl>

#include "files/model/FileTypeIcon.h"

namespace korvale {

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
  if (dragRunner()) {
    dragRunner()(*drag, supportedActions);
    drag->deleteLater();
  } else {
    drag->exec(supportedActions, Qt::CopyAction);
  }
}

}  // namespace korvale

#include "moc_DropStackList.cpp"
