#include "browser/ListColumnLayout.h"

#include <QEvent>
#include <QHeaderView>
#include <QScopedValueRollback>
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

bool ListColumnLayout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::Show) fit();
  return QObject::eventFilter(watched, event);
}

int ListColumnLayout::minimumOf(int column) const {
  return column == nameColumn_ ? minimumNameWidth_ : minimumWidth_;
}

void ListColumnLayout::fit(int leaving) {
  const QHeaderView* header = view_->header();
  const int room = view_->viewport()->width();
  if (room <= 0) return;
  int used = 0;
  for (int column = 0; column < header->count(); ++column)
    if (column != leaving && !header->isSectionHidden(column)) used += header->sectionSize(column);
  spread(room - used, leaving);
}

int ListColumnLayout::spread(int delta, int except) {
  QHeaderView* header = view_->header();
  const QScopedValueRollback<bool> applying(applying_, true);
  // Repeated while some columns reached their least width and others can still give.
  for (int round = 0; round < 8 && delta != 0; ++round) {
    std::vector<int> open;
    for (int column = 0; column < header->count(); ++column)
      if (column != except && !header->isSectionHidden(column) &&
          (delta > 0 || header->sectionSize(column) > minimumOf(column)))
        open.push_back(column);
    if (open.empty()) break;
    const int count = static_cast<int>(open.size());
    const int share = delta / count;
    int remainder = delta - share * count;
    for (int column : open) {
      int want = share;
      if (remainder != 0) {
        want += remainder > 0 ? 1 : -1;
        remainder += remainder > 0 ? -1 : 1;
      }
      const int before = header->sectionSize(column);
      const int after = std::max(minimumOf(column), before + want);
      if (after != before) header->resizeSection(column, after);
      delta -= after - before;
    }
  }
  return delta;
}

void ListColumnLayout::sectionResized(int column, int oldSize, int newSize) {
  // Our own changes, and the widths set while the list is built or restored before it shows.
  if (applying_ || !view_->isVisible()) return;
  if (oldSize == 0 || newSize == 0) {
    // A column appeared or went.
    fit(newSize == 0 ? column : -1);
    return;
  }
  // The user dragged a column's edge: it keeps its width and the others make up for it.
  spread(oldSize - newSize, column);
}

}  // namespace korvale

#include "moc_ListColumnLayout.cpp"
