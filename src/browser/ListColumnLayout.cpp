/*
 * Each change of width ends in spread(), which shares out a pixel difference, or in the final loop
 * of rebalance(), which hands out room already taken back. Showing the view or toggling a column
 * goes through fit(), a dragged edge goes straight to spread(), and arriving rows go through
 * scheduleSettle() and settle() to rebalance(). The header reports each resize back to
 * sectionResized(), so both writers hold applying_ while they work, to keep their own changes from
 * counting as the user's. The event filter reacts to Show alone: a new viewport width is taken up
 * at the next fit().
 */
#include "browser/ListColumnLayout.h"

#include <QEvent>
#include <QHeaderView>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <vector>

namespace korvale {

ListColumnLayout::ListColumnLayout(QTreeView* view, int nameColumn, int minimumWidth, int minimumNameWidth)
    : QObject(view),
      view_(view),
      nameColumn_(nameColumn),
      minimumWidth_(minimumWidth),
      minimumNameWidth_(minimumNameWidth) {
  connect(view->header(), &QHeaderView::sectionResized, this, &ListColumnLayout::sectionResized);
  view->installEventFilter(this);
}

// Needed because sectionResized() ignores changes made while the view is hidden. The event is
// passed on, so the view still handles it.
bool ListColumnLayout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::Show) {
    fit();
    scheduleSettle();
  }
  return QObject::eventFilter(watched, event);
}

int ListColumnLayout::minimumOf(int column) const {
  return column == nameColumn_ ? minimumNameWidth_ : minimumWidth_;
}

// A `leaving` of -1 matches no column, so all shown ones count.
void ListColumnLayout::fit(int leaving) {
  const QHeaderView* header = view_->header();
  const int room = view_->viewport()->width();
  if (room <= 0) return;
  int used = 0;
  for (int column = 0; column < header->count(); ++column)
    if (column != leaving && !header->isSectionHidden(column)) used += header->sectionSize(column);
  int delta = room - used;
  // Spare width goes first, down to what the contents need; only the shrink still left over lets
  // spread() push columns to their bare minimums.
  if (delta < 0) delta = shrinkToContents(delta, leaving);
  spread(delta, leaving);
  rebalance(leaving);
}

// Hidden columns and `except` stay at 0, so callers must skip them. Without rows, the header's
// hint and the minimum decide alone.
std::vector<int> ListColumnLayout::contentWidths(int except) const {
  const QHeaderView* header = view_->header();
  std::vector<int> widths(static_cast<size_t>(header->count()));
  for (int column = 0; column < header->count(); ++column)
    if (column != except && !header->isSectionHidden(column))
      widths[static_cast<size_t>(column)] = std::max(minimumOf(column), header->sectionSizeHint(column));
  const QAbstractItemModel* model = view_->model();
  const int rowCount = model ? model->rowCount() : 0;
  if (rowCount == 0) return widths;
  // The top-level rows in view, found from the scroll position rather than from the view's layout:
  // asking the view would lay out every row first, tens of milliseconds at a million entries, on
  // each listing that arrives.
  const QAbstractItemView* rows = view_;
  // The first row's height stands for every row's; at least 1, since it divides below.
  const int rowHeight = std::max(1, rows->sizeHintForIndex(model->index(0, 0)).height());
  const int scrolled = view_->verticalScrollBar()->value();
  // The scroll bar counts rows or pixels depending on the mode: with rows 20 high, a pixel value
  // of 450 gives row 22.
  const int first =
      std::clamp(view_->verticalScrollMode() == QAbstractItemView::ScrollPerItem ? scrolled : scrolled / rowHeight, 0,
                 rowCount - 1);
  // A viewport 600 high with rows of 20 measures 31 rows past the first; 200 is the limit, however
  // tall the view.
  const int last = std::min(rowCount - 1, first + std::min(200, view_->viewport()->height() / rowHeight + 1));
  const int indent = view_->rootIsDecorated() ? view_->indentation() : 0;
  for (int column = 0; column < header->count(); ++column) {
    if (column == except || header->isSectionHidden(column)) continue;
    int& width = widths[static_cast<size_t>(column)];
    const int extra = header->logicalIndex(0) == column ? indent : 0;
    for (int row = first; row <= last; ++row)
      width = std::max(width, rows->sizeHintForIndex(model->index(row, column)).width() + extra);
  }
  return widths;
}

int ListColumnLayout::shrinkToContents(int delta, int except) {
  return spread(delta, except, contentWidths(except));
}

void ListColumnLayout::watch(QAbstractItemModel* model) {
  if (model_) disconnect(model_, nullptr, this, nullptr);
  model_ = model;
  settled_ = false;
  if (!model) return;
  connect(model, &QAbstractItemModel::modelReset, this, [this] {
    settled_ = false;
    scheduleSettle();
  });
  // A valid parent means rows inserted below another row, which contentWidths() does not measure.
  connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent) {
    if (!parent.isValid()) scheduleSettle();
  });
}

void ListColumnLayout::scheduleSettle() {
  if (settled_ || settlePending_) return;
  settlePending_ = true;
  // After the view has taken the rows in, and once for a burst of inserted ranges.
  QTimer::singleShot(0, this, [this] {
    settlePending_ = false;
    settle();
  });
}

void ListColumnLayout::settle() {
  // These early returns leave settled_ false, so a later reset, top-level insertion or Show can
  // try again.
  if (settled_ || !view_->isVisible() || !view_->model() || view_->model()->rowCount() == 0) return;
  // Widths shared while the window was still being laid out are settled again by the next fit.
  const QHeaderView* header = view_->header();
  int least = 0;
  for (int column = 0; column < header->count(); ++column)
    if (!header->isSectionHidden(column)) least += minimumOf(column);
  if (view_->viewport()->width() <= least) return;
  settled_ = true;
  rebalance(-1);
}

void ListColumnLayout::rebalance(int except) {
  if (!view_->model() || view_->model()->rowCount() == 0) return;
  QHeaderView* header = view_->header();
  std::vector<int> need = contentWidths(except);
  // A column the user sized keeps its width.
  for (int column : userSized_) need[static_cast<size_t>(column)] = 0;
  int deficit = 0;
  for (int column = 0; column < header->count(); ++column)
    if (column != except && !header->isSectionHidden(column))
      deficit += std::max(0, need[static_cast<size_t>(column)] - header->sectionSize(column));
  if (deficit == 0) return;
  // The user's columns give nothing either.
  for (int column : userSized_) need[static_cast<size_t>(column)] = header->sectionSize(column);
  // spread() answers zero or a negative rest, so the sum is what was really freed: with 60 missing
  // and only 40 to spare it answers -20, and room is 40. Columns that are too narrow lie below
  // their floor here and give nothing.
  int room = deficit + spread(-deficit, except, need);
  const QScopedValueRollback<bool> applying(applying_, true);
  // The freed room goes out in column order, each filled up to its need before the next, so the
  // last ones may stay short.
  for (int column = 0; column < header->count() && room > 0; ++column) {
    if (column == except || header->isSectionHidden(column)) continue;
    const int missing = need[static_cast<size_t>(column)] - header->sectionSize(column);
    if (missing <= 0) continue;
    const int gain = std::min(missing, room);
    header->resizeSection(column, header->sectionSize(column) + gain);
    room -= gain;
  }
}

int ListColumnLayout::spread(int delta, int except) {
  std::vector<int> floors(static_cast<size_t>(view_->header()->count()));
  for (int column = 0; column < view_->header()->count(); ++column)
    floors[static_cast<size_t>(column)] = minimumOf(column);
  return spread(delta, except, floors);
}

// Works in rounds because a column stops at its floor. With widths 300 and 100, floors 120 and 90
// and a delta of -50, the first round gives 275 and 90, and the second takes the remaining 15 from
// the first column, leaving 260.
int ListColumnLayout::spread(int delta, int except, const std::vector<int>& floors) {
  QHeaderView* header = view_->header();
  const auto floorOf = [&](int column) { return floors[static_cast<size_t>(column)]; };
  const QScopedValueRollback<bool> applying(applying_, true);
  // Repeated while some columns reached their least width and others can still give.
  for (int round = 0; round < 8 && delta != 0; ++round) {
    std::vector<int> open;
    for (int column = 0; column < header->count(); ++column)
      if (column != except && !header->isSectionHidden(column) &&
          (delta > 0 || header->sectionSize(column) > floorOf(column)))
        open.push_back(column);
    if (open.empty()) break;
    const int count = static_cast<int>(open.size());
    const int share = delta / count;
    // Division truncates toward zero, so the remainder has delta's sign and goes out a pixel at a
    // time: -10 over three columns becomes -4, -3, -3.
    int remainder = delta - share * count;
    for (int column : open) {
      int want = share;
      if (remainder != 0) {
        want += remainder > 0 ? 1 : -1;
        remainder += remainder > 0 ? -1 : 1;
      }
      const int before = header->sectionSize(column);
      // When growing, a column below its floor jumps up to it and may use more than delta held;
      // delta then turns negative and the next round takes the excess back.
      const int after = std::max(floorOf(column), before + want);
      if (after != before) header->resizeSection(column, after);
      delta -= after - before;
    }
  }
  return delta;
}

void ListColumnLayout::sectionResized(int column, int oldSize, int newSize) {
  // Our own changes, and the widths set while the list is built or restored before it shows.
  if (applying_ || !view_->isVisible()) return;
  // A size of 0 on either side means hiding or showing, not dragging. A column going is passed as
  // `leaving`, so its room is shared among the others.
  if (oldSize == 0 || newSize == 0) {
    // A column appeared or went.
    fit(newSize == 0 ? column : -1);
    return;
  }
  // The user dragged a column's edge: it keeps its width and the others make up for it.
  userSized_.insert(column);
  // Widening from 100 to 130 asks the others for -30, down to their minimum widths and not their
  // contents; what they cannot give makes the columns wider in total.
  spread(oldSize - newSize, column);
  Q_EMIT resizedByUser(column);
}

}  // namespace korvale

#include "moc_ListColumnLayout.cpp"
