#include "browser/DetailIconView.h"

#include <QDragMoveEvent>
#include <QMimeData>
#include <QPainter>

#include "browser/DetailItemModel.h"
#include "browser/PaneDropHandler.h"
#include "browser/ViewDragDrop.h"

namespace korvale {

DetailIconView::DetailIconView(QWidget* parent) : QListView(parent) {
  setDragEnabled(true);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDropIndicatorShown(false);
}

DropRequest DetailIconView::dropRequest(const QDropEvent* event) const {
  const QModelIndex index = indexAt(event->position().toPoint());
  auto* items = static_cast<DetailItemModel*>(model());
  const FileItemPtr item = index.isValid() && items ? items->itemAt(index) : nullptr;
  return ViewDragDrop::request(event, this, DropRequest::View::icons,
                               item ? DropRequest::Placement::onItem : DropRequest::Placement::background, item);
}

void DetailIconView::startDrag(Qt::DropActions) {
  ViewDragDrop::startDrag(this, static_cast<DetailItemModel*>(model()), dropHandler_);
}

void DetailIconView::dragEnterEvent(QDragEnterEvent* event) {
  QListView::dragEnterEvent(event);
  if (event->mimeData()->hasUrls()) event->accept();
}

void DetailIconView::dragMoveEvent(QDragMoveEvent* event) {
  // The base scrolls near the edges; whether and how the drop goes is the pane's answer.
  QListView::dragMoveEvent(event);
  const DropRequest request = dropRequest(event);
  ViewDragDrop::answerHover(event, dropHandler_, request);
  const QModelIndex index = indexAt(event->position().toPoint());
  auto* items = static_cast<DetailItemModel*>(model());
  const FileItemPtr item = index.isValid() && items ? items->itemAt(index) : nullptr;
  dropTarget_ =
      event->isAccepted() && item && item->isDirectory ? QPersistentModelIndex(index) : QPersistentModelIndex();
  viewport()->update();
}

void DetailIconView::dragLeaveEvent(QDragLeaveEvent* event) {
  dropTarget_ = QModelIndex();
  QListView::dragLeaveEvent(event);
  viewport()->update();
}

void DetailIconView::dropEvent(QDropEvent* event) {
  dropTarget_ = QModelIndex();
  stopAutoScroll();
  setState(NoState);
  viewport()->update();
  ViewDragDrop::drop(event, dropHandler_, dropRequest(event));
}

void DetailIconView::paintEvent(QPaintEvent* event) {
  QListView::paintEvent(event);
  if (!dropTarget_.isValid()) return;
  QPainter painter(viewport());
  ViewDragDrop::paintTarget(&painter, this, visualRect(dropTarget_));
}

void DetailIconView::keyboardSearch(const QString& search) {
  if (typeAhead_.admits(search)) QListView::keyboardSearch(search);
}

bool DetailIconView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  const bool opened = QListView::edit(index, trigger, event);
  if (opened && isEditing()) edited_ = index;
  return opened;
}

void DetailIconView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
  const bool editing = isEditing();
  QListView::rowsAboutToBeRemoved(parent, start, end);
  if (editing && !indexWidget(edited_)) setState(NoState);
}

}  // namespace korvale

#include "moc_DetailIconView.cpp"
