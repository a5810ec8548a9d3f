// The keys that open a context menu from the keyboard: the Menu key and Shift+F10, as the desktop's
// other programs take them. Qt makes a context menu of the Menu key alone, and only when no widget
// took the key first; the lists and the sidebar answer both keys themselves, at their selection.
#pragma once

class QAbstractItemView;
class QKeyEvent;
class QModelIndex;
class QPoint;

namespace korvale {

class ContextMenuKey {
 public:
  static bool matches(const QKeyEvent* event);
  // Where a menu opened from the keyboard over the view appears (global coordinates): beside the
  // selection's current row (else its first row), or at the top of the view's empty space when
  // nothing is selected. `row` becomes that row (invalid for the empty space).
  static QPoint anchor(const QAbstractItemView* view, QModelIndex* row);
};

}  // namespace korvale
