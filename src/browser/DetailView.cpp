#include "browser/DetailView.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QSet>

#include "browser/DetailItemModel.h"
#include "browser/DetailListView.h"

namespace korvale {

DetailView::DetailView(QWidget* parent) : QStackedWidget(parent) {
  model_ = new DetailItemModel(this);
  connect(model_, &DetailItemModel::renameRequested, this, &DetailView::renameRequested);

  tree_ = new DetailListView(this);
  tree_->setModel(model_);
  tree_->setRootIsDecorated(false);
  tree_->setItemsExpandable(false);
  tree_->setUniformRowHeights(true);
  tree_->setAllColumnsShowFocus(true);
  tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree_->setEditTriggers(QAbstractItemView::EditKeyPressed);
  tree_->setColumnHidden(DetailItemModel::LocationColumn, true);
  tree_->header()->resizeSection(DetailItemModel::DateColumn, 150);
  tree_->header()->resizeSection(DetailItemModel::SizeColumn, 80);
  tree_->header()->resizeSection(DetailItemModel::KindColumn, 130);
  tree_->header()->resizeSection(DetailItemModel::LocationColumn, 180);
  tree_->header()->setSectionsClickable(false);

  iconView_ = new QListView(this);
  iconView_->setModel(model_);
  iconView_->setSelectionModel(tree_->selectionModel());
  iconView_->setViewMode(QListView::IconMode);
  iconView_->setResizeMode(QListView::Adjust);
  iconView_->setMovement(QListView::Static);
  iconView_->setWordWrap(true);
  iconView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  iconView_->setEditTriggers(QAbstractItemView::EditKeyPressed);

  addWidget(tree_);
  addWidget(iconView_);

  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(tree_), static_cast<QAbstractItemView*>(iconView_)}) {
    connect(view, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
      if (const FileItemPtr item = model_->itemAt(index.row())) Q_EMIT activated(item);
    });
    view->installEventFilter(this);
  }
  connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &DetailView::selectionChanged);
}

QAbstractItemView* DetailView::outlineView() const {
  return tree_;
}

QTreeView* DetailView::listView() const {
  return tree_;
}

QAbstractItemView* DetailView::currentView() const {
  return viewMode_ == ViewMode::list ? static_cast<QAbstractItemView*>(tree_) : iconView_;
}

const FileItemList& DetailView::items() const {
  return model_->items();
}

void DetailView::setItems(const FileItemList& items) {
  QSet<QString> selectedPaths;
  for (const FileItemPtr& item : selectedItems()) selectedPaths.insert(item->url.path());
  // Putting the same selection back on new records is no change the owner needs to hear of.
  const QSignalBlocker blocker(tree_->selectionModel());
  model_->setItems(items);
  QItemSelection selection;
  for (int row = 0; row < static_cast<int>(items.size()); ++row)
    if (selectedPaths.contains(items[row]->url.path()))
      selection.select(model_->index(row, 0), model_->index(row, DetailItemModel::ColumnCount - 1));
  tree_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void DetailView::setViewMode(ViewMode mode) {
  viewMode_ = mode;
  if (mode == ViewMode::list) {
    setCurrentWidget(tree_);
    tree_->setFocus(Qt::OtherFocusReason);
    return;
  }
  const int size = mode == ViewMode::largeIcons ? 96 : 48;
  iconView_->setIconSize(QSize(size, size));
  iconView_->setGridSize(QSize(size + 48, size + 40));
  setCurrentWidget(iconView_);
}

void DetailView::setShowsLocation(bool show) {
  tree_->setColumnHidden(DetailItemModel::LocationColumn, !show);
}

FileItemList DetailView::selectedItems() const {
  QList<int> rows;
  for (const QModelIndex& index : tree_->selectionModel()->selectedIndexes())
    if (!rows.contains(index.row())) rows.append(index.row());
  std::sort(rows.begin(), rows.end());
  FileItemList items;
  for (int row : rows)
    if (FileItemPtr item = model_->itemAt(row)) items.push_back(item);
  return items;
}

FileItemPtr DetailView::selectedItem() const {
  // Both views share one selection; with several icons selected no single one is meant.
  const FileItemList selected = selectedItems();
  return selected.size() == 1 ? selected.front() : nullptr;
}

bool DetailView::selectItemAtPath(const Url& url) {
  const FileItemList& shown = model_->items();
  for (int row = 0; row < static_cast<int>(shown.size()); ++row) {
    if (shown[row]->url.path() != url.path()) continue;
    const QModelIndex index = model_->index(row, 0);
    tree_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    currentView()->scrollTo(index);
    currentView()->setFocus(Qt::OtherFocusReason);
    return true;
  }
  return false;
}

void DetailView::selectAll() {
  currentView()->selectAll();
}

void DetailView::editName(const FileItemPtr& item) {
  if (!item) return;
  const int row = model_->rowOfItem(*item);
  if (row < 0) return;
  QAbstractItemView* view = currentView();
  view->setFocus(Qt::OtherFocusReason);
  view->edit(model_->index(row, DetailItemModel::NameColumn));
}

bool DetailView::isEditingName() const {
  // An open name editor is a child of a view's viewport and holds the focus while it is open.
  const QWidget* focus = QApplication::focusWidget();
  return focus && (tree_->viewport()->isAncestorOf(focus) || iconView_->viewport()->isAncestorOf(focus));
}

void DetailView::setContextMenu(QMenu* menu) {
  contextMenu_ = menu;
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(tree_), static_cast<QAbstractItemView*>(iconView_)}) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) {
      if (contextMenu_) contextMenu_->popup(view->viewport()->mapToGlobal(pos));
    });
  }
}

namespace {

bool isCommandKey(int key) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Escape:
    case Qt::Key_F2:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool DetailView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn && (watched == tree_ || watched == iconView_)) Q_EMIT focusEntered();
  // The views' own Return (activate the current row, not the selection) and F2 (edit whatever row is
  // current) would bypass the pane's rules, so these keys go to the pane only.
  if (event->type() == QEvent::KeyPress && (watched == tree_ || watched == iconView_) && !isEditingName()) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (isCommandKey(key->key())) {
      Q_EMIT commandKeyPressed(key->key(), key->modifiers());
      return true;
    }
  }
  return QStackedWidget::eventFilter(watched, event);
}

}  // namespace korvale
