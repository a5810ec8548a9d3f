#include "browser/EmptySpaceClick.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QMouseEvent>

namespace korvale {

EmptySpaceClick::EmptySpaceClick(QAbstractItemView* view) : QObject(view), view_(view) {
  view->viewport()->installEventFilter(this);
}

bool EmptySpaceClick::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_->viewport() && event->type() == QEvent::MouseButtonPress) {
    const auto* press = static_cast<QMouseEvent*>(event);
    // Shift and Ctrl widen or narrow the selection; a click with them is the view's to decide.
    const bool plain = !(press->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
    if (press->button() == Qt::RightButton && plain && !view_->indexAt(press->position().toPoint()).isValid()) {
      if (QItemSelectionModel* selection = view_->selectionModel()) {
        selection->clearSelection();
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace korvale

#include "moc_EmptySpaceClick.cpp"
