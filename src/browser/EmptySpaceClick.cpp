#include "browser/EmptySpaceClick.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QMouseEvent>

namespace korvale {

EmptySpaceClick::EmptySpaceClick(QAbstractItemView* view) : QObject(view), view_(view), viewport_(view->viewport()) {
  viewport_->installEventFilter(this);
}

bool EmptySpaceClick::eventFilter(QObject* watched, QEvent* event) {
  // The view's destructor deletes the viewport after the view's own part is gone, and the viewport
  // still sends its last events through this filter: only a press on the viewport reaches the view.
  if (watched == viewport_ && event->type() == QEvent::MouseButtonPress) {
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
