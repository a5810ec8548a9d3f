#include "browser/FolderModel.h"

#include <QCollator>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "files/RecentlyUsed.h"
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
      self->setListing(std::move(items));
      Q_EMIT self->loaded();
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
  setListing({});
}

void FolderModel::setSortKey(SortKey key) {
  sortKey_ = key;
  if (!showingRecents_) listing_ = sorted(std::move(listing_), key);
  applyFilter();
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

void FolderModel::setListing(FileItemList items) {
  listing_ = showingRecents_ ? std::move(items) : sorted(std::move(items), sortKey_);
  applyFilter();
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

FileItemList FolderModel::sorted(FileItemList items, SortKey key) {
  // Qt's collator compares plainly in the C locale; natural order needs a real one.
  QCollator collator(QLocale().language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale());
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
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

}  // namespace korvale
