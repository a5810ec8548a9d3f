#include "navigation/ForwardingOutlineView.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "ui/Colors.h"
#include "ui/ContextMenuKey.h"

namespace korvale {

ForwardingOutlineView::ForwardingOutlineView(QWidget* parent) : QTreeView(parent) {
  setDragEnabled(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDropIndicatorShown(false);  // drawn here, with the sidebar's own notion of a target
  setDragDropMode(QAbstractItemView::DragDrop);
}

void ForwardingOutlineView::scrollToWhenShown(const QModelIndex& index) {
  pendingScroll_ = QPersistentModelIndex();
  if (isVisible())
    scrollTo(index);
  else
    pendingScroll_ = index;
}

void ForwardingOutlineView::showEvent(QShowEvent* event) {
  QTreeView::showEvent(event);
  if (!pendingScroll_.isValid()) return;
  // On the next turn, once the viewport has been given the view's size.
  QTimer::singleShot(0, this, [this] {
    const QPersistentModelIndex pending = std::exchange(pendingScroll_, QPersistentModelIndex());
    if (pending.isValid() && isVisible()) scrollTo(pending);
  });
}

void ForwardingOutlineView::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (event->button() == Qt::RightButton) {
    // The menu acts on the clicked row: the press itself selects nothing, so a right-click never
    // opens a place. The row is framed while its menu is up, so the user sees what it acts on.
    clickedIndex_ = index;
    viewport()->update();
    event->accept();
    return;
  }
  dragSessionDidBegin = false;
  clickedIndex_ = QPersistentModelIndex();
  // Headers, dividers, spacers and the empty space below the rows take no click: the selection
  // (and the place the pane shows) stays as it was.
  if (event->button() == Qt::LeftButton && (!index.isValid() || !(model()->flags(index) & Qt::ItemIsSelectable))) {
    const bool onDisclosure = index.isValid() && event->position().x() < visualRect(index).left();
    if (!onDisclosure) {
      event->accept();
      return;
    }
  }
  pressedSelected_ = (event->button() == Qt::LeftButton && index.isValid() && selectionModel()->isSelected(index) &&
                      event->modifiers() == Qt::NoModifier)
                         ? QPersistentModelIndex(index)
                         : QPersistentModelIndex();
  QTreeView::mousePressEvent(event);
}

void ForwardingOutlineView::mouseReleaseEvent(QMouseEvent* event) {
  QTreeView::mouseReleaseEvent(event);
  const QModelIndex index = indexAt(event->position().toPoint());
  const QPersistentModelIndex pressed = pressedSelected_;
  pressedSelected_ = QPersistentModelIndex();
  if (event->button() == Qt::LeftButton && !dragSessionDidBegin && pressed.isValid() && index == pressed)
    Q_EMIT reclicked(index);
}

void ForwardingOutlineView::clearClickedIndex() {
  clickedIndex_ = QPersistentModelIndex();
  viewport()->update();
}

void ForwardingOutlineView::contextMenuEvent(QContextMenuEvent* event) {
  if (event->reason() != QContextMenuEvent::Mouse) clearClickedIndex();
  Q_EMIT contextMenuRequested(clickedIndex_, event->globalPos());
  event->accept();
}

void ForwardingOutlineView::keyPressEvent(QKeyEvent* event) {
  // Select All is the window's command, for the active pane's entries: the sidebar's rows are places,
  // not a selection to widen.
  if (event == QKeySequence::SelectAll) {
    event->accept();
    return;
  }
  // The menu of the selected row, as a right click on it would open it.
  if (ContextMenuKey::matches(event)) {
    clearClickedIndex();
    QModelIndex row;
    const QPoint at = ContextMenuKey::anchor(this, &row);
    Q_EMIT contextMenuRequested(clickedIndex_, at);
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

QModelIndex ForwardingOutlineView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
  // Headings, the divider and the spacers take no selection. Left to the tree, the arrow keys would
  // make one of them current, which clears the selection, and a cleared selection reads as "nothing
  // chosen" and empties the pane. Step over them instead, as a click on them does nothing.
  const auto takesSelection = [](const QModelIndex& index) {
    return index.isValid() && (index.flags() & Qt::ItemIsSelectable);
  };
  const QModelIndex next = QTreeView::moveCursor(cursorAction, modifiers);
  if (!next.isValid() || takesSelection(next)) return next;

  const bool backwards =
      cursorAction == MoveUp || cursorAction == MovePrevious || cursorAction == MovePageUp || cursorAction == MoveEnd;
  const auto search = [&](bool up) {
    QModelIndex index = next;
    while (index.isValid() && !takesSelection(index)) index = up ? indexAbove(index) : indexBelow(index);
    return index;
  };
  if (const QModelIndex found = search(backwards); found.isValid()) return found;
  // Nothing to take in that direction (a heading at the very top, say): Home and End still reach the
  // nearest row that does; a single step stays where it is.
  if (cursorAction == MoveHome || cursorAction == MoveEnd)
    if (const QModelIndex found = search(!backwards); found.isValid()) return found;
  return currentIndex();
}

void ForwardingOutlineView::startDrag(Qt::DropActions supportedActions) {
  dragSessionDidBegin = true;
  if (!forwardingDelegate) return;
  QModelIndexList indexes = selectionModel()->selectedRows();
  std::sort(indexes.begin(), indexes.end(),
            [this](const QModelIndex& a, const QModelIndex& b) { return visualRect(a).top() < visualRect(b).top(); });
  QMimeData* dragData = forwardingDelegate->outlineWriteItems(indexes);
  if (!dragData) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(dragData);
  if (!indexes.isEmpty()) {
    const QRect rect = visualRect(indexes.first());
    drag->setPixmap(viewport()->grab(rect));
    drag->setHotSpot(QPoint(12, rect.height() / 2));
  }
  drag->exec(supportedActions & (Qt::CopyAction | Qt::MoveAction), Qt::MoveAction);
}

OutlineDropTarget ForwardingOutlineView::dropTargetAt(const QPoint& point) const {
  OutlineDropTarget target;
  const QModelIndex index = indexAt(point);
  if (!index.isValid()) {
    // Below the last row: between rows, at the end.
    target.childIndex = model() ? model()->rowCount() : 0;
    return target;
  }
  const QRect rect = visualRect(index);
  const int margin = std::max(2, rect.height() / 4);
  const bool isRoot = !index.parent().isValid();
  if (isRoot && point.y() < rect.top() + margin) {
    target.childIndex = index.row();
  } else if (isRoot && point.y() > rect.bottom() - margin && !isExpanded(index)) {
    target.childIndex = index.row() + 1;
  } else {
    target.item = index;
    target.childIndex = -1;
  }
  return target;
}

void ForwardingOutlineView::dragEnterEvent(QDragEnterEvent* event) {
  event->acceptProposedAction();
}

void ForwardingOutlineView::dragMoveEvent(QDragMoveEvent* event) {
  OutlineDropTarget target = dropTargetAt(event->position().toPoint());
  const bool accepted = forwardingDelegate && forwardingDelegate->outlineValidateDrop(event->mimeData(), target);
  showsDrop_ = accepted;
  shownDrop_ = target;
  if (accepted) {
    // Every drop the sidebar takes is a move, whatever the modifier keys.
    event->setDropAction(Qt::MoveAction);
    event->accept();
  } else {
    event->ignore();
  }
  viewport()->update();
}

void ForwardingOutlineView::dragLeaveEvent(QDragLeaveEvent* event) {
  showsDrop_ = false;
  viewport()->update();
  QTreeView::dragLeaveEvent(event);
}

void ForwardingOutlineView::dropEvent(QDropEvent* event) {
  showsDrop_ = false;
  viewport()->update();
  OutlineDropTarget target = dropTargetAt(event->position().toPoint());
  if (!forwardingDelegate || !forwardingDelegate->outlineValidateDrop(event->mimeData(), target) ||
      !forwardingDelegate->outlineAcceptDrop(event->mimeData(), target)) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

QRect ForwardingOutlineView::disclosureRect(const QRect& branches) const {
  // The row's own level is the last indentation of its branch area.
  const int levelLeft = branches.right() + 1 - indentation();
  return {levelLeft + disclosureInset, branches.top(), disclosureWidth, branches.height()};
}

void ForwardingOutlineView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
  // The selection colours the whole row, the disclosure area included.
  const bool selected = selectionModel()->isSelected(index);
  if (selected) painter->fillRect(rect, palette().color(QPalette::Active, QPalette::Highlight));
  if (!model()->hasChildren(index)) return;
  QStyleOption option;
  option.initFrom(this);
  option.rect = disclosureRect(rect);
  option.state |= QStyle::State_Item | QStyle::State_Children;
  if (isExpanded(index)) option.state |= QStyle::State_Open;
  if (selected) option.state |= QStyle::State_Selected;
  // In the secondary label colour, which reads in light and dark alike; on the selection colour in
  // the selection's text colour, as the name is.
  const QColor triangle = selected ? option.palette.color(QPalette::Active, QPalette::HighlightedText)
                                   : secondaryLabelColor(option.palette);
  for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
    option.palette.setColor(role, triangle);
  style()->drawPrimitive(QStyle::PE_IndicatorBranch, &option, painter, this);
}

void ForwardingOutlineView::paintEvent(QPaintEvent* event) {
  QTreeView::paintEvent(event);
  QPainter painter(viewport());
  QColor colour = palette().color(QPalette::Highlight);
  if (clickedIndex_.isValid() && !selectionModel()->isSelected(clickedIndex_)) {
    painter.setPen(QPen(colour, 2));
    painter.drawRoundedRect(visualRect(clickedIndex_).adjusted(1, 1, -2, -2), 4, 4);
  }
  if (!showsDrop_) return;
  painter.setPen(QPen(colour, 2));
  if (shownDrop_.childIndex < 0 && shownDrop_.item.isValid()) {
    painter.drawRoundedRect(visualRect(shownDrop_.item).adjusted(1, 1, -2, -2), 4, 4);
    return;
  }
  const int rows = model() ? model()->rowCount() : 0;
  int y = 0;
  if (shownDrop_.childIndex < rows) {
    y = visualRect(model()->index(shownDrop_.childIndex, 0)).top();
  } else if (rows > 0) {
    y = visualRect(model()->index(rows - 1, 0)).bottom();
  }
  painter.drawLine(QPoint(8, y), QPoint(viewport()->width() - 8, y));
}

}  // namespace korvale

#include "moc_ForwardingOutlineView.cpp"
