#include "browser/DetailListView.h"

#include <QHeaderView>
#include <QResizeEvent>

#include "browser/DetailItemModel.h"
#include "navigation/HoverTableRowView.h"

namespace korvale {

DetailListView::DetailListView(QWidget* parent) : QTreeView(parent) {
  rowHover_ = new HoverTableRowView(this);
  QHeaderView* h = header();
  h->setStretchLastSection(false);
  h->setSectionResizeMode(QHeaderView::Interactive);
  h->setDefaultSectionSize(120);
  // A column the user widens, or one that appears (Location while searching), takes its room
  // from the Name column.
  connect(h, &QHeaderView::sectionResized, this, [this](int section, int, int) {
    if (section != DetailItemModel::NameColumn) fitNameColumn();
  });
}

void DetailListView::fitNameColumn() {
  QHeaderView* h = header();
  if (h->count() <= DetailItemModel::NameColumn) return;
  int others = 0;
  for (int c = 0; c < h->count(); ++c)
    if (c != DetailItemModel::NameColumn && !h->isSectionHidden(c)) others += h->sectionSize(c);
  const int width = std::max(kMinimumNameWidth, viewport()->width() - others);
  if (h->sectionSize(DetailItemModel::NameColumn) != width) h->resizeSection(DetailItemModel::NameColumn, width);
}

void DetailListView::setModel(QAbstractItemModel* model) {
  QTreeView::setModel(model);
  rowHover_->modelChanged();
}

void DetailListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  rowHover_->drawBackground(painter, option.rect, index, selectionModel()->isSelected(index));
  QTreeView::drawRow(painter, option, index);
}

void DetailListView::resizeEvent(QResizeEvent* event) {
  QTreeView::resizeEvent(event);
  fitNameColumn();
}

}  // namespace korvale
