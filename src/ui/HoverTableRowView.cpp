#include "ui/HoverTableRowView.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "ui/Colors.h"

namespace korvale {

HoverTableRowView::HoverTableRowView(QAbstractItemView* view)
    : QObject(view), view_(view), viewObject_(view), viewportObject_(view->viewport()) {
  view->viewport()->setMouseTracking(true);
  // The style's own hover fill (through hover events) would lie over this one.
  view->viewport()->setAttribute(Qt::WA_Hover, false);
  view->viewport()->installEventFilter(this);
  view->installEventFilter(this);
  // A scroll moves other rows under a resting pointer.
  for (QScrollBar* bar : {view->verticalScrollBar(), view->horizontalScrollBar()})
    connect(bar, &QScrollBar::valueChanged, this, &HoverTableRowView::updateTrackingAreas);
  modelChanged();
}

void HoverTableRowView::modelChanged() {
  for (const auto& connection : {resetConnection_, layoutConnection_, removedConnection_}) disconnect(connection);
  QAbstractItemModel* model = view_ ? view_->model() : nullptr;
  if (!model) return;
  const auto replaced = [this] {
    prepareForReuse();
    updateTrackingAreas();
  };
  resetConnection_ = connect(model, &QAbstractItemModel::modelReset, this, replaced, Qt::QueuedConnection);
  layoutConnection_ = connect(model, &QAbstractItemModel::layoutChanged, this, replaced, Qt::QueuedConnection);
  removedConnection_ = connect(model, &QAbstractItemModel::rowsRemoved, this, replaced, Qt::QueuedConnection);
}

bool HoverTableRowView::isMouseInside(const QModelIndex& index) const {
  return index.isValid() && hovered_.isValid() && index.row() == hovered_.row() && index.parent() == hovered_.parent();
}

void HoverTableRowView::updateTrackingAreas() {
  if (!view_ || !view_->isVisible()) return;
  // Where the pointer is costs a round trip to the display server; whether it is over the list at
  // all, the viewport knows from its enter and leave events (a new listing mostly comes while the
  // pointer is elsewhere: on the sidebar, the address bar, another window).
  if (!view_->viewport()->underMouse()) {
    setHoveredRow(QModelIndex());
    return;
  }
  const QPoint point = view_->viewport()->mapFromGlobal(QCursor::pos());
  setHoveredRow(view_->viewport()->rect().contains(point) ? view_->indexAt(point) : QModelIndex());
}

void HoverTableRowView::prepareForReuse() {
  setHoveredRow(QModelIndex());
}

void HoverTableRowView::drawBackground(QPainter* painter, const QRect& rect, const QModelIndex& index,
                                       bool selected) const {
  if (selected || !view_ || !isMouseInside(index)) return;
  QColor fill = labelColor(view_->palette());
  fill.setAlphaF(static_cast<float>(hoverAlpha));
  painter->fillRect(rect, fill);
}

bool HoverTableRowView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == viewportObject_) {
    switch (event->type()) {
      case QEvent::MouseMove:
        setHoveredRow(view_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
        break;
      case QEvent::Enter:
        // The pointer came over the list, also one resting where the list appeared.
        setHoveredRow(view_->indexAt(static_cast<QEnterEvent*>(event)->position().toPoint()));
        break;
      case QEvent::Leave:
        setHoveredRow(QModelIndex());
        break;
      default:
        break;
    }
  } else if (watched == viewObject_ && event->type() == QEvent::Show) {
    updateTrackingAreas();
  }
  return false;
}

void HoverTableRowView::setHoveredRow(const QModelIndex& index) {
  const QModelIndex row = index.isValid() ? index.siblingAtColumn(0) : QModelIndex();
  if (row == QModelIndex(hovered_)) return;
  const QModelIndex previous = hovered_;
  hovered_ = row;
  repaintRow(previous);
  repaintRow(row);
}

void HoverTableRowView::repaintRow(const QModelIndex& index) {
  if (!index.isValid() || !view_) return;
  const QRect cell = view_->visualRect(index);
  if (cell.isValid()) view_->viewport()->update(QRect(0, cell.top(), view_->viewport()->width(), cell.height()));
}

}  // namespace korvale

#include "moc_HoverTableRowView.cpp"
