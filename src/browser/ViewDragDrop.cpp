#include "browser/ViewDragDrop.h"

#include <QAbstractItemView>
#include <QDrag>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "browser/DetailItemModel.h"
#include "browser/FolderModel.h"  // the model DetailItemModel follows, whose pointer it reads inline
#include "browser/PaneDropHandler.h"

namespace korvale {

std::vector<Url> ViewDragDrop::droppedURLs(const QMimeData* data) {
  std::vector<Url> urls;
  if (data && data->hasFormat(kDraggedEntriesType)) {
    for (const QByteArray& line : data->data(kDraggedEntriesType).split('\n')) {
      const Url url = Url::parse(QString::fromUtf8(line));
      if (line.isEmpty() || url.isEmpty()) continue;
      urls.push_back(url.isLocalFile() ? Url::fromLocalFile(url.toLocalFile()) : url);
    }
    return urls;
  }
  if (!data || !data->hasUrls()) return urls;
  for (const QUrl& url : data->urls()) {
    if (!url.isValid() || url.isEmpty()) continue;
    urls.push_back(url.isLocalFile() ? Url::fromLocalFile(url.toLocalFile()) : Url::fromQUrl(url));
  }
  return urls;
}

DropRequest ViewDragDrop::request(const QDropEvent* event, const QAbstractItemView* view, DropRequest::View kind,
                                  DropRequest::Placement placement, const FileItemPtr& item) {
  DropRequest request;
  request.view = kind;
  request.placement = placement;
  request.item = item;
  request.urls = droppedURLs(event->mimeData());
  request.modifiers = event->modifiers();
  request.sourceOffersMove = event->possibleActions().testFlag(Qt::MoveAction);
  // A drag of this process has its source object here; one from another program has none.
  const QObject* source = event->source();
  if (!source)
    request.source = DropRequest::Source::otherApplication;
  else if (source == view || source == view->viewport())
    request.source = DropRequest::Source::thisView;
  else
    request.source = DropRequest::Source::elsewhereHere;
  return request;
}

void ViewDragDrop::answerHover(QDragMoveEvent* event, PaneDropHandler* handler, const DropRequest& request) {
  const DropDecision decision = handler ? handler->decideDrop(request) : DropDecision{};
  if (decision.road == DropDecision::Road::refuse) {
    event->ignore();
    return;
  }
  event->setDropAction(decision.action());
  event->accept();
}

void ViewDragDrop::drop(QDropEvent* event, PaneDropHandler* handler, const DropRequest& request) {
  const DropDecision decision = handler ? handler->decideDrop(request) : DropDecision{};
  if (decision.road == DropDecision::Road::refuse || !handler->performDrop(request)) {
    event->ignore();
    return;
  }
  event->setDropAction(decision.action());
  event->accept();
}

void ViewDragDrop::startDrag(QAbstractItemView* view, DetailItemModel* model, PaneDropHandler* handler) {
  if (!handler || !view->selectionModel()) return;
  QModelIndexList rows = view->selectionModel()->selectedRows(DetailItemModel::NameColumn);
  // In the order shown, top to bottom, so that a drop lists them as the user saw them.
  std::sort(rows.begin(), rows.end(), [view](const QModelIndex& a, const QModelIndex& b) {
    const QRect ra = view->visualRect(a);
    const QRect rb = view->visualRect(b);
    return ra.top() != rb.top() ? ra.top() < rb.top() : ra.left() < rb.left();
  });
  FileItemList items;
  QRect shown;
  for (const QModelIndex& index : rows) {
    const QRect rect = view->visualRect(index);
    // The icon view shows the top level only; rows of folders opened in the list are not its own.
    if (rect.isEmpty()) continue;
    if (FileItemPtr item = model->itemAt(index)) {
      items.push_back(std::move(item));
      shown = shown.united(rect);
    }
  }
  if (items.empty()) return;
  QMimeData* data = handler->dragData(items);
  if (!data) return;
  auto* drag = new QDrag(view);
  drag->setMimeData(data);
  const QRect picture = shown.intersected(view->viewport()->rect());
  if (!picture.isEmpty()) {
    drag->setPixmap(view->viewport()->grab(picture));
    drag->setHotSpot(QPoint(12, std::min(picture.height(), 24) / 2));
  }
  // Korvale's own views decide copy or move themselves; other programs get a copy unless the user
  // holds the key for a move.
  drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

void ViewDragDrop::paintTarget(QPainter* painter, const QAbstractItemView* view, const QRect& rect) {
  if (rect.isEmpty()) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QColor colour = view->palette().color(QPalette::Highlight);
  QPen pen(colour, 2);
  painter->setPen(pen);
  colour.setAlpha(40);
  painter->setBrush(colour);
  painter->drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 4, 4);
  painter->restore();
}

}  // namespace korvale
