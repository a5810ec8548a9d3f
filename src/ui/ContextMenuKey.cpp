#include "ui/ContextMenuKey.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QKeyEvent>

namespace korvale {

bool ContextMenuKey::matches(const QKeyEvent* event) {
  const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
  return (event->key() == Qt::Key_Menu && held == Qt::NoModifier) ||
         (event->key() == Qt::Key_F10 && held == Qt::ShiftModifier);
}

QPoint ContextMenuKey::anchor(const QAbstractItemView* view, QModelIndex* row) {
  QModelIndex shown;
  if (const QItemSelectionModel* selection = view->selectionModel()) {
    if (selection->isSelected(view->currentIndex()))
      shown = view->currentIndex();
    else if (!selection->selectedIndexes().isEmpty())
      shown = selection->selectedIndexes().front();
  }
  *row = shown;
  // A little inside the row or the list, so that the menu covers neither the row's start nor the
  // list's edge.
  const QRect rect = shown.isValid() ? view->visualRect(shown) : QRect();
  const QPoint local = rect.isValid() && view->viewport()->rect().intersects(rect)
                           ? QPoint(rect.left() + 24, rect.center().y())
                           : QPoint(24, 12);
  return view->viewport()->mapToGlobal(local);
}

}  // namespace korvale
