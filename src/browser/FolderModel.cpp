#include "browser/FolderModel.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "files/model/RecentlyUsed.h"
#include "platform/Dispatch.h"

namespace korvale {

FolderModel::FolderModel(QObject* parent) : QObject(parent) {
  searchTimer_ = new QTimer(this);
  searchTimer_->setSingleShot(true);
  searchTimer_->setInterval(250);
  connect(searchTimer_, &QTimer::timeout, this, [this] {
    if (filter_) applyFilter();
  });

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
  if (samePlace && monitor_.isMonitoring()) return;
  if (folder.isLocalFile())
    monitor_.startMonitoring(folder);
  else
    monitor_.stopMonitoring();
}

void FolderModel::showUnreadable(const Url& folder) {
  watch(folder);
  ++generation_;
  loadPending_ = false;
  setListing({}, false);
}

void FolderModel::load(const Url& folder) {
  watch(folder);
  const quint64 generation = ++generation_;
  QPointer<FolderModel> self(this);
  FileItem::loadChildren(
      folder, showHiddenFiles_,
      [self, generation](const Error& error) {
        if (!self || self->generation_ != generation) return;
        // The empty success that follows a failure is no listing of its own.
        ++self->generation_;
        self->loadPending_ = false;
        self->setListing({}, false);
        Q_EMIT self->loadFailed(error.message);
        Q_EMIT self->loaded();
      },
      [self, generation](FileItemList items) {
        if (!self || self->generation_ != generation) return;
        self->setListing(std::move(items), true);
      });
}

void FolderModel::loadRecents() {
  folder_.reset();
  monitor_.stopMonitoring();
  showingRecents_ = true;
  const quint64 generation = ++generation_;
  QPointer<FolderModel> self(this);
  const QString path = RecentlyUsed::listPath();
  runInBackground([self, generation, path, showHidden = showHiddenFiles_] {
    FileItemList items = RecentlyUsed::read(path, showHidden);
    runOnMain([self, generation, items = std::move(items)]() mutable {
      if (!self || self->generation_ != generation) return;
      self->setListing(std::move(items), true);
    });
  });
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
  ++generation_;
  monitor_.stopMonitoring();
  loadPending_ = false;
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
  setListing(source_, false);
}

void FolderModel::search(const QString& text, const SearchOptions& options) {
  if (text.isEmpty()) {
    searchTimer_->stop();
    if (!filter_) return;
    filter_.reset();
    applyFilter();
    return;
  }
  filter_.emplace(text, options);
  searchTimer_->start();
}

void FolderModel::endSearch() {
  searchTimer_->stop();
  filter_.reset();
}

void FolderModel::setListing(FileItemList items, bool endsLoad) {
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
  applyFilter();
  if (!loadPending_) return;
  loadPending_ = false;
  Q_EMIT loaded();
}

void FolderModel::applyFilter() {
  if (filter_) {
    FileItemList found;
    for (const FileItemPtr& item : listing_)
      if (filter_->matches(*item)) found.push_back(item);
    items_ = std::move(found);
  } else {
    items_ = listing_;
  }
  Q_EMIT itemsChanged();
}

}  // namespace korvale
