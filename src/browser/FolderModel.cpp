#include "browser/FolderModel.h"

#include <QCollator>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "navigation/SearchManager.h"

namespace korvale {

namespace {

// Folders first, then by the key, then by name in natural order ("Folder 2" before "Folder 10").
class ItemOrder {
 public:
  explicit ItemOrder(FolderModel::SortKey key)
      : key_(key),
        // Qt's collator compares plainly in the C locale; natural order needs a real one.
        collator_(QLocale().language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale()) {
    collator_.setNumericMode(true);
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
  }

  bool operator()(const FileItemPtr& a, const FileItemPtr& b) const {
    if (a->isDirectory != b->isDirectory) return a->isDirectory;
    switch (key_) {
      case FolderModel::SortKey::dateModified: {
        const QDateTime da = a->dateModified.value_or(QDateTime());
        const QDateTime db = b->dateModified.value_or(QDateTime());
        if (da != db) return da > db;  // newest first
        break;
      }
      case FolderModel::SortKey::kind:
        if (const int c = collator_.compare(a->kind, b->kind); c != 0) return c < 0;
        break;
      case FolderModel::SortKey::size:
        if (a->size.value_or(0) != b->size.value_or(0)) return a->size.value_or(0) > b->size.value_or(0);
        break;
      case FolderModel::SortKey::name:
        break;
    }
    return collator_.compare(a->name, b->name) < 0;
  }

 private:
  FolderModel::SortKey key_;
  QCollator collator_;
};

}  // namespace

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
    setListing(std::exchange(recentsArrived_, {}));
    Q_EMIT loaded();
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
  monitor_.onDirectoryChanged = [this] { monitorDebounce_->start(); };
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

void FolderModel::showUnreadable(const Url& folder) {
  watch(folder);
  ++generation_;
  setListing({});
}

void FolderModel::load(const Url& folder) {
  watch(folder);
  const quint64 generation = ++generation_;
  QPointer<FolderModel> self(this);
  FileItem::loadChildren(
      folder, showHiddenFiles_,
      [self, generation](const Error& error) {
        if (!self || self->generation_ != generation) return;
        self->setListing({});
        Q_EMIT self->loadFailed(error.message);
        Q_EMIT self->loaded();
      },
      [self, generation](FileItemList items) {
        if (!self || self->generation_ != generation) return;
        self->setListing(std::move(items));
        Q_EMIT self->loaded();
      });
}

void FolderModel::loadRecents() {
  endSearch();
  folder_.reset();
  monitor_.stopMonitoring();
  showingRecents_ = true;
  ++generation_;  // a folder listing still on its way is dropped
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
  setListing({});
}

void FolderModel::setSortKey(SortKey key) {
  sortKey_ = key;
  if (!showingRecents_) listing_ = sorted(std::move(listing_), key);
  items_ = searchText_ ? sorted(std::move(items_), key) : listing_;
  Q_EMIT itemsChanged();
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
  const ItemOrder order(sortKey_);
  FileItemList batch = results;
  std::stable_sort(batch.begin(), batch.end(), std::cref(order));
  const auto middle = static_cast<std::ptrdiff_t>(items_.size());
  items_.insert(items_.end(), batch.begin(), batch.end());
  std::inplace_merge(items_.begin(), items_.begin() + middle, items_.end(), std::cref(order));
  Q_EMIT itemsChanged();
}

void FolderModel::setListing(FileItemList items) {
  listing_ = showingRecents_ ? std::move(items) : sorted(std::move(items), sortKey_);
  // A listing that arrives during a search (the folder changed on disk) waits until the search ends.
  if (searchText_) {
    if (listingMatcher_ && !listingSearchTimer_->isActive()) filterListing();
    return;
  }
  items_ = listing_;
  Q_EMIT itemsChanged();
}

FileItemList FolderModel::sorted(FileItemList items, SortKey key) {
  std::stable_sort(items.begin(), items.end(), ItemOrder(key));
  return items;
}

}  // namespace korvale
