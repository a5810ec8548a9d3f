#include "browser/FolderModel.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "navigation/SearchManager.h"
#include "platform/Dispatch.h"

namespace korvale {

FolderModel::FolderModel(QObject* parent) : QObject(parent) {
  searchManager_ = new SearchManager(this);
  connect(searchManager_, &SearchManager::resultsGathered, this, [this](const FileItemList& results) {
    if (searchText_) addResults(results);
  });
  connect(searchManager_, &SearchManager::finished, this, [this] {
    if (!searchText_ || !searchRunning_) return;
    searchRunning_ = false;
    Q_EMIT searchFinished();
  });
  connect(searchManager_, &SearchManager::invalidExpression, this, &FolderModel::searchFailed);

  recentsLoader_ = new SearchManager(this);
  connect(recentsLoader_, &SearchManager::resultsGathered, this, [this](const FileItemList& items) {
    recentsArrived_.insert(recentsArrived_.end(), items.begin(), items.end());
  });
  connect(recentsLoader_, &SearchManager::finished, this, [this] {
    if (!showingRecents_) return;
    setListing(std::exchange(recentsArrived_, {}), true);
  });

  listingSearchTimer_ = new QTimer(this);
  listingSearchTimer_->setSingleShot(true);
  listingSearchTimer_->setInterval(SearchManager::debounceMs);
  connect(listingSearchTimer_, &QTimer::timeout, this, &FolderModel::filterListing);

  // Several events arrive for one file operation; list once after they settle.
  monitorDebounce_ = new QTimer(this);
  monitorDebounce_->setSingleShot(true);
  monitorDebounce_->setInterval(500);
  connect(monitorDebounce_, &QTimer::timeout, this, [this] {
    if (folder_) load(*folder_);
  });
  connect(&monitor_, &DirectoryMonitor::directoryChanged, monitorDebounce_, qOverload<>(&QTimer::start));
}

FolderModel::~FolderModel() = default;

void FolderModel::watch(const Url& folder) {
  const bool samePlace = folder_ && *folder_ == folder;
  folder_ = folder;
  showingRecents_ = false;
  recentsLoader_->cancel();
  if (samePlace && monitor_.isMonitoring()) return;
  if (folder.isLocalFile())
    monitor_.startMonitoring(folder);
  else
    monitor_.stopMonitoring();
}

void FolderModel::setLoading(bool loading) {
  if (loading_ == loading) return;
  loading_ = loading;
  Q_EMIT loadingChanged(loading);
}

void FolderModel::showUnreadable(const Url& folder) {
  watch(folder);
  ++generation_;
  loadPending_ = false;
  setLoading(false);
  setListing({}, false);
}

void FolderModel::load(const Url& folder) {
  const bool samePlace = folder_ && *folder_ == folder && !showingRecents_;
  watch(folder);
  const quint64 generation = ++generation_;
  setLoading(true);
  QPointer<FolderModel> self(this);

  // Only a folder just chosen shows its first rows early: a new listing of the folder shown (a
  // change on disk, a reload) replaces it whole, so that the rows, their scroll position and the
  // marks on them stay as they are until then. The first rows are known from the names alone only
  // when the order is by name.
  std::optional<FileItem::ListingHead> head;
  if (!samePlace && !searchText_ && ItemSorter(sortDescriptor_).ordersByName()) {
    head.emplace();
    head->minimumEntries = kFirstRowsFrom;
    // A sorter of its own on the listing's thread: collators are not for sharing between threads.
    head->pick = [descriptor = sortDescriptor_](const std::vector<FileItem::ListedName>& names) {
      return ItemSorter(descriptor).firstByName(names, kFirstRows);
    };
    head->deliver = [self, generation](FileItemList first, size_t total) {
      runOnMain([self, generation, first = std::move(first), total]() mutable {
        if (!self || self->generation_ != generation || !self->firstRowsAwaited_) return;
        self->applyFirstRows(std::move(first), total);
      });
    };
  }
  firstRowsAwaited_ = head.has_value();
  FileItem::loadChildren(
      folder, showHiddenFiles_,
      [self, generation](const Error& error) {
        if (!self || self->generation_ != generation) return;
        // The empty success that follows a failure is no listing of its own.
        ++self->generation_;
        self->loadPending_ = false;
        self->setLoading(false);
        self->setListing({}, false);
        Q_EMIT self->loadFailed(error.message);
        Q_EMIT self->loaded();
      },
      [self, generation](FileItemList items) {
        if (!self || self->generation_ != generation) return;
        self->setListing(std::move(items), true);
      },
      std::move(head));
}

void FolderModel::applyFirstRows(FileItemList first, size_t total) {
  firstRowsAwaited_ = false;
  // The source of a new order meanwhile, so that a header clicked now never brings back the
  // folder shown before.
  source_ = ItemSorter(sortDescriptor_).sorted(std::move(first));
  listing_ = source_;
  firstRowsOf_ = total;
  applyListing();
}

void FolderModel::loadRecents() {
  endSearch();
  folder_.reset();
  monitor_.stopMonitoring();
  showingRecents_ = true;
  ++generation_;  // a folder listing still on its way is dropped
  setLoading(false);
  recentsArrived_.clear();
  recentsLoader_->loadRecents();
}

void FolderModel::reload() {
  if (folder_)
    load(*folder_);
  else if (showingRecents_)
    loadRecents();
}

void FolderModel::clear() {
  folder_.reset();
  showingRecents_ = false;
  recentsLoader_->cancel();
  ++generation_;
  monitor_.stopMonitoring();
  loadPending_ = false;
  setLoading(false);
  setListing({}, false);
}

FolderModel::SortKey FolderModel::sortKey() const {
  if (!sortDescriptor_) return SortKey::name;
  if (sortDescriptor_->key == ItemSorter::dateModifiedKey) return SortKey::dateModified;
  if (sortDescriptor_->key == ItemSorter::kindKey) return SortKey::kind;
  if (sortDescriptor_->key == ItemSorter::sizeKey) return SortKey::size;
  return SortKey::name;
}

SortDescriptor FolderModel::descriptorFor(SortKey key) {
  switch (key) {
    case SortKey::dateModified:
      return {ItemSorter::dateModifiedKey, false};
    case SortKey::kind:
      return {ItemSorter::kindKey, true};
    case SortKey::size:
      return {ItemSorter::sizeKey, false};
    case SortKey::name:
      break;
  }
  return {ItemSorter::nameKey, true};
}

void FolderModel::setSortKey(SortKey key) {
  setSortDescriptor(descriptorFor(key));
}

void FolderModel::setSortDescriptor(const std::optional<SortDescriptor>& descriptor) {
  sortDescriptor_ = descriptor;
  // Results of a walk are not part of the listing: they take the new order where they are. At most
  // a search's limit of them, so they are sorted here.
  if (searchText_ && !listingMatcher_ && !items_.empty()) {
    items_ = ItemSorter(sortDescriptor_).sorted(std::move(items_));
    Q_EMIT itemsChanged();
  }
  // First rows in a new order are still only the first rows; the whole listing follows in it.
  setListing(source_, false, firstRowsOf_.has_value());
}

void FolderModel::search(const QString& text, const SearchOptions& options) {
  if (text.isEmpty()) {
    if (!searchText_) return;
    endSearch();
    items_ = listing_;
    Q_EMIT itemsChanged();
    return;
  }
  searchText_ = text;
  searchRunning_ = true;
  searchError_.clear();
  items_.clear();
  Q_EMIT itemsChanged();
  if (folder_ && !folder_->isLocalFile()) {
    searchManager_->cancel();
    listingMatcher_.emplace(text, options, false);
    listingSearchTimer_->start();
    return;
  }
  listingSearchTimer_->stop();
  listingMatcher_.reset();
  // Without a folder (Recents) the home folder is searched, and only for files.
  searchManager_->search(text, options, folder_, !folder_.has_value());
}

void FolderModel::endSearch() {
  searchManager_->cancel();
  listingSearchTimer_->stop();
  listingMatcher_.reset();
  searchText_.reset();
  searchRunning_ = false;
  searchError_.clear();
}

void FolderModel::filterListing() {
  if (!searchText_ || !listingMatcher_) return;
  if (const auto error = listingMatcher_->error()) {
    searchFailed(*error);
    return;
  }
  FileItemList found;
  for (const FileItemPtr& item : listing_)
    if (listingMatcher_->matchesListedEntry(item->name, item->isDirectory, item->size, item->dateModified))
      found.push_back(item);
  items_ = std::move(found);
  searchRunning_ = false;
  Q_EMIT itemsChanged();
  Q_EMIT searchFinished();
}

void FolderModel::searchFailed(const QString& message) {
  if (!searchText_) return;
  searchError_ = message;
  searchRunning_ = false;
  Q_EMIT invalidSearchExpression(message);
  Q_EMIT searchFinished();
}

void FolderModel::addResults(const FileItemList& results) {
  // Results stay in the listing's order as they come in: the batch is sorted and merged in.
  const ItemSorter sorter(sortDescriptor_);
  const FileItemList batch = sorter.sorted(results);
  const auto middle = static_cast<std::ptrdiff_t>(items_.size());
  items_.insert(items_.end(), batch.begin(), batch.end());
  std::inplace_merge(items_.begin(), items_.begin() + middle, items_.end(),
                     [&sorter](const FileItemPtr& a, const FileItemPtr& b) { return sorter.lessThan(*a, *b); });
  Q_EMIT itemsChanged();
}

void FolderModel::setListing(FileItemList items, bool endsLoad, bool firstRowsStay) {
  firstRowsAwaited_ = false;
  if (!firstRowsStay) firstRowsOf_.reset();
  source_ = std::move(items);
  loadPending_ = loadPending_ || endsLoad;
  const quint64 ticket = ++sortTicket_;
  if (showingRecents_) return applySorted(source_);  // newest first, as they came
  if (source_.size() < kBackgroundSortThreshold) return applySorted(ItemSorter(sortDescriptor_).sorted(source_));

  // Only the top level: the rows of opened folders are the view's, sorted there.
  QPointer<FolderModel> self(this);
  runInBackground([self, ticket, list = source_, descriptor = sortDescriptor_]() mutable {
    list = ItemSorter(descriptor).sorted(std::move(list));
    runOnMain([self, ticket, list = std::move(list)]() mutable {
      if (!self || self->sortTicket_ != ticket) return;
      self->applySorted(std::move(list));
    });
  });
}

void FolderModel::applySorted(FileItemList sorted) {
  listing_ = std::move(sorted);
  applyListing();
  if (!loadPending_) return;
  loadPending_ = false;
  setLoading(false);
  Q_EMIT loaded();
}

void FolderModel::applyListing() {
  // A listing that arrives during a search (the folder changed on disk) waits until the search
  // ends; a server folder's search is made in its listing and so follows it.
  if (searchText_) {
    if (listingMatcher_ && !listingSearchTimer_->isActive()) filterListing();
    return;
  }
  items_ = listing_;
  Q_EMIT itemsChanged();
}

}  // namespace korvale

#include "moc_FolderModel.cpp"
