#include "browser/DetailViewController.h"

#include <QCollator>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "browser/DetailItemModel.h"
#include "browser/DetailListView.h"
#include "browser/DetailViewController_Private.h"
#include "files/seams/NotificationNames.h"
#include "platform/NotificationCenter.h"
#include "platform/UndoManager.h"

namespace korvale {

std::function<UndoManager*(QWidget*)> DetailViewController::undoManagerProvider;

namespace {

const QStringList kActions = {
    QStringLiteral("reloadFolder:"),
    QStringLiteral("createNewFolder:"),
    QStringLiteral("createNewTextFile:"),
    QStringLiteral("renameItem:"),
    QStringLiteral("deleteSelectedItems:"),
    QStringLiteral("cut:"),
    QStringLiteral("copy:"),
    QStringLiteral("paste:"),
    QStringLiteral("selectAll:"),
    QStringLiteral("undo:"),
    QStringLiteral("redo:"),
    QStringLiteral("createLocalShortcut:"),
    QStringLiteral("sortModeChanged:"),
    QStringLiteral("viewModeChanged:"),
};

bool matchesDate(const FileItemPtr& item, SearchOptions::DateFilter filter) {
  if (filter == SearchOptions::DateFilter::any) return true;
  if (!item->dateModified) return false;
  const QDate date = item->dateModified->toLocalTime().date();
  const QDate today = QDate::currentDate();
  switch (filter) {
    case SearchOptions::DateFilter::today:
      return date == today;
    case SearchOptions::DateFilter::thisWeek:
      return date >= today.addDays(-(today.dayOfWeek() - 1)) && date <= today;
    case SearchOptions::DateFilter::thisMonth:
      return date.year() == today.year() && date.month() == today.month();
    case SearchOptions::DateFilter::thisYear:
      return date.year() == today.year();
    case SearchOptions::DateFilter::any:
      break;
  }
  return true;
}

bool matchesSize(const FileItemPtr& item, SearchOptions::SizeFilter filter) {
  if (filter == SearchOptions::SizeFilter::any) return true;
  if (item->isDirectory || !item->size) return false;
  const qint64 size = *item->size;
  constexpr qint64 KB = 1024, MB = 1024 * KB, GB = 1024 * MB;
  switch (filter) {
    case SearchOptions::SizeFilter::tiny:
      return size < 10 * KB;
    case SearchOptions::SizeFilter::small:
      return size >= 10 * KB && size < MB;
    case SearchOptions::SizeFilter::medium:
      return size >= MB && size < 100 * MB;
    case SearchOptions::SizeFilter::large:
      return size >= 100 * MB && size < GB;
    case SearchOptions::SizeFilter::huge:
      return size >= GB;
    case SearchOptions::SizeFilter::any:
      break;
  }
  return true;
}

}  // namespace

DetailViewController::DetailViewController(QWidget* parent) : QWidget(parent), d_(std::make_unique<Private>()) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);

  model_ = new DetailItemModel(this);
  model_->onRename = [this](const FileItemPtr& item, const QString& name) { return renameItem(item, name); };

  views_ = new QStackedWidget(this);
  auto* tree = new DetailListView(views_);
  tree->setModel(model_);
  tree->setRootIsDecorated(false);
  tree->setItemsExpandable(false);
  tree->setUniformRowHeights(true);
  tree->setAllColumnsShowFocus(true);
  tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree->setEditTriggers(QAbstractItemView::EditKeyPressed);
  tree->setColumnHidden(DetailItemModel::LocationColumn, true);
  tree->header()->resizeSection(DetailItemModel::DateColumn, 150);
  tree->header()->resizeSection(DetailItemModel::SizeColumn, 80);
  tree->header()->resizeSection(DetailItemModel::KindColumn, 130);
  tree->header()->resizeSection(DetailItemModel::LocationColumn, 180);
  tree->header()->setSectionsClickable(false);
  outlineView_ = tree;

  iconView_ = new QListView(views_);
  iconView_->setModel(model_);
  iconView_->setSelectionModel(tree->selectionModel());
  iconView_->setViewMode(QListView::IconMode);
  iconView_->setResizeMode(QListView::Adjust);
  iconView_->setMovement(QListView::Static);
  iconView_->setWordWrap(true);
  iconView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  iconView_->setEditTriggers(QAbstractItemView::EditKeyPressed);

  views_->addWidget(tree);
  views_->addWidget(iconView_);
  layout_->addWidget(views_, 1);

  statusLabel_ = new QLabel(this);
  statusLabel_->setContentsMargins(8, 2, 8, 2);
  statusLabel_->setForegroundRole(QPalette::PlaceholderText);
  layout_->addWidget(statusLabel_);

  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(tree), static_cast<QAbstractItemView*>(iconView_)}) {
    connect(view, &QAbstractItemView::activated, this, &DetailViewController::openItem);
    view->installEventFilter(this);
  }
  connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &DetailViewController::selectionDidChange);

  searchTimer_ = new QTimer(this);
  searchTimer_->setSingleShot(true);
  searchTimer_->setInterval(250);
  connect(searchTimer_, &QTimer::timeout, this, &DetailViewController::runSearch);

  // Several events arrive for one file operation; list once after they settle.
  monitorDebounce_ = new QTimer(this);
  monitorDebounce_->setSingleShot(true);
  monitorDebounce_->setInterval(500);
  connect(monitorDebounce_, &QTimer::timeout, this, [this] {
    if (currentFolder_) loadFolderContents();
  });
  d_->monitor.onDirectoryChanged = [this] { monitorDebounce_->start(); };

  NotificationCenter::defaultCenter().observe(NotificationNames::toggleHiddenFiles, this,
                                              [this](const Notification&) { reloadFolder(); });
}

DetailViewController::~DetailViewController() = default;

UndoManager* DetailViewController::undoManager() const {
  return undoManagerProvider ? undoManagerProvider(window()) : nullptr;
}

QTreeView* DetailViewController::listView() const {
  return static_cast<QTreeView*>(outlineView_);
}

QAbstractItemView* DetailViewController::currentView() const {
  return viewMode_ == ViewMode::list ? outlineView_ : static_cast<QAbstractItemView*>(iconView_);
}

QString DetailViewController::statusText() const {
  return statusLabel_->text();
}

// ---- Showing a folder

void DetailViewController::navigateToFolder(const FileItemPtr& item) {
  activeRemoteProvider_.reset();
  activeRemotePath_.clear();
  remotePathStack_.clear();
  d_->showingRecents = false;
  if (searching_) {
    searching_ = false;
    searchTimer_->stop();
    listView()->setColumnHidden(DetailItemModel::LocationColumn, true);
  }

  if (!item || !item->isDirectory) {
    currentFolder_.reset();
    ++loadGeneration_;
    d_->monitor.stopMonitoring();
    if (localHeader_) localHeader_->pathAddressBar()->updatePath(std::nullopt);
    setListing({});
    statusLabel_->clear();
    reportFolder(QString());
    return;
  }

  currentFolder_ = item;
  if (localHeader_) localHeader_->pathAddressBar()->updatePath(item->url);
  restartMonitor();
  const QFileInfo info(item->url.toLocalFile());
  if (item->url.isLocalFile() && (!info.isReadable() || !info.isExecutable())) {
    ++loadGeneration_;
    setListing({});
    statusLabel_->setText(QStringLiteral("No Access: you do not have permission to view this folder."));
  } else {
    loadFolderContents();
  }
  reportFolder(item->url.path());
}

void DetailViewController::reloadFolder() {
  if (currentFolder_)
    loadFolderContents();
  else if (d_->showingRecents)
    loadRecents();
}

void DetailViewController::loadFolderContents() {
  if (!currentFolder_) return;
  const quint64 generation = ++loadGeneration_;
  QPointer<DetailViewController> weak(this);
  FileItem::loadChildren(
      currentFolder_->url,
      [weak, generation](const Error& error) {
        if (!weak || weak->loadGeneration_ != generation) return;
        weak->setListing({});
        weak->statusLabel_->setText(error.message);
        Q_EMIT weak->folderLoaded();
      },
      [weak, generation](FileItemList items) {
        if (!weak || weak->loadGeneration_ != generation) return;
        weak->setListing(std::move(items));
        Q_EMIT weak->folderLoaded();
      });
}

void DetailViewController::restartMonitor() {
  if (currentFolder_ && currentFolder_->url.isLocalFile())
    d_->monitor.startMonitoring(currentFolder_->url);
  else
    d_->monitor.stopMonitoring();
}

void DetailViewController::reportFolder(const QString& path) {
  if (delegate) delegate->paneDidChangeFolder(this, path);
}

void DetailViewController::setListing(FileItemList items) {
  listing_ = d_->showingRecents ? std::move(items) : sorted(std::move(items));
  showItems();
}

FileItemList DetailViewController::sorted(FileItemList items) const {
  // Qt's collator compares plainly in the C locale; natural order needs a real one.
  QCollator collator(QLocale().language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale());
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  const SortKey key = sortKey_;
  std::stable_sort(items.begin(), items.end(), [&](const FileItemPtr& a, const FileItemPtr& b) {
    if (a->isDirectory != b->isDirectory) return a->isDirectory;
    switch (key) {
      case SortKey::dateModified: {
        const QDateTime da = a->dateModified.value_or(QDateTime());
        const QDateTime db = b->dateModified.value_or(QDateTime());
        if (da != db) return da > db;  // newest first
        break;
      }
      case SortKey::kind:
        if (const int c = collator.compare(a->kind, b->kind); c != 0) return c < 0;
        break;
      case SortKey::size:
        if (a->size.value_or(0) != b->size.value_or(0)) return a->size.value_or(0) > b->size.value_or(0);
        break;
      case SortKey::name:
        break;
    }
    return collator.compare(a->name, b->name) < 0;
  });
  return items;
}

void DetailViewController::showItems() {
  // The selection survives a new listing by location (a listing makes new item records).
  QSet<QString> selectedPaths;
  for (const FileItemPtr& item : selectedFileItems()) selectedPaths.insert(item->url.path());

  if (searching_) {
    FileItemList found;
    const QString text = searchText_;
    QRegularExpression pattern;
    if (searchOptions_.patternMode == SearchOptions::PatternMode::wildcard)
      pattern = QRegularExpression(QRegularExpression::wildcardToRegularExpression(text),
                                   QRegularExpression::CaseInsensitiveOption);
    else if (searchOptions_.patternMode == SearchOptions::PatternMode::regex)
      pattern = QRegularExpression(text, QRegularExpression::CaseInsensitiveOption);
    for (const FileItemPtr& item : listing_) {
      bool match = false;
      switch (searchOptions_.patternMode) {
        case SearchOptions::PatternMode::normal:
          match = item->name.contains(text, Qt::CaseInsensitive);
          break;
        case SearchOptions::PatternMode::wildcard:
        case SearchOptions::PatternMode::regex:
          match = pattern.isValid() && pattern.match(item->name).hasMatch();
          break;
      }
      if (match && matchesDate(item, searchOptions_.dateFilter) && matchesSize(item, searchOptions_.sizeFilter))
        found.push_back(item);
    }
    items_ = std::move(found);
    statusLabel_->setText(QStringLiteral("%1 results for \u201C%2\u201D").arg(items_.size()).arg(text));
  } else {
    items_ = listing_;
    statusLabel_->setText(items_.size() == 1 ? QStringLiteral("1 item")
                                             : QStringLiteral("%1 items").arg(items_.size()));
  }

  QSignalBlocker blocker(outlineView_->selectionModel());
  model_->setItems(items_);
  const QString pending = d_->pendingSelectPath;
  d_->pendingSelectPath.clear();
  if (!pending.isEmpty()) {
    blocker.unblock();
    selectItemAtPath(Url::fromLocalFile(pending));
    if (d_->pendingEdit) {
      d_->pendingEdit = false;
      const FileItemPtr item = selectedItems();
      if (item) currentView()->edit(model_->index(model_->rowOfItem(*item), DetailItemModel::NameColumn));
    }
    return;
  }
  QItemSelection selection;
  for (int row = 0; row < static_cast<int>(items_.size()); ++row)
    if (selectedPaths.contains(items_[row]->url.path()))
      selection.select(model_->index(row, 0), model_->index(row, DetailItemModel::ColumnCount - 1));
  outlineView_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// ---- Remote mode (the providers come later; the pane remembers where it is)

void DetailViewController::openRemoteLocation(const RemoteFileProviderPtr& provider, const QString& path) {
  activeRemoteProvider_ = provider;
  activeRemotePath_ = path.isEmpty() ? QStringLiteral("/") : path;
  remotePathStack_.clear();
  currentFolder_.reset();
  ++loadGeneration_;
  d_->monitor.stopMonitoring();
  setListing({});
  statusLabel_->setText(QStringLiteral("Browsing servers is not available in this version yet."));
}

void DetailViewController::remoteGoBack() {
  if (!activeRemoteProvider_ || remotePathStack_.isEmpty()) return;
  activeRemotePath_ = remotePathStack_.takeLast();
}

void DetailViewController::remoteNavigate(const QString& path) {
  if (!activeRemoteProvider_) return;
  remotePathStack_.append(activeRemotePath_);
  activeRemotePath_ = path;
}

// ---- Selection

FileItemList DetailViewController::selectedFileItems() const {
  QList<int> rows;
  for (const QModelIndex& index : outlineView_->selectionModel()->selectedIndexes())
    if (!rows.contains(index.row())) rows.append(index.row());
  std::sort(rows.begin(), rows.end());
  FileItemList items;
  for (int row : rows)
    if (FileItemPtr item = model_->itemAt(row)) items.push_back(item);
  return items;
}

FileItemPtr DetailViewController::selectedItems() const {
  if (viewMode_ == ViewMode::list) {
    const FileItemList selected = selectedFileItems();
    return selected.size() == 1 ? selected.front() : nullptr;
  }
  const QModelIndexList indexes = iconView_->selectionModel()->selectedIndexes();
  return indexes.isEmpty() ? nullptr : model_->itemAt(indexes.first().row());
}

void DetailViewController::selectionDidChange() {
  if (!delegate) return;
  delegate->setActivePane(this);
  const FileItemPtr item = selectedItems();
  delegate->paneSelectionDidChange(this, item ? item : currentFolder_);
}

void DetailViewController::selectItemAtPath(const Url& url) {
  for (int row = 0; row < static_cast<int>(items_.size()); ++row) {
    if (items_[row]->url.path() != url.path()) continue;
    const QModelIndex index = model_->index(row, 0);
    outlineView_->selectionModel()->setCurrentIndex(index,
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    currentView()->scrollTo(index);
    currentView()->setFocus(Qt::OtherFocusReason);
    return;
  }
}

void DetailViewController::revealItem(const Url& url) {
  const FileItemPtr parent = FileItem::fromLocalURL(url.deletingLastPathComponent());
  if (!parent || !parent->isDirectory) return;
  d_->pendingSelectPath = url.path();
  navigateToFolder(parent);
  history.resize(static_cast<size_t>(std::max(historyIndex + 1, 0)));
  history.push_back(parent);
  historyIndex = static_cast<int>(history.size()) - 1;
}

void DetailViewController::openItem(const QModelIndex& index) {
  const FileItemPtr item = model_->itemAt(index.row());
  if (!item) return;
  if (item->isDirectory) {
    navigateToFolder(item);
    history.resize(static_cast<size_t>(std::max(historyIndex + 1, 0)));
    history.push_back(item);
    historyIndex = static_cast<int>(history.size()) - 1;
    return;
  }
  if (item->url.isLocalFile()) QDesktopServices::openUrl(item->url.toQUrl());
}

// ---- Search

void DetailViewController::searchInCurrentFolder(const QString& text, const SearchOptions& options) {
  if (text.isEmpty()) {
    searchTimer_->stop();
    if (!searching_) return;
    searching_ = false;
    searchText_.clear();
    listView()->setColumnHidden(DetailItemModel::LocationColumn, true);
    showItems();
    return;
  }
  searching_ = true;
  searchText_ = text;
  searchOptions_ = options;
  listView()->setColumnHidden(DetailItemModel::LocationColumn, false);
  statusLabel_->setText(QStringLiteral("Searching for \u201C%1\u201D...").arg(text));
  searchTimer_->start();
}

void DetailViewController::runSearch() {
  if (searching_) showItems();
}

// ---- Header

void DetailViewController::updateHeader(bool show) {
  NavigationHeaderView* header = localHeader();
  header->setVisible(show);
  if (show)
    header->pathAddressBar()->updatePath(currentFolder_ ? std::optional<Url>(currentFolder_->url) : std::nullopt);
}

NavigationHeaderView* DetailViewController::localHeader() {
  if (!localHeader_) {
    localHeader_ = new NavigationHeaderView(this);
    localHeader_->delegate = this;
    localHeader_->setVisible(false);
    layout_->insertWidget(0, localHeader_);
  }
  return localHeader_;
}

void DetailViewController::headerGoBack() {
  if (activeRemoteProvider_) {
    remoteGoBack();
    return;
  }
  if (historyIndex <= 0 || historyIndex > static_cast<int>(history.size())) return;
  --historyIndex;
  navigateToFolder(history[historyIndex]);
}

void DetailViewController::headerGoForward() {
  if (activeRemoteProvider_ || historyIndex + 1 >= static_cast<int>(history.size())) return;
  ++historyIndex;
  navigateToFolder(history[historyIndex]);
}

void DetailViewController::headerGoUp() {
  if (!currentFolder_) return;
  const Url parentUrl = currentFolder_->url.deletingLastPathComponent();
  if (parentUrl.path() == currentFolder_->url.path()) return;
  headerPathEntered(parentUrl);
}

void DetailViewController::headerSearchChanged(const QString& text) {
  searchInCurrentFolder(text, SearchOptions{});
}

void DetailViewController::headerPathEntered(const Url& url) {
  const FileItemPtr item = FileItem::fromLocalURL(url);
  if (!item || !item->isDirectory) return;
  navigateToFolder(item);
  history.resize(static_cast<size_t>(std::max(historyIndex + 1, 0)));
  history.push_back(item);
  historyIndex = static_cast<int>(history.size()) - 1;
}

// ---- Sorting and view modes

void DetailViewController::setSortKey(SortKey key) {
  sortKey_ = key;
  if (!d_->showingRecents) listing_ = sorted(std::move(listing_));
  showItems();
}

void DetailViewController::setViewMode(ViewMode mode) {
  viewMode_ = mode;
  if (mode == ViewMode::list) {
    views_->setCurrentWidget(outlineView_);
    outlineView_->setFocus(Qt::OtherFocusReason);
    return;
  }
  const int size = mode == ViewMode::largeIcons ? 96 : 48;
  iconView_->setIconSize(QSize(size, size));
  iconView_->setGridSize(QSize(size + 48, size + 40));
  views_->setCurrentWidget(iconView_);
}

// ---- Actions

bool DetailViewController::respondsTo(const QString& action) const {
  return kActions.contains(action);
}

bool DetailViewController::perform(const QString& action, QObject* sender) {
  if (action == QLatin1String("reloadFolder:")) {
    reloadFolder();
  } else if (action == QLatin1String("createNewFolder:")) {
    newFolder();
  } else if (action == QLatin1String("createNewTextFile:")) {
    newTextFile();
  } else if (action == QLatin1String("renameItem:")) {
    renameSelection();
  } else if (action == QLatin1String("deleteSelectedItems:")) {
    deleteSelection();
  } else if (action == QLatin1String("cut:") || action == QLatin1String("copy:")) {
    copySelection(action == QLatin1String("cut:"));
  } else if (action == QLatin1String("paste:")) {
    pasteFromClipboard();
  } else if (action == QLatin1String("selectAll:")) {
    currentView()->selectAll();
  } else if (action == QLatin1String("undo:") || action == QLatin1String("redo:")) {
    UndoManager* manager = undoManager();
    if (!manager) return true;
    if (action == QLatin1String("undo:") && manager->canUndo()) manager->undo();
    if (action == QLatin1String("redo:") && manager->canRedo()) manager->redo();
  } else if (action == QLatin1String("createLocalShortcut:")) {
    createLocalShortcut();
  } else if (action == QLatin1String("sortModeChanged:")) {
    const int tag = sender ? sender->property("tag").toInt() : 0;
    static const SortKey keys[] = {SortKey::name, SortKey::dateModified, SortKey::kind, SortKey::size};
    if (tag >= 0 && tag < 4) setSortKey(keys[tag]);
  } else if (action == QLatin1String("viewModeChanged:")) {
    const int tag = sender ? sender->property("tag").toInt() : 0;
    static const ViewMode modes[] = {ViewMode::list, ViewMode::icons, ViewMode::largeIcons};
    if (tag >= 0 && tag < 3) setViewMode(modes[tag]);
  } else {
    return false;
  }
  return true;
}

bool DetailViewController::eventFilter(QObject* watched, QEvent* event) {
  // Focus in either view makes this the active pane, as a click in a pane does.
  if (event->type() == QEvent::FocusIn && (watched == outlineView_ || watched == iconView_) && delegate)
    delegate->setActivePane(this);
  return QWidget::eventFilter(watched, event);
}

}  // namespace korvale
