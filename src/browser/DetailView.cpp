#include "browser/DetailView.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <algorithm>

#include "browser/DetailIconView.h"
#include "browser/DetailItemModel.h"
#include "browser/DetailListView.h"
#include "browser/EmptySpaceClick.h"
#include "browser/FolderModel.h"
#include "browser/IconCell.h"
#include "browser/ListCellDelegate.h"
#include "browser/NameCellDelegate.h"
#include "browser/PreviewFade.h"
#include "browser/ThumbnailLoader.h"
#include "files/seams/CloudTypes.h"
#include "files/seams/NotificationNames.h"
#include "platform/Settings.h"
#include "ui/Appearance.h"
#include "ui/ContextMenuKey.h"

namespace korvale {

namespace {

// The position of a row in the order shown: its row numbers from the top level down.
std::vector<int> treePosition(QModelIndex index) {
  std::vector<int> position;
  for (; index.isValid(); index = index.parent()) position.push_back(index.row());
  std::reverse(position.begin(), position.end());
  return position;
}

}  // namespace

DetailView::DetailView(QWidget* parent) : QStackedWidget(parent) {
  model_ = new DetailItemModel(this);
  connect(model_, &DetailItemModel::renameRequested, this, &DetailView::renameRequested);
  connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, &DetailView::rowsAboutToBeReplaced);

  tree_ = new DetailListView(this);
  tree_->setModel(model_);
  tree_->setRootIsDecorated(true);
  tree_->setItemsExpandable(true);
  tree_->setUniformRowHeights(true);
  tree_->setAllColumnsShowFocus(true);
  tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree_->setEditTriggers(QAbstractItemView::EditKeyPressed);
  tree_->setTextElideMode(Qt::ElideRight);
  tree_->setIconSize(QSize(22, 22));
  tree_->setItemDelegate(new ListCellDelegate(tree_));
  nameCell_ = new NameCellDelegate(tree_);
  tree_->setItemDelegateForColumn(DetailItemModel::NameColumn, nameCell_);
  QHeaderView* header = tree_->header();
  header->setMinimumSectionSize(50);
  for (int column = 0; column < DetailItemModel::ColumnCount; ++column)
    header->resizeSection(column, DetailItemModel::defaultWidth(column));
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(false);
  restoreHeaderState();
  tree_->setColumnHidden(DetailItemModel::LocationColumn, true);
  connect(header, &QHeaderView::sectionClicked, this, &DetailView::headerClicked);

  // The layout is written once the user stops dragging, not on every pixel. Only the user's own
  // changes are written: the widths the list sets itself change with nearly every listing, and
  // each write of the settings file (synced to disk) held the GUI thread up to a tenth of a second
  // on a busy machine, just as the next folder was being shown.
  saveHeaderTimer_ = new QTimer(this);
  saveHeaderTimer_->setSingleShot(true);
  saveHeaderTimer_->setInterval(400);
  connect(saveHeaderTimer_, &QTimer::timeout, this, &DetailView::saveHeaderState);
  connect(tree_, &DetailListView::columnResizedByUser, saveHeaderTimer_, qOverload<>(&QTimer::start));
  connect(header, &QHeaderView::sectionMoved, saveHeaderTimer_, qOverload<>(&QTimer::start));

  connect(tree_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    if (const FileItemPtr item = model_->itemAt(index)) expandedPaths_.insert(item->url.path());
  });
  connect(tree_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
    if (const FileItemPtr item = model_->itemAt(index)) expandedPaths_.remove(item->url.path());
  });
  connect(model_, &DetailItemModel::childrenLoaded, this, [this](const FileItemPtr& folder) {
    const QModelIndex index = model_->indexOf(*folder);
    if (!index.isValid()) return;
    if (!folder->children) {
      // A failed listing: the row closes again, so that opening it once more tries anew.
      tree_->collapse(index);
      return;
    }
    // Nothing is selected among the rows of a place the pane has left.
    if (model_->folderModel() && model_->folderModel()->showsRowsOfPlaceBefore()) return;
    const QSignalBlocker blocker(tree_->selectionModel());
    const qsizetype selected = tree_->selectionModel()->selectedRows().size();
    restoreRows(*folder->children, index);
    if (tree_->selectionModel()->selectedRows().size() != selected) Q_EMIT selectionRestored();
  });

  iconView_ = new DetailIconView(this);
  iconView_->setModel(model_);
  iconView_->setSelectionModel(tree_->selectionModel());
  iconView_->setViewMode(QListView::IconMode);
  iconView_->setResizeMode(QListView::Adjust);
  iconView_->setMovement(QListView::Static);
  iconView_->setWordWrap(true);
  iconView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Whole rows, as the list selects them: the commands read the shared selection by rows, and an
  // icon chosen by itself (its name column alone) would be no selection at all to them.
  iconView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  iconView_->setEditTriggers(QAbstractItemView::EditKeyPressed);
  // Icons that stay where the grid puts them still drag out and take drops (setMovement turned both off).
  iconView_->setDragEnabled(true);
  iconView_->viewport()->setAcceptDrops(true);
  iconView_->setMouseTracking(true);
  iconView_->viewport()->setAttribute(Qt::WA_Hover);
  thumbnails_ = new ThumbnailLoader(this);
  iconCell_ = new IconCell(model_, thumbnails_, iconView_);
  iconView_->setItemDelegate(iconCell_);
  previewFade_ = new PreviewFade(iconView_);
  iconCell_->setPreviewFade(previewFade_);
  // A preview that arrives fades in over the type icon of its cell, when that cell is in sight.
  connect(thumbnails_, &ThumbnailLoader::thumbnailReady, iconCell_, &IconCell::previewArrived);
  // The list's rows show the same previews in place of their type icons.
  listPreviewFade_ = new PreviewFade(tree_);
  nameCell_->setPreviews(thumbnails_, listPreviewFade_);
  connect(thumbnails_, &ThumbnailLoader::thumbnailReady, nameCell_, &NameCellDelegate::previewArrived);

  addWidget(tree_);
  addWidget(iconView_);

  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(tree_), static_cast<QAbstractItemView*>(iconView_)}) {
    connect(view, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
      if (const FileItemPtr item = model_->itemAt(index)) Q_EMIT activated(item);
    });
    view->installEventFilter(this);
    new EmptySpaceClick(view);
  }
  connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    // A selected entry removed on disk leaves the selection without the user doing anything: that
    // is no choice of theirs to report as one; the owner looks at the selection after every change.
    if (model_->isFollowingRowChanges()) return;
    // The user has chosen: what an opened folder's late listing would select no longer counts.
    pendingSelection_.clear();
    Q_EMIT selectionChanged();
  });
  // After the views have taken the reset themselves.
  connect(model_, &QAbstractItemModel::modelReset, this, &DetailView::rowsReplaced);
  // The transfer marks over the icons follow the queue: redrawn in place, nothing listed again.
  const auto redrawTransferMarks = [this] {
    tree_->viewport()->update();
    iconView_->viewport()->update();
  };
  Notifications::observeTransferProgressUpdated(this, redrawTransferMarks);
  Notifications::observeTransferTasksChanged(this, redrawTransferMarks);
}

void DetailView::setFolderModel(FolderModel* folder) {
  model_->setFolderModel(folder);
  // A new listing of the folder shown (a change on disk, a reload) would close an open name editor
  // and throw the keyboard focus out of the pane: it waits until the name is committed or given up.
  auto* editorWatch = new QTimer(this);
  editorWatch->setInterval(100);
  connect(this, &DetailView::nameEditingStarted, folder, [folder, editorWatch] {
    folder->setListingsHeld(true);
    editorWatch->start();
  });
  connect(editorWatch, &QTimer::timeout, folder, [this, folder, editorWatch] {
    if (isEditingName()) return;
    editorWatch->stop();
    if (!menuHoldsListings_) folder->setListingsHeld(false);
  });
  connect(folder, &FolderModel::rowsOfPlaceBeforeChanged, this, &DetailView::showRowsOfPlaceBefore);
}

void DetailView::showRowsOfPlaceBefore(bool shown) {
  const auto mode = shown ? QAbstractItemView::NoSelection : QAbstractItemView::ExtendedSelection;
  tree_->setSelectionMode(mode);
  iconView_->setSelectionMode(mode);
  if (!shown) return;
  // What was selected is put back by path over the new rows, as over any new listing; until then
  // no row is drawn selected, counted or acted on. No choice of the user's: the owner is not told.
  for (const FileItemPtr& item : selectedItems()) selectedInPlaceBefore_.insert(item->url.path());
  const QSignalBlocker blocker(tree_->selectionModel());
  tree_->selectionModel()->clearSelection();
  tree_->viewport()->update();
  iconView_->viewport()->update();
}

QAbstractItemView* DetailView::outlineView() const {
  return tree_;
}

QTreeView* DetailView::listView() const {
  return tree_;
}

QListView* DetailView::iconView() const {
  return iconView_;
}

QAbstractItemView* DetailView::currentView() const {
  return viewMode_ == ViewMode::list ? static_cast<QAbstractItemView*>(tree_) : iconView_;
}

const FileItemList& DetailView::items() const {
  return model_->items();
}

void DetailView::rowsAboutToBeReplaced() {
  ShownRows& shown = shownBeforeReset_;
  // What is still to be selected inside an opened folder whose entries have not arrived yet (a
  // listing soon after another) was selected as much as the rows that show it.
  shown.selectedPaths = pendingSelection_ + std::exchange(selectedInPlaceBefore_, {});
  for (const FileItemPtr& item : selectedItems()) shown.selectedPaths.insert(item->url.path());
  const FileItemPtr current = model_->itemAt(tree_->currentIndex());
  shown.currentPath = current ? current->url.path() : QString();
  shown.treeScroll = tree_->verticalScrollBar()->value();
  shown.iconScroll = iconView_->verticalScrollBar()->value();
  // Previews still to be made are for the rows going away; the rows that stay ask again as they are drawn.
  thumbnails_->cancelAll();
  iconCell_->forgetRequests();
  nameCell_->forgetRequests();
}

void DetailView::rowsReplaced() {
  const ShownRows shown = std::exchange(shownBeforeReset_, ShownRows{});
  const FileItemList& items = model_->items();
  // Putting the same selection back on new records is no change the owner needs to hear of.
  const QSignalBlocker blocker(tree_->selectionModel());
  pendingSelection_ = shown.selectedPaths;
  // A folder shown whole (not results from many folders) holds only rows inside it: what was
  // selected, opened or current elsewhere (the folder left behind) is not looked for among them,
  // so that a big folder just chosen is not walked for it.
  const FolderModel* listing = model_->folderModel();
  const bool wholeFolder =
      listing && listing->folder() && !listing->isSearching() && !listing->isShowingRecents() && !items.empty();
  // A cloud drive's paths are its items' ids, not paths under the folder's: any of its rows may
  // be one that was selected or opened.
  const bool pathsNest = wholeFolder && !isCloudLocation(*listing->folder());
  QString folder = pathsNest ? listing->folder()->path() : QString();
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  bool expand = true;
  if (pathsNest) {
    pendingSelection_.removeIf([&folder](const QString& path) { return !path.startsWith(folder); });
    expand = std::any_of(expandedPaths_.cbegin(), expandedPaths_.cend(),
                         [&folder](const QString& path) { return path.startsWith(folder); });
  }
  restoreRows(items, {}, expand);
  const bool currentMayBeHere =
      !shown.currentPath.isEmpty() && !items.empty() && (!pathsNest || shown.currentPath.startsWith(folder));
  if (currentMayBeHere)
    for (int row = 0; row < static_cast<int>(items.size()); ++row)
      if (items[size_t(row)]->url.path() == shown.currentPath) {
        tree_->selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
        break;
      }
  // The views lay out new rows lazily; the old position is only reachable once they have.
  if (shown.treeScroll > 0) {
    tree_->doItemsLayout();
    tree_->verticalScrollBar()->setValue(shown.treeScroll);
  }
  if (shown.iconScroll > 0) {
    iconView_->doItemsLayout();
    iconView_->verticalScrollBar()->setValue(shown.iconScroll);
  }
}

void DetailView::restoreRows(const FileItemList& rows, const QModelIndex& parent, bool expand) {
  expand = expand && !expandedPaths_.isEmpty();
  if (pendingSelection_.isEmpty() && !expand) return;
  QItemSelection selection;
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    const FileItemPtr& item = rows[row];
    if (pendingSelection_.isEmpty() && !item->isDirectory) continue;
    const QString path = item->url.path();
    if (pendingSelection_.remove(path))
      selection.select(model_->index(row, 0, parent), model_->index(row, DetailItemModel::ColumnCount - 1, parent));
    if (expand && item->isDirectory && expandedPaths_.contains(path) && model_->isExpandable(*item)) {
      const QModelIndex index = model_->index(row, 0, parent);
      tree_->expand(index);
      // Entries listed already (a new order of the same listing) open at once; others when they arrive.
      if (item->children) restoreRows(*item->children, index);
    }
  }
  if (!selection.isEmpty()) tree_->selectionModel()->select(selection, QItemSelectionModel::Select);
}

void DetailView::setViewMode(ViewMode mode) {
  viewMode_ = mode;
  if (mode == ViewMode::list) {
    setCurrentWidget(tree_);
    tree_->setFocus(Qt::OtherFocusReason);
    return;
  }
  const int size = mode == ViewMode::largeIcons ? 96 : 48;
  const QSize cell = mode == ViewMode::largeIcons ? QSize(140, 160) : QSize(110, 115);
  iconView_->setIconSize(QSize(size, size));
  iconCell_->setIconSize(size);
  iconCell_->setCellSize(cell);
  // The grid leaves 5 pixels between cells.
  iconView_->setGridSize(cell + QSize(5, 5));
  setCurrentWidget(iconView_);
}

void DetailView::setShowsLocation(bool show) {
  showsLocation_ = show;
  tree_->setColumnHidden(DetailItemModel::LocationColumn, !show);
  model_->setTree(!show);
}

void DetailView::headerClicked(int section) {
  const QString key = DetailItemModel::sortKey(section);
  if (key.isEmpty()) return;
  const bool ascending =
      section == lastSortColumn_ ? !lastSortAscending_ : DetailItemModel::sortsAscendingFirst(section);
  lastSortColumn_ = section;
  lastSortAscending_ = ascending;
  QHeaderView* header = tree_->header();
  header->setSortIndicatorShown(true);
  header->setSortIndicator(section, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  Q_EMIT sortRequested(SortDescriptor{key, ascending});
}

void DetailView::restoreHeaderState() {
  const QByteArray state = Settings::value(Settings::detailOutlineViewSettings);
  if (state.isEmpty()) return;
  QHeaderView* header = tree_->header();
  // A stored layout from another column set is ignored: Qt refuses a state of another count.
  if (!header->restoreState(state)) return;
  // The sort shown comes from this pane's own clicks, not from another pane's last one.
  header->setSortIndicatorShown(false);
  header->setSectionsClickable(true);
  header->setStretchLastSection(false);
}

void DetailView::saveHeaderState() {
  Settings::setValue(Settings::detailOutlineViewSettings, tree_->header()->saveState());
}

FileItemList DetailView::selectedItems() const {
  QModelIndexList rows = tree_->selectionModel()->selectedRows(DetailItemModel::NameColumn);
  if (viewMode_ != ViewMode::list)
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const QModelIndex& i) { return i.parent().isValid(); }),
               rows.end());
  std::vector<std::pair<std::vector<int>, FileItemPtr>> ordered;
  ordered.reserve(rows.size());
  for (const QModelIndex& index : rows)
    if (FileItemPtr item = model_->itemAt(index)) ordered.emplace_back(treePosition(index), std::move(item));
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  FileItemList items;
  items.reserve(ordered.size());
  for (auto& entry : ordered) items.push_back(std::move(entry.second));
  return items;
}

FileItemPtr DetailView::selectedItem() const {
  // Both views share one selection; with several icons selected no single one is meant.
  const FileItemList selected = selectedItems();
  return selected.size() == 1 ? selected.front() : nullptr;
}

bool DetailView::selectItemAtPath(const Url& url) {
  return selectItemsAtPaths({url.path()});
}

bool DetailView::selectItemsAtPaths(const QStringList& paths) {
  const QSet<QString> wanted(paths.cbegin(), paths.cend());
  const FileItemList& shown = model_->items();
  QItemSelection selection;
  QModelIndex first;
  for (int row = 0; row < static_cast<int>(shown.size()); ++row) {
    if (!wanted.contains(shown[row]->url.path())) continue;
    const QModelIndex index = model_->index(row, 0);
    selection.select(index, index);
    if (!first.isValid()) first = index;
  }
  if (!first.isValid()) return false;
  tree_->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
  tree_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  currentView()->scrollTo(first);
  currentView()->setFocus(Qt::OtherFocusReason);
  return true;
}

void DetailView::selectAll() {
  currentView()->selectAll();
}

void DetailView::editName(const FileItemPtr& item) {
  if (!item) return;
  const QModelIndex index = model_->indexOf(*item);
  if (!index.isValid()) return;
  QAbstractItemView* view = currentView();
  view->setFocus(Qt::OtherFocusReason);
  view->edit(index);
  auto* field = qobject_cast<QLineEdit*>(view->indexWidget(index));
  if (!field) return;
  Q_EMIT nameEditingStarted();
  // The part a user usually changes: a file's name without its extension, a folder's whole name.
  const int dot = item->isDirectory ? -1 : static_cast<int>(field->text().lastIndexOf(QLatin1Char('.')));
  if (dot < 0) {
    field->selectAll();
  } else {
    field->deselect();
    field->setCursorPosition(0);
    if (dot > 0) field->setSelection(0, dot);
  }
}

bool DetailView::isEditingName() const {
  return tree_->isEditing() || iconView_->isEditing();
}

void DetailView::setDropHandler(PaneDropHandler* handler) {
  tree_->setDropHandler(handler);
  iconView_->setDropHandler(handler);
}

void DetailView::refreshTags() {
  model_->forgetTags();
  tree_->viewport()->update();
  iconView_->viewport()->update();
}

void DetailView::setActiveLook(bool active) {
  if (active == activeLook_) return;
  activeLook_ = active;
  applyActiveLook();
}

void DetailView::applyActiveLook() {
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(tree_), static_cast<QAbstractItemView*>(iconView_)}) {
    QPalette palette = QApplication::palette(view);
    if (!activeLook_) {
      // The muted selection of a view that does not have the user's attention.
      const QColor muted = Appearance::isDark(palette) ? QColor(70, 70, 70) : QColor(220, 220, 220);
      for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, muted);
        palette.setColor(group, QPalette::HighlightedText, palette.color(group, QPalette::Text));
      }
    }
    view->setPalette(palette);
  }
}

void DetailView::changeEvent(QEvent* event) {
  QStackedWidget::changeEvent(event);
  // The views' palettes are set, so they no longer follow the application's on their own.
  if (event->type() == QEvent::ApplicationPaletteChange) applyActiveLook();
  if (event->type() == QEvent::LocaleChange) {
    model_->forgetDateTexts();
    tree_->viewport()->update();
    iconView_->viewport()->update();
  }
}

void DetailView::setContextMenu(std::function<QMenu*()> makeMenu) {
  contextMenu_ = std::move(makeMenu);
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(tree_), static_cast<QAbstractItemView*>(iconView_)}) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) {
      if (QMenu* menu = contextMenu_ ? contextMenu_() : nullptr) popUp(menu, view->viewport()->mapToGlobal(pos));
    });
  }
}

void DetailView::popUp(QMenu* menu, const QPoint& at) {
  // A new listing while the menu is open (a cloud folder's poll, a change on disk) would replace the
  // rows its commands are about, under the user's pointer: it waits until the menu has closed and
  // the command chosen in it has run.
  if (FolderModel* folder = model_->folderModel(); folder && !menuHoldsListings_) {
    menuHoldsListings_ = true;
    folder->setListingsHeld(true);
    connect(
        menu, &QMenu::aboutToHide, this,
        [this, held = QPointer<FolderModel>(folder)] {
          QTimer::singleShot(0, this, [this, held] {
            menuHoldsListings_ = false;
            if (held && !isEditingName()) held->setListingsHeld(false);
          });
        },
        Qt::SingleShotConnection);
  }
  menu->popup(at);
}

namespace {

bool isCommandKey(int key) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Escape:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool DetailView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn && (watched == tree_ || watched == iconView_)) Q_EMIT focusEntered();
  // The views' own Return (activate the current row, not the selection) and F2 (edit whatever row is
  // current) would bypass the pane's rules: Return and the others go to the pane, and F2 belongs to
  // the window's Rename command, whose shortcut takes it before the view would see it.
  if (event->type() == QEvent::KeyPress && (watched == tree_ || watched == iconView_) && !isEditingName()) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_F2) return true;
    if (ContextMenuKey::matches(key)) {
      auto* view = static_cast<QAbstractItemView*>(watched);
      QModelIndex row;
      const QPoint at = ContextMenuKey::anchor(view, &row);
      if (QMenu* menu = contextMenu_ ? contextMenu_() : nullptr) popUp(menu, at);
      return true;
    }
    if (isCommandKey(key->key())) {
      Q_EMIT commandKeyPressed(key->key(), key->modifiers());
      return true;
    }
    if (key->key() == Qt::Key_Space && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      const bool typingAhead = watched == tree_ ? tree_->isTypingAhead() : iconView_->isTypingAhead();
      if (typingAhead)
        static_cast<QAbstractItemView*>(watched)->keyboardSearch(key->text());
      else
        Q_EMIT quicklookKeyPressed();
      return true;
    }
  }
  return QStackedWidget::eventFilter(watched, event);
}

}  // namespace korvale

#include "moc_DetailView.cpp"
