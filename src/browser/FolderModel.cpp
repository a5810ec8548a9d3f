#include "browser/FolderModel.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "browser/CloudFolderSource.h"
#include "browser/LocalFolderSource.h"
#include "browser/ServerFolderSource.h"
#include "files/model/FolderListing.h"
#include "files/model/TrashedItem.h"
#include "files/seams/CloudTypes.h"
#include "files/search/SearchManager.h"
#include "platform/Dispatch.h"
#include "platform/HeapPolicy.h"
#include "platform/NativeFileSystem.h"
#include "platform/Trash.h"

namespace korvale {

FolderModel::FolderModel(QObject* parent) : QAbstractListModel(parent) {
  localSource_ = new LocalFolderSource(this);
  cloudSource_ = new CloudFolderSource(kCloudPollMs, this);
  serverSource_ = new ServerFolderSource(this);
  for (FolderSource* source : std::initializer_list<FolderSource*>{localSource_, cloudSource_, serverSource_}) {
    connect(source, &FolderSource::listed, this,
            [this, source](const Url& folder, const QString& notice) { sourceListed(source, folder, notice); });
    connect(source, &FolderSource::failed, this, &FolderModel::sourceFailed);
  }
  connect(localSource_, &LocalFolderSource::firstRowsListed, this, [this](FileItemList first, size_t total) {
    if (firstRowsAwaited_) applyFirstRows(std::move(first), total);
  });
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

  // Many events arrive for a change of many entries; list once after they settle.
  monitorDebounce_ = new QTimer(this);
  monitorDebounce_->setSingleShot(true);
  monitorDebounce_->setInterval(kWholeFolderDebounceMs);
  connect(monitorDebounce_, &QTimer::timeout, this, [this] {
    if (folder_) load(*folder_);
  });
  entryChangesTimer_ = new QTimer(this);
  entryChangesTimer_->setSingleShot(true);
  entryChangesTimer_->setInterval(kEntryChangesGatherMs);
  connect(entryChangesTimer_, &QTimer::timeout, this, &FolderModel::readChangedEntries);
  connect(localSource_, &LocalFolderSource::changed, this, &FolderModel::directoryChanged);

  connect(cloudSource_, &CloudFolderSource::pollDue, this, [this] {
    // A tick during a search, an inline rename or a listing still on its way (a slow drive, a big
    // folder) is dropped: a new listing would replace the one awaited, which then never shows.
    if (!isPollingCloudFolder() || searchText_ || listingsHeld_ || loading_) return;
    load(*folder_);
  });
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(application, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { setApplicationActive(state == Qt::ApplicationActive); });
}

bool FolderModel::isPollingCloudFolder() const {
  return cloudSource_->isPolling();
}

void FolderModel::setApplicationActive(bool active) {
  applicationActive_ = active;
  updateCloudPoll();
}

void FolderModel::setCloudPollIntervalForTesting(int ms) {
  cloudSource_->setPollInterval(ms);
}

void FolderModel::updateCloudPoll() {
  cloudSource_->setPolling(applicationActive_ && folder_ && !showingRecents_ && isCloudLocation(*folder_));
}

FolderSource* FolderModel::sourceFor(const Url& folder) const {
  switch (FolderSource::kindOf(folder)) {
    case FolderSource::Kind::cloud:
      return cloudSource_;
    case FolderSource::Kind::server:
      return serverSource_;
    case FolderSource::Kind::local:
      break;
  }
  return localSource_;
}

FileItemPtr FolderModel::recordOf(const Url& place) const {
  return place.isEmpty() ? nullptr : sourceFor(place)->recordOf(place);
}

void FolderModel::forgetAnswers() {
  localSource_->forget();
  cloudSource_->forget();
  serverSource_->forget();
  pendingNotice_.clear();
}

int FolderModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant FolderModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(items_.size()) || role != Qt::DisplayRole) return {};
  return items_[size_t(index.row())]->name;
}

FolderModel::~FolderModel() = default;

void FolderModel::setShowHiddenFiles(bool show) {
  showHiddenFiles_ = show;
  searchManager_->setIncludesHiddenFiles(show);
  recentsLoader_->setIncludesHiddenFiles(show);
}

bool FolderModel::enterFolder(const Url& folder) {
  const bool samePlace = folder_ && *folder_ == folder;
  folder_ = folder;
  if (!samePlace) showingTrash_ = folder.isLocalFile() && Trash::isTrashFilesFolder(QFile::encodeName(folder.path()));
  showingRecents_ = false;
  recentsLoader_->cancel();
  if (!samePlace) {
    forgetChangesOnDisk();
    cloudFailureTold_ = false;
  }
  updateCloudPoll();
  return samePlace && localSource_->isWatching();
}

void FolderModel::setLoading(bool loading) {
  if (loading_ == loading) return;
  loading_ = loading;
  Q_EMIT loadingChanged(loading);
}

void FolderModel::setRowsOfPlaceBefore(bool shown) {
  if (rowsOfPlaceBefore_ == shown) return;
  rowsOfPlaceBefore_ = shown;
  Q_EMIT rowsOfPlaceBeforeChanged(shown);
}

void FolderModel::showUnreadable(const Url& folder) {
  if (!enterFolder(folder)) localSource_->watch(folder);
  ++generation_;
  forgetAnswers();
  loadPending_ = false;
  setLoading(false);
  setListing({}, false);
}

void FolderModel::load(const Url& folder) {
  const bool samePlace = folder_ && *folder_ == folder && !showingRecents_;
  const bool watched = enterFolder(folder);
  ++generation_;
  forgetAnswers();
  setLoading(true);
  FolderSource* source = sourceFor(folder);
  FolderSource::Request request{folder, showHiddenFiles_, showingTrash_, std::nullopt, watched};
  // Only the disk's folders are watched.
  if (source != localSource_ && !watched) localSource_->stopWatching();
  if (source == serverSource_ || (source == cloudSource_ && !samePlace)) {
    // A server, or a drive, is slow to answer: what the pane shows meanwhile must not pass for the
    // folder's entries (a drive's own entries stay while it is listed again).
    firstRowsAwaited_ = false;
    firstRowsOf_.reset();
    ++sortTicket_;
    replaceSource({});
    FileItem::releaseGradually(std::exchange(listing_, {}));
    shownFolder_.reset();
    if (!searchText_) resetItems({});
    if (source == serverSource_) return serverSource_->list(std::move(request));
  } else if (!samePlace && !searchText_ && !items_.empty()) {
    // A folder of the disk lists in moments: the rows shown before stay until then, rather than
    // flash away, but they are not the folder's.
    setRowsOfPlaceBefore(true);
  }
  // Only a folder just chosen shows its first rows early: a new listing of the folder shown (a
  // change on disk, a reload) replaces it whole, so that the rows, their scroll position and the
  // marks on them stay as they are until then. The first rows are known from the names alone only
  // when the order is by name.
  if (source == localSource_ && !samePlace && !searchText_ && !showingTrash_ &&
      ItemSorter(sortDescriptor_).ordersByName()) {
    request.head.emplace();
    request.head->minimumEntries = kFirstRowsFrom;
    // A sorter of its own on the listing's thread: collators are not for sharing between threads.
    request.head->pick = [descriptor = sortDescriptor_](const std::vector<FolderListing::ListedName>& names) {
      return ItemSorter(descriptor).firstByName(names, kFirstRows);
    };
    request.head->pickCores = [](size_t names) { return ItemSorter::firstByNameCores(names, kFirstRows); };
  }
  firstRowsAwaited_ = request.head.has_value();
  source->list(std::move(request));
}

void FolderModel::sourceListed(FolderSource* source, const Url& folder, const QString& notice) {
  FileItemList items = source->takeListing();
  if (!folder_ || *folder_ != folder || showingRecents_) return FileItem::releaseGradually(std::move(items));
  cloudFailureTold_ = false;
  pendingNotice_ = notice;
  setListing(std::move(items), true);
}

void FolderModel::sourceFailed(const Url& folder, const QString& message) {
  if (!folder_ || *folder_ != folder || showingRecents_) return;
  loadPending_ = false;
  setLoading(false);
  const bool cloud = isCloudLocation(folder);
  // A drive that fails a poll or a reload (offline for a moment, a session to renew) leaves the
  // entries it listed before on screen.
  if (!(cloud && shownFolder_ == folder)) setListing({}, false);
  Q_EMIT loadFailed(message);
  if (cloud && !std::exchange(cloudFailureTold_, true)) Q_EMIT cloudLoadFailed(folder, message);
  Q_EMIT loaded();
}

void FolderModel::applyFirstRows(FileItemList first, size_t total) {
  firstRowsAwaited_ = false;
  // The source of a new order meanwhile, so that a header clicked now never brings back the
  // folder shown before.
  replaceSource(ItemSorter(sortDescriptor_).sorted(std::move(first)));
  listing_ = *source_;
  firstRowsOf_ = total;
  applyListing();
}

void FolderModel::loadRecents() {
  endSearch();
  folder_.reset();
  showingTrash_ = false;
  forgetChangesOnDisk();
  localSource_->stopWatching();
  showingRecents_ = true;
  updateCloudPoll();
  ++generation_;
  forgetAnswers();  // a folder listing still on its way is dropped
  setLoading(false);
  setRowsOfPlaceBefore(!items_.empty());
  recentsArrived_.clear();
  recentsLoader_->loadRecents();
}

void FolderModel::reload() {
  if (folder_)
    load(*folder_);
  else if (showingRecents_)
    loadRecents();
}

void FolderModel::updateServerEntry(const FileItemPtr& record) {
  if (!record || !folder_ || sourceFor(*folder_) != serverSource_ || loading_ || listingWaiting_) return;
  const Url& shown = *folder_;
  const auto folderPath = [](QString path) {
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path.isEmpty() ? QStringLiteral("/") : path;
  };
  if (record->url.scheme().compare(shown.scheme(), Qt::CaseInsensitive) != 0 ||
      record->url.host().compare(shown.host(), Qt::CaseInsensitive) != 0 ||
      folderPath(remoteParentPath(record->url.path())) != folderPath(shown.path()))
    return;
  applyEntryChanges({{record->name, record}});
}

void FolderModel::leavePlace() {
  folder_.reset();
  showingTrash_ = false;
  showingRecents_ = false;
  updateCloudPoll();
  recentsLoader_->cancel();
  ++generation_;
  forgetAnswers();
  forgetChangesOnDisk();
  localSource_->stopWatching();
  loadPending_ = false;
  setLoading(false);
}

void FolderModel::clear() {
  leavePlace();
  setListing({}, false);
}

void FolderModel::showItems(FileItemList items) {
  endSearch();
  leavePlace();
  firstRowsAwaited_ = false;
  firstRowsOf_.reset();
  ++sortTicket_;  // a sort still running is of entries no longer shown
  replaceSource(items);
  FileItem::releaseGradually(std::exchange(listing_, items));
  shownFolder_.reset();
  listingWaiting_ = false;
  resetItems(std::move(items));
}

void FolderModel::forgetChangesOnDisk() {
  changedNames_.clear();
  entryChangesTimer_->stop();
  monitorDebounce_->stop();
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
  if (searchText_ && !listingMatcher_ && !items_.empty()) resetItems(ItemSorter(sortDescriptor_).sorted(items_));
  // First rows in a new order are still only the first rows; the whole listing follows in it.
  firstRowsAwaited_ = false;
  sortSource(false);
}

void FolderModel::search(const QString& text, const SearchOptions& options) {
  if (text.isEmpty()) {
    if (!searchText_) return;
    endSearch();
    applyListing();
    return;
  }
  searchText_ = text;
  searchRunning_ = true;
  searchError_.clear();
  shownFolder_.reset();
  resetItems({});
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
  searchRunning_ = false;
  resetItems(std::move(found));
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
  FileItemList merged = items_;
  const auto middle = static_cast<std::ptrdiff_t>(merged.size());
  merged.insert(merged.end(), batch.begin(), batch.end());
  std::inplace_merge(merged.begin(), merged.begin() + middle, merged.end(),
                     [&sorter](const FileItemPtr& a, const FileItemPtr& b) { return sorter.lessThan(*a, *b); });
  resetItems(std::move(merged));
}

namespace {

// Lets go of a shared listing on the GUI thread: the last holder frees it a slice at a time.
void releaseShared(std::shared_ptr<FileItemList> list) {
  if (list && list.use_count() == 1) FileItem::releaseGradually(std::move(*list));
}

}  // namespace

void FolderModel::replaceSource(FileItemList items) {
  releaseShared(std::exchange(source_, std::make_shared<FileItemList>(std::move(items))));
}

FileItemList& FolderModel::ownSource() {
  if (source_.use_count() > 1) source_ = std::make_shared<FileItemList>(*source_);
  return *source_;
}

void FolderModel::setListing(FileItemList items, bool endsLoad, bool firstRowsStay) {
  firstRowsAwaited_ = false;
  if (!firstRowsStay) firstRowsOf_.reset();
  replaceSource(std::move(items));
  sortSource(endsLoad);
}

void FolderModel::sortSource(bool endsLoad) {
  loadPending_ = loadPending_ || endsLoad;
  const quint64 ticket = ++sortTicket_;
  if (showingRecents_) return applySorted(*source_);  // newest first, as they came
  // A server's entries in its own order, until the user chooses one.
  if (inServersOrder()) return applySorted(*source_);
  if (source_->size() < kBackgroundSortThreshold) return applySorted(ItemSorter(sortDescriptor_).sorted(*source_));

  // Only the top level: the rows of opened folders are the view's, sorted there. Every copy of a
  // big listing is made off the GUI thread (each touches every record's counter): the sort's own,
  // and the one the rows are shown from.
  QPointer<FolderModel> self(this);
  runBelowInterface("sort rows", [self, ticket, source = source_, descriptor = sortDescriptor_]() mutable {
    // Both lists and the rows' traits are made in one pass over the order, on several cores: each
    // copy touches every record's counter, and one after another they held the rows back.
    const std::vector<uint32_t> order = ItemSorter(descriptor).order(*source);
    FileItemList sorted(order.size());
    ShownRows shown{FileItemList(order.size()), std::vector<quint8>(order.size())};
    runInParts(order.size(), partsFor(order.size(), 8192), [&](int, size_t begin, size_t end) {
      for (size_t row = begin; row < end; ++row) {
        const FileItemPtr& item = (*source)[order[row]];
        sorted[row] = item;
        shown.items[row] = item;
        shown.traits[row] = traitsOf(*item);
      }
    });
    // The memory a big folder's rows will be laid out in (DetailListView) is faulted in here, once
    // the sort's own has gone and before the rows are shown: in the layout, the GUI thread did it.
    HeapPolicy::faultInReserve();
    runOnMain(
        [self, ticket, source = std::move(source), sorted = std::move(sorted), shown = std::move(shown)]() mutable {
          releaseShared(std::move(source));
          if (!self || self->sortTicket_ != ticket) {
            FileItem::releaseGradually(std::move(sorted));
            FileItem::releaseGradually(std::move(shown.items));
            return;
          }
          self->applySorted(std::move(sorted), std::move(shown));
        });
  });
}

void FolderModel::applySorted(FileItemList sorted, std::optional<ShownRows> shown) {
  FileItem::releaseGradually(std::exchange(listing_, std::move(sorted)));
  applyListing(std::move(shown));
  if (!loadPending_) return;
  loadPending_ = false;
  setLoading(false);
  if (const QString notice = std::exchange(pendingNotice_, {}); !notice.isEmpty()) Q_EMIT listingNotice(notice);
  Q_EMIT loaded();
  // Entries that changed while the folder was listed are read again now that their rows are in.
  if (!changedNames_.isEmpty()) entryChangesTimer_->start();
}

void FolderModel::applyListing(std::optional<ShownRows> shown) {
  // A listing that arrives during a search (the folder changed on disk) waits until the search
  // ends; a server folder's search is made in its listing and so follows it.
  if (searchText_) {
    if (shown) FileItem::releaseGradually(std::move(shown->items));
    if (listingMatcher_ && !listingSearchTimer_->isActive()) filterListing();
    return;
  }
  if (listingsHeld_ && folder_ && shownFolder_ == folder_) {
    if (shown) FileItem::releaseGradually(std::move(shown->items));
    listingWaiting_ = true;
    return;
  }
  listingWaiting_ = false;
  shownFolder_ = folder_;
  if (shown) return resetItems(std::move(shown->items), std::move(shown->traits));
  resetItems(listing_);
}

quint8 FolderModel::traitsOf(const FileItem& item) {
  if (!item.isDirectory) return 0;
  return item.name.startsWith(QLatin1Char('.')) ? FolderRow | DotNameRow : FolderRow;
}

std::vector<quint8> FolderModel::traitsOfRows(const FileItemList& items) {
  std::vector<quint8> traits(items.size());
  for (size_t row = 0; row < items.size(); ++row) traits[row] = traitsOf(*items[row]);
  return traits;
}

void FolderModel::resetItems(FileItemList items, std::vector<quint8> traits) {
  if (traits.size() != items.size()) traits = traitsOfRows(items);
  beginResetModel();
  const bool placeBefore = std::exchange(rowsOfPlaceBefore_, false);
  FileItemList previous = std::exchange(items_, std::move(items));
  itemTraits_ = std::move(traits);
  endResetModel();
  if (placeBefore) Q_EMIT rowsOfPlaceBeforeChanged(false);
  // The rows are often the last to hold a folder left behind.
  FileItem::releaseGradually(std::move(previous));
  Q_EMIT itemsChanged();
}

void FolderModel::setListingsHeld(bool held) {
  if (held == listingsHeld_) return;
  listingsHeld_ = held;
  if (held || !listingWaiting_) return;
  applyListing();
  if (!changedNames_.isEmpty()) entryChangesTimer_->start();
}

// ---- Changes on disk

void FolderModel::directoryChanged() {
  DirectoryMonitor::Changes changes = localSource_->takeChanges();
  if (!folder_) return;
  // Once the folder is to be listed whole, later news only puts that off until they settle.
  bool whole = changes.wholeFolder || monitorDebounce_->isActive();
  for (const QByteArray& name : changes.names) {
    if (whole) break;
    // A name that is not UTF-8 has no text of its own (its listing shows it with replacement
    // characters, when at all): only a listing of the whole folder places it rightly.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(name);
    if (decoder.hasError()) whole = true;
    changedNames_.insert(name);
  }
  if (whole || size_t(changedNames_.size()) > kMostEntriesUpdatedInPlace) {
    changedNames_.clear();
    entryChangesTimer_->stop();
    monitorDebounce_->start();
    return;
  }
  if (!changedNames_.isEmpty() && !readingEntries_ && !entryChangesTimer_->isActive()) entryChangesTimer_->start();
}

void FolderModel::readChangedEntries() {
  if (!folder_ || !folder_->isLocalFile() || changedNames_.isEmpty() || readingEntries_) return;
  // A listing on its way, or one waiting to be shown, is the older: the names are read once it is
  // in (see applySorted and setListingsHeld).
  if (loading_ || listingWaiting_) return;
  readingEntries_ = true;
  const QList<QByteArray> names = changedNames_.values();
  changedNames_.clear();
  QPointer<FolderModel> self(this);
  runInBackground("read changes", [self, names, generation = generation_, folder = *folder_,
                                   showHidden = showHiddenFiles_, trash = showingTrash_] {
    std::vector<EntryChange> changes;
    changes.reserve(size_t(names.size()));
    for (const QByteArray& raw : names) {
      const QString name = NativeFileSystem::decode(raw);
      FileItemPtr record = FileItem::fromLocalURL(folder.appendingPathComponent(name), showHidden);
      changes.push_back({name, trash ? TrashedItem::fromListed(record) : record});
    }
    runOnMain([self, generation, changes = std::move(changes)] {
      if (!self) return;
      self->readingEntries_ = false;
      // Another place, or a listing started since: that listing read the folder after these changes.
      if (self->generation_ == generation) self->applyEntryChanges(changes);
      if (!self->changedNames_.isEmpty()) self->entryChangesTimer_->start();
    });
  });
}

bool FolderModel::inServersOrder() const {
  return !sortDescriptor_ && folder_ && FolderSource::kindOf(*folder_) == FolderSource::Kind::server;
}

void FolderModel::applyEntryChanges(const std::vector<EntryChange>& changes) {
  if (loading_ || listingWaiting_) {
    // Read again once the listing on its way is in.
    for (const EntryChange& change : changes) changedNames_.insert(change.name.toUtf8());
    return;
  }
  // Where each entry stands now: one pass over the listing, however many entries changed.
  QHash<QString, int> rowOf;
  for (const EntryChange& change : changes) rowOf.insert(change.name, -1);
  for (int row = 0; row < static_cast<int>(listing_.size()); ++row) {
    const auto found = rowOf.find(listing_[size_t(row)]->name);
    if (found != rowOf.end()) found.value() = row;
  }
  std::vector<int> rows;
  rows.reserve(changes.size());
  for (const EntryChange& change : changes) rows.push_back(rowOf.value(change.name));

  const bool shown = !searchText_ && folder_ && shownFolder_ == folder_;
  // In the server's order an entry has no place by its name or date: a changed one stays where it
  // is, a new one comes last, as the server lists an entry made after the others.
  const bool serversOrder = inServersOrder();
  const ItemSorter sorter(sortDescriptor_);
  const auto before = [&sorter](const FileItemPtr& a, const FileItemPtr& b) { return sorter.lessThan(*a, *b); };
  // Each change is a removal from one row and an insertion at another (either may be none); the
  // rows of the changes still to come shift with them.
  const auto shift = [&rows](size_t done, int removedAt, int insertedAt) {
    for (size_t i = done + 1; i < rows.size(); ++i) {
      if (rows[i] < 0) continue;
      if (removedAt >= 0 && rows[i] > removedAt) --rows[i];
      if (insertedAt >= 0 && rows[i] >= insertedAt) ++rows[i];
    }
  };
  const auto replaceInSource = [this](const FileItemPtr& old, const FileItemPtr& record) {
    FileItemList& source = ownSource();
    const auto it = std::find(source.begin(), source.end(), old);
    if (it == source.end()) return;
    if (record)
      *it = record;
    else
      source.erase(it);
  };

  for (size_t i = 0; i < changes.size(); ++i) {
    const int row = rows[i];
    FileItemPtr record = changes[i].record;
    if (row < 0 && !record) continue;
    if (row >= 0) {
      const FileItemPtr old = listing_[size_t(row)];
      // A folder keeps its record, so that its rows opened in a view stay with it: only its date
      // can change. An entry that became a folder or stopped being one goes, and comes anew.
      if (record && old->isDirectory && record->isDirectory) {
        old->dateModified = record->dateModified;
        old->dateIsDayOnly = record->dateIsDayOnly;
        old->dateIsToTheMinute = record->dateIsToTheMinute;
        record = old;
      }
      if (!record || old->isDirectory != record->isDirectory) {
        if (shown) beginRemoveRows({}, row, row);
        listing_.erase(listing_.begin() + row);
        if (shown) {
          items_.erase(items_.begin() + row);
          itemTraits_.erase(itemTraits_.begin() + row);
          endRemoveRows();
        }
        replaceInSource(old, nullptr);
        shift(i, row, -1);
        if (!record) continue;
      } else {
        // Where it belongs now, among the others: a new date moves it in an order by date.
        int to = row;
        if (serversOrder)
          to = row;
        else if (row > 0 && before(record, listing_[size_t(row) - 1]))
          to = int(std::upper_bound(listing_.begin(), listing_.begin() + row, record, before) - listing_.begin());
        else if (row + 1 < int(listing_.size()) && before(listing_[size_t(row) + 1], record))
          to = int(std::upper_bound(listing_.begin() + row + 1, listing_.end(), record, before) - listing_.begin()) - 1;
        replaceInSource(old, record);
        if (to != row) {
          if (shown) beginMoveRows({}, row, row, {}, to > row ? to + 1 : to);
          const auto move = [row, to](auto& list) {
            if (to > row)
              std::rotate(list.begin() + row, list.begin() + row + 1, list.begin() + to + 1);
            else
              std::rotate(list.begin() + to, list.begin() + row, list.begin() + row + 1);
          };
          move(listing_);
          if (shown) {
            move(items_);
            move(itemTraits_);
            endMoveRows();
          }
        }
        listing_[size_t(to)] = record;
        if (shown) {
          items_[size_t(to)] = record;
          itemTraits_[size_t(to)] = traitsOf(*record);
          Q_EMIT dataChanged(index(to), index(to));
        }
        shift(i, row, to);
        continue;
      }
    }
    // A new entry (or one that came anew) takes its place in the order.
    const int to = serversOrder
                       ? int(listing_.size())
                       : int(std::upper_bound(listing_.begin(), listing_.end(), record, before) - listing_.begin());
    if (shown) beginInsertRows({}, to, to);
    listing_.insert(listing_.begin() + to, record);
    if (shown) {
      items_.insert(items_.begin() + to, record);
      itemTraits_.insert(itemTraits_.begin() + to, traitsOf(*record));
      endInsertRows();
    }
    ownSource().push_back(record);
    shift(i, -1, to);
  }
  if (shown) Q_EMIT itemsChanged();
  Q_EMIT loaded();
}

}  // namespace korvale

#include "moc_FolderModel.cpp"
