#include "browser/DetailListView.h"

#include <QDragMoveEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <utility>

#include "browser/DetailItemModel.h"
#include "browser/FolderModel.h"
#include "browser/ListColumnLayout.h"
#include "browser/PaneDropHandler.h"
#include "browser/ViewDragDrop.h"
#include "platform/Dispatch.h"
#include "platform/HeapPolicy.h"
#include "ui/Colors.h"
#include "ui/HoverTableRowView.h"

namespace korvale {

DetailListView::DetailListView(QWidget* parent) : QTreeView(parent) {
  rowHover_ = new HoverTableRowView(this);
  QHeaderView* h = header();
  h->setStretchLastSection(false);
  h->setSectionResizeMode(QHeaderView::Interactive);
  h->setDefaultSectionSize(120);
  columns_ = new ListColumnLayout(this, DetailItemModel::NameColumn, kMinimumColumnWidth, kMinimumNameWidth);
  connect(columns_, &ListColumnLayout::resizedByUser, this, &DetailListView::columnResizedByUser);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDropIndicatorShown(false);
}

// The row tracker watches the view's events: it goes while the view is still whole, not among the
// view's children after the list's own parts are gone.
DetailListView::~DetailListView() {
  delete rowHover_;
  dropLayoutReserve();
  // The list made in a reserve goes with the view, after this body: it may lie below blocks that
  // stay, where glibc keeps its memory.
  if (laidOutFromReserve_) runOnMain(&HeapPolicy::reservedBlockFreed);
}

void DetailListView::fitColumns() {
  columns_->fit();
}

void DetailListView::setModel(QAbstractItemModel* model) {
  QTreeView::setModel(model);
  columns_->watch(model);
  rowHover_->modelChanged();
}

void DetailListView::reset() {
  QTreeView::reset();
  // A big folder shows its first rows while the rest is listed, seconds for a million entries: the
  // memory the layout of all its rows will write (40 MB for a million) is held meanwhile, and
  // faulted in off the GUI thread once the whole listing is sorted (FolderModel), rather than a
  // page at a time in the layout itself. The view keeps the list of its biggest layout for the
  // next (it never shrinks it): fewer rows than that need none. A hidden list is laid out only
  // once shown, whenever that is: it holds no memory for it.
  const size_t rows = firstRowsOf();
  if (!isVisible()) return dropLayoutReserve();
  // The whole listing: its layout comes next.
  if (!rows) return;
  if (rows <= laidOutRowsMost_) return dropLayoutReserve();
  if (reservedRows_ == rows) return;
  // Another big folder's first rows: a reserve for the one before is of no use.
  reservedRows_ = rows;
  // With room for the small blocks the GUI thread takes from the same memory meanwhile.
  const size_t bytes = rows * kLaidOutBytesPerRow;
  HeapPolicy::reserveForBlock(2 * bytes, bytes + std::min(HeapPolicy::kHugePage, bytes / 8));
}

void DetailListView::doItemsLayout() {
  // Laid out with the whole listing (or another folder's): the list is made in the reserve.
  const bool fromReserve = reservedRows_ && !firstRowsOf();
  if (fromReserve) {
    reservedRows_ = 0;
    laidOutFromReserve_ = true;
    HeapPolicy::useReserve();
  }
  QTreeView::doItemsLayout();
  if (fromReserve) HeapPolicy::reserveUsed();
  if (model()) laidOutRowsMost_ = std::max(laidOutRowsMost_, size_t(std::max(0, model()->rowCount())));
}

size_t DetailListView::firstRowsOf() const {
  const auto* items = qobject_cast<DetailItemModel*>(model());
  const FolderModel* folder = items ? items->folderModel() : nullptr;
  return folder ? folder->firstRowsOf().value_or(0) : 0;
}

void DetailListView::dropLayoutReserve() {
  if (std::exchange(reservedRows_, 0)) HeapPolicy::dropReserve();
}

void DetailListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const bool selected = selectionModel()->isSelected(index);
  rowHover_->drawBackground(painter, option.rect, index, selected);
  QTreeView::drawRow(painter, option, index);
  // The style rings the row the keyboard is on with a faint tint (under 2:1 on the list), hard to
  // find: a ring that reads at 4.5:1 on the row, selected or not, shows where the keyboard is.
  const QModelIndex current = currentIndex();
  if (!current.isValid() || current.row() != index.row() || current.parent() != index.parent()) return;
  if (!hasFocus() && !viewport()->hasFocus()) return;
  const QPalette& colors = palette();
  QColor ring = readableTint(colors.color(QPalette::Highlight), colors, QPalette::Base);
  if (selected) {
    // On the selection the ring is black or white, whichever reads better on the highlight.
    const QColor highlight = colors.color(QPalette::Highlight);
    ring = contrastRatio(Qt::white, highlight) >= contrastRatio(Qt::black, highlight) ? QColor(Qt::white)
                                                                                      : QColor(Qt::black);
  }
  painter->save();
  painter->setPen(QPen(ring, kFocusRingWidth));
  painter->setBrush(Qt::NoBrush);
  const qreal inset = kFocusRingWidth / 2.0;
  painter->drawRect(QRectF(option.rect).adjusted(inset, inset, -inset, -inset));
  painter->restore();
}

void DetailListView::resizeEvent(QResizeEvent* event) {
  QTreeView::resizeEvent(event);
  fitColumns();
}

// ---- Drag and drop

DropRequest::Placement DetailListView::dropPlacementAt(const QPoint& point, QModelIndex* target) const {
  *target = QModelIndex();
  const QModelIndex index = indexAt(point);
  if (!index.isValid()) return DropRequest::Placement::background;
  const QRect rect = visualRect(index);
  // The rim of a row is the gap between two rows; its middle is the row itself.
  const int rim = std::max(2, rect.height() / 4);
  const bool onRim = point.y() < rect.top() + rim || point.y() > rect.bottom() - rim;
  if (!onRim) {
    *target = index.siblingAtColumn(DetailItemModel::NameColumn);
    return DropRequest::Placement::onItem;
  }
  if (!index.parent().isValid()) return DropRequest::Placement::background;
  *target = index.parent().siblingAtColumn(DetailItemModel::NameColumn);
  return DropRequest::Placement::betweenChildren;
}

DropRequest DetailListView::dropRequest(const QDropEvent* event) {
  QModelIndex target;
  const DropRequest::Placement placement = dropPlacementAt(event->position().toPoint(), &target);
  auto* items = static_cast<DetailItemModel*>(model());
  return ViewDragDrop::request(event, this, DropRequest::View::list, placement,
                               items ? items->itemAt(target) : nullptr);
}

void DetailListView::startDrag(Qt::DropActions) {
  ViewDragDrop::startDrag(this, static_cast<DetailItemModel*>(model()), dropHandler_);
}

void DetailListView::dragEnterEvent(QDragEnterEvent* event) {
  QTreeView::dragEnterEvent(event);
  if (event->mimeData()->hasUrls()) event->accept();
}

void DetailListView::dragMoveEvent(QDragMoveEvent* event) {
  // The base scrolls near the edges; whether and how the drop goes is the pane's answer.
  QTreeView::dragMoveEvent(event);
  const DropRequest request = dropRequest(event);
  ViewDragDrop::answerHover(event, dropHandler_, request);
  QModelIndex target;
  const DropRequest::Placement placement = dropPlacementAt(event->position().toPoint(), &target);
  dropOnList_ = event->isAccepted() && placement == DropRequest::Placement::background;
  dropTarget_ = event->isAccepted() && placement == DropRequest::Placement::onItem ? target : QModelIndex();
  viewport()->update();
}

void DetailListView::dragLeaveEvent(QDragLeaveEvent* event) {
  dropTarget_ = QModelIndex();
  dropOnList_ = false;
  QTreeView::dragLeaveEvent(event);
  viewport()->update();
}

void DetailListView::dropEvent(QDropEvent* event) {
  dropTarget_ = QModelIndex();
  dropOnList_ = false;
  stopAutoScroll();
  setState(NoState);
  viewport()->update();
  ViewDragDrop::drop(event, dropHandler_, dropRequest(event));
}

void DetailListView::paintEvent(QPaintEvent* event) {
  QTreeView::paintEvent(event);
  if (!dropTarget_.isValid() && !dropOnList_) return;
  QPainter painter(viewport());
  QRect rect = viewport()->rect();
  if (dropTarget_.isValid()) {
    rect = visualRect(dropTarget_);
    rect.setLeft(0);
    rect.setRight(viewport()->width() - 1);
  }
  ViewDragDrop::paintTarget(&painter, this, rect);
}

void DetailListView::keyboardSearch(const QString& search) {
  if (!typeAhead_.admits(search)) return;
  // The view searches the texts of the current cell's column: after a click on a date or a size,
  // typed letters would be looked for among dates and sizes. A typed name is a name whichever cell
  // is current; the row stays the one to search from.
  const QModelIndex current = currentIndex();
  if (current.isValid() && current.column() != 0)
    selectionModel()->setCurrentIndex(current.siblingAtColumn(0), QItemSelectionModel::NoUpdate);
  QTreeView::keyboardSearch(search);
}

bool DetailListView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  const bool opened = QTreeView::edit(index, trigger, event);
  if (opened && isEditing()) edited_ = index;
  return opened;
}

void DetailListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
  const bool editing = isEditing();
  QTreeView::rowsAboutToBeRemoved(parent, start, end);
  if (editing && !indexWidget(edited_)) setState(NoState);
}

}  // namespace korvale

#include "moc_DetailListView.cpp"
