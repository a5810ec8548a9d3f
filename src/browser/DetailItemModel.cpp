#include "browser/DetailItemModel.h"

#include <QDir>
#include <QLocale>
#include <QMimeDatabase>
#include <QPointer>
#include <algorithm>
#include <utility>

#include "browser/FolderModel.h"
#include "files/model/FinderTags.h"
#include "files/model/FolderListing.h"
#include "files/model/TrashedItem.h"
#include "platform/ByteCountFormatter.h"
#include "platform/DateFormatter.h"
#include "platform/Dispatch.h"
#include "platform/Symbols.h"
#include "ui/Colors.h"
#include "ui/LinkEmblem.h"
#include "ui/TagDotsView.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {

// Enough for the rows of many listings; more start again rather than grow without end.
constexpr qsizetype kMostKeptTexts = 8192;

struct ColumnInfo {
  const char* title;
  int width;
  const char* sortKey;
  bool ascendingFirst;
};

constexpr ColumnInfo kColumns[DetailItemModel::ColumnCount] = {
    {"Name", 250, "name", true}, {"Date Modified", 150, "datemodified", false}, {"Type", 100, "kind", true},
    {"Size", 80, "size", false}, {"Location", 200, "url.path", true},
};

bool isColumn(int column) {
  return column >= 0 && column < DetailItemModel::ColumnCount;
}

using FoundTags = std::vector<std::vector<std::pair<QUuid, QStringList>>>;

// The tags of the local rows that have any, read in parts of at least `rowsPerPart` rows, each part
// on a thread of its own and its finds kept apart (no lock between the readers).
FoundTags readTagsInParts(const FileItemList& rows, size_t rowsPerPart) {
  FoundTags found(static_cast<size_t>(partsFor(rows.size(), rowsPerPart)));
  runInParts(rows.size(), int(found.size()), [&](int part, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i)
      if (rows[i]->url.isLocalFile())
        if (QStringList names = finderTagNames(rows[i]->url); !names.isEmpty())
          found[size_t(part)].emplace_back(rows[i]->id, std::move(names));
  });
  return found;
}

}  // namespace

DetailItemModel::DetailItemModel(QObject* parent) : QAbstractItemModel(parent), homePath_(QDir::homePath()) {
  ownFolder_ = new FolderModel(this);
  setFolderModel(ownFolder_);
}

DetailItemModel::~DetailItemModel() {
  // The folder model may outlive this one (the pane's), or die with it (its own, a child).
  if (folder_) disconnect(folder_, nullptr, this, nullptr);
}

void DetailItemModel::setFolderModel(FolderModel* folder) {
  if (!folder || folder == folder_) return;
  beginResetModel();
  if (folder_) disconnect(folder_, nullptr, this, nullptr);
  folder_ = folder;
  connect(folder_, &QAbstractItemModel::modelAboutToBeReset, this, &DetailItemModel::sourceAboutToBeReset);
  connect(folder_, &QAbstractItemModel::modelReset, this, &DetailItemModel::sourceReset);
  connect(folder_, &QAbstractItemModel::rowsAboutToBeInserted, this, [this](const QModelIndex&, int first, int last) {
    followingRowChanges_ = true;
    beginInsertRows({}, first, last);
  });
  connect(folder_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
    relocateTopRows();
    endInsertRows();
    followingRowChanges_ = false;
    readTags(FileItemList(items().begin() + first, items().begin() + last + 1));
  });
  connect(folder_, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int first, int last) {
    followingRowChanges_ = true;
    beginRemoveRows({}, first, last);
  });
  connect(folder_, &QAbstractItemModel::rowsRemoved, this, [this] {
    relocateTopRows();
    endRemoveRows();
    followingRowChanges_ = false;
  });
  connect(folder_, &QAbstractItemModel::rowsAboutToBeMoved, this,
          [this](const QModelIndex&, int first, int last, const QModelIndex&, int destination) {
            followingRowChanges_ = true;
            beginMoveRows({}, first, last, {}, destination);
          });
  connect(folder_, &QAbstractItemModel::rowsMoved, this, [this] {
    relocateTopRows();
    endMoveRows();
    followingRowChanges_ = false;
  });
  connect(folder_, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
            sourceRowsReplaced(topLeft.row(), bottomRight.row());
          });
  takeSourceRows();
  endResetModel();
  readTagsOfAllRows();
}

const FileItemList& DetailItemModel::items() const {
  static const FileItemList none;
  return folder_ ? folder_->items() : none;
}

void DetailItemModel::sourceAboutToBeReset() {
  beginResetModel();
}

void DetailItemModel::sourceReset() {
  takeSourceRows();
  endResetModel();
  readTagsOfAllRows();
}

void DetailItemModel::takeSourceRows() {
  tagsById_.clear();
  ++tagsGeneration_;
  locations_.clear();
  // The same records in a new order keep their opened folders: those rows take the order too.
  // One pass, with the records asked for a few rows ahead: a big listing's records lie all over
  // the heap, and waiting for each in turn made most of the GUI thread's time on a new listing.
  std::optional<ItemSorter> sorter;
  const FileItemList& rows = items();
  for (size_t row = 0; row < rows.size(); ++row) {
    // Only a folder has children: the others' records are not read at all.
    if (!(folder_->rowTraits(int(row)) & FolderModel::FolderRow)) continue;
    const FileItem* item = rows[row].get();
    if (!item->children || item->children->empty()) continue;
    if (!sorter) sorter.emplace(folder_->sortDescriptor());
    sorter->sortTree(*rows[row]->children);
    locations_.insert(item, {nullptr, static_cast<int>(row)});
    rememberLocations(*item->children, item);
  }
}

void DetailItemModel::sourceRowsReplaced(int first, int last) {
  if (first < 0 || last < first || last >= static_cast<int>(items().size())) return;
  const FileItemList rows(items().begin() + first, items().begin() + last + 1);
  // A record read again may carry other tags (another program set them): they are read again too.
  for (const FileItemPtr& item : rows) tagsById_.remove(item->id);
  readTags(rows);
  Q_EMIT dataChanged(index(first, 0), index(last, ColumnCount - 1));
}

void DetailItemModel::relocateTopRows() {
  forgetTagBlocks();
  if (tagSlicesPending_) {
    // Rows moved while a big listing's rows were handed to the tag readers a slice at a time: the
    // slices start over, so that no row is passed by.
    tagSlicesPending_ = false;
    ++tagSlicing_;
    QPointer<DetailItemModel> self(this);
    runOnMain([self] {
      if (self) self->readTagsOfAllRows();
    });
  }
  std::vector<const FileItem*> gone;
  for (auto it = locations_.begin(); it != locations_.end(); ++it) {
    if (it.value().parent) continue;
    const auto found = std::find_if(items().begin(), items().end(),
                                    [item = it.key()](const FileItemPtr& row) { return row.get() == item; });
    if (found == items().end())
      gone.push_back(it.key());
    else
      it.value().row = static_cast<int>(found - items().begin());
  }
  for (const FileItem* item : gone) forgetLocationsUnder(item);
}

void DetailItemModel::forgetLocationsUnder(const FileItem* item) {
  if (!locations_.remove(item) || !item->children) return;
  for (const FileItemPtr& child : *item->children) forgetLocationsUnder(child.get());
}

int DetailItemModel::defaultWidth(int column) {
  return isColumn(column) ? kColumns[column].width : 100;
}

QString DetailItemModel::sortKey(int column) {
  return isColumn(column) ? QString::fromLatin1(kColumns[column].sortKey) : QString();
}

bool DetailItemModel::sortsAscendingFirst(int column) {
  return !isColumn(column) || kColumns[column].ascendingFirst;
}

void DetailItemModel::setItems(const FileItemList& items) {
  folder_->showItems(items);
}

void DetailItemModel::setTree(bool tree) {
  if (tree == tree_) return;
  beginResetModel();
  tree_ = tree;
  endResetModel();
}

void DetailItemModel::rememberLocations(const FileItemList& rows, const FileItem* parent) {
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    const FileItem* item = rows[row].get();
    if (!item->children || item->children->empty()) continue;
    locations_.insert(item, {parent, row});
    rememberLocations(*item->children, item);
  }
}

const FileItemList* DetailItemModel::rowsOf(const FileItem* parent) const {
  if (!parent) return &items();
  return parent->children ? &*parent->children : nullptr;
}

FileItemPtr DetailItemModel::itemAt(int row) const {
  const FileItemList& rows = items();
  return row >= 0 && row < static_cast<int>(rows.size()) ? rows[size_t(row)] : nullptr;
}

FileItemPtr DetailItemModel::itemAt(const QModelIndex& index) const {
  const FileItem* item = rowItem(index);
  if (!item) return nullptr;
  return (*rowsOf(static_cast<const FileItem*>(index.internalPointer())))[index.row()];
}

const FileItem* DetailItemModel::rowItem(const QModelIndex& index) const {
  // The views ask for every row when they lay out a listing: no reference is taken here, which
  // in a listing of 100,000 would touch as many counters shared with the threads that made them.
  if (!index.isValid()) return nullptr;
  const FileItemList* rows = rowsOf(static_cast<const FileItem*>(index.internalPointer()));
  if (!rows || index.row() < 0 || index.row() >= static_cast<int>(rows->size())) return nullptr;
  return (*rows)[index.row()].get();
}

QModelIndex DetailItemModel::indexOf(const FileItem& item, int column) const {
  const FileItemList& rows = items();
  for (int row = 0; row < static_cast<int>(rows.size()); ++row)
    if (rows[size_t(row)]->id == item.id) return createIndex(row, column, nullptr);
  // Opened folders are few: look through their children.
  for (auto it = locations_.constBegin(); it != locations_.constEnd(); ++it) {
    const FileItemList& children = *it.key()->children;
    for (int row = 0; row < static_cast<int>(children.size()); ++row)
      if (children[row]->id == item.id) return createIndex(row, column, const_cast<FileItem*>(it.key()));
  }
  return {};
}

bool DetailItemModel::isExpandable(const FileItem& item) const {
  return tree_ && item.isDirectory && !item.name.startsWith(QLatin1Char('.'));
}

bool DetailItemModel::isExpandableRow(const QModelIndex& index, const FileItem& item) const {
  if (index.internalPointer() || !folder_) return isExpandable(item);
  const quint8 traits = folder_->rowTraits(index.row());
  return tree_ && (traits & FolderModel::FolderRow) && !(traits & FolderModel::DotNameRow);
}

QModelIndex DetailItemModel::index(int row, int column, const QModelIndex& parent) const {
  if (!isColumn(column) || row < 0) return {};
  // A top-level row (the layout asks for each): the folder model's count is all there is to check.
  if (!parent.isValid()) {
    const FolderModel* folder = folder_.data();
    return folder && row < static_cast<int>(folder->items().size()) ? createIndex(row, column, nullptr) : QModelIndex();
  }
  const FileItem* parentItem = nullptr;
  if (parent.isValid()) {
    parentItem = rowItem(parent);
    if (!parentItem) return {};
  }
  const FileItemList* rows = rowsOf(parentItem);
  if (!rows || row >= static_cast<int>(rows->size())) return {};
  return createIndex(row, column, const_cast<FileItem*>(parentItem));
}

QModelIndex DetailItemModel::parent(const QModelIndex& index) const {
  if (!index.isValid() || !index.internalPointer()) return {};
  const auto* parentItem = static_cast<const FileItem*>(index.internalPointer());
  const auto location = locations_.constFind(parentItem);
  if (location == locations_.constEnd()) return {};
  return createIndex(location->row, NameColumn, const_cast<FileItem*>(location->parent));
}

int DetailItemModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(items().size());
  if (parent.column() != NameColumn) return 0;
  const FileItem* item = rowItem(parent);
  if (!item || !isExpandableRow(parent, *item) || !item->children) return 0;
  return static_cast<int>(item->children->size());
}

int DetailItemModel::columnCount(const QModelIndex&) const {
  return ColumnCount;
}

bool DetailItemModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return !items().empty();
  if (parent.column() != NameColumn) return false;
  const FileItem* item = rowItem(parent);
  // A folder not listed yet may have entries: it shows the disclosure arrow until it is opened.
  return item && isExpandableRow(parent, *item) && (!item->children || !item->children->empty());
}

bool DetailItemModel::canFetchMore(const QModelIndex& parent) const {
  if (!parent.isValid() || parent.column() != NameColumn) return false;
  const FileItem* item = rowItem(parent);
  return item && isExpandableRow(parent, *item) && !item->children && !loading_.contains(item->id);
}

void DetailItemModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  const FileItemPtr folder = itemAt(parent);
  loading_.insert(folder->id);
  QPointer<DetailItemModel> self(this);
  // A failed cloud listing is followed by an empty success; the row must not take that for its entries.
  auto failed = std::make_shared<bool>(false);
  FolderListing::loadChildren(
      folder->url, folder_ && folder_->showsHiddenFiles(),
      [self, folder, failed](const Error& error) {
        *failed = true;
        if (!self) return;
        // The row may be opened again to try once more.
        self->loading_.remove(folder->id);
        Q_EMIT self->childrenFailed(folder, error.message);
        Q_EMIT self->childrenLoaded(folder);
      },
      [self, folder, failed](FileItemList children) {
        if (!self || *failed) return;
        self->loading_.remove(folder->id);
        self->setChildren(folder, std::move(children));
        Q_EMIT self->childrenLoaded(folder);
      });
}

void DetailItemModel::setChildren(const FileItemPtr& folder, FileItemList children) {
  const QModelIndex parent = indexOf(*folder);
  // A new listing has replaced the row meanwhile: its successor lists on its own opening.
  if (!parent.isValid() || folder->children) return;
  ItemSorter(folder_ ? folder_->sortDescriptor() : std::nullopt).sortTree(children);
  if (children.empty()) {
    folder->children = FileItemList{};
    Q_EMIT dataChanged(parent, parent);
    return;
  }
  beginInsertRows(parent, 0, static_cast<int>(children.size()) - 1);
  folder->children = std::move(children);
  locations_.insert(folder.get(), {static_cast<const FileItem*>(parent.internalPointer()), parent.row()});
  rememberLocations(*folder->children, folder.get());
  endInsertRows();
  readTags(*folder->children);
}

QString DetailItemModel::locationText(const Url& url, const QString& homePath) {
  const QString path = url.deletingLastPathComponent().path();
  // This computer's home folder says nothing of a server's folders.
  if (!url.isLocalFile()) return path;
  return WidgetText::pathFromHome(path, homePath);
}

QIcon DetailItemModel::iconFor(const FileItem& item) const {
  // Folders everywhere in the pane are the one filled folder symbol in the folder colour, so that
  // they stand apart from the files' coloured type icons at a glance.
  if (item.isDirectory) {
    static const QIcon folderIcon = Symbols::tintedIcon(QStringLiteral("folder.fill"), folderSymbolColor());
    return folderIcon;
  }
  if (item.cachedIcon) return *item.cachedIcon;
  if (!item.url.isLocalFile()) return item.icon();
  if (const auto named = iconsByName_.constFind(item.name); named != iconsByName_.constEnd()) return *named;
  if (iconsByName_.size() >= kMostKeptTexts) iconsByName_.clear();
  // The type from the name alone: painting a row never reads the file.
  static const QMimeDatabase mimeDatabase;
  const QMimeType type = mimeDatabase.mimeTypeForFile(item.name, QMimeDatabase::MatchExtension);
  auto cached = iconsByType_.constFind(type.name());
  if (cached == iconsByType_.constEnd()) {
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) icon = item.icon();
    cached = iconsByType_.insert(type.name(), icon);
  }
  iconsByName_.insert(item.name, *cached);
  return *cached;
}

QString DetailItemModel::dateText(const QDateTime& date, bool dayOnly) const {
  if (!datesLookedAt_) {
    datesLookedAt_ = true;
    const QByteArray zone = DateFormatter::localZoneStamp();
    const QLocale locale;
    if (zone != datesZone_ || locale != datesLocale_) {
      dateTexts_.clear();
      datesZone_ = zone;
      datesLocale_ = locale;
    }
    QPointer<DetailItemModel> self(const_cast<DetailItemModel*>(this));
    runOnMain([self] {
      if (self) self->datesLookedAt_ = false;
    });
  }
  if (!date.isValid()) return DateFormatter::shortDateTime(date, dayOnly ? 86400 : 60, datesLocale_);
  const std::pair<qint64, bool> key{date.toMSecsSinceEpoch(), dayOnly};
  if (const auto kept = dateTexts_.constFind(key); kept != dateTexts_.constEnd()) return *kept;
  if (dateTexts_.size() >= kMostKeptTexts) dateTexts_.clear();
  // The locale's short date and its time to the minute: the short time of some locales (the C
  // locale's "HH:mm:ss") carries seconds, which only crowd the column. A date known to the day
  // only has no time of day: it would be made up.
  return *dateTexts_.insert(key, DateFormatter::shortDateTime(date, dayOnly ? 86400 : 60, datesLocale_));
}

void DetailItemModel::forgetDateTexts() {
  dateTexts_.clear();
}

void DetailItemModel::setItemsPendingCut(const QSet<QString>& paths) {
  if (paths == itemsPendingCut_) return;
  itemsPendingCut_ = paths;
  rowsChanged(items(), {}, {PendingCutRole});
}

void DetailItemModel::rowsChanged(const FileItemList& rows, const QModelIndex& parent, const QList<int>& roles) {
  if (rows.empty()) return;
  Q_EMIT dataChanged(index(0, 0, parent), index(static_cast<int>(rows.size()) - 1, ColumnCount - 1, parent), roles);
  for (int row = 0; row < static_cast<int>(rows.size()); ++row)
    if (rows[row]->children && locations_.contains(rows[row].get()))
      rowsChanged(*rows[row]->children, index(row, 0, parent), roles);
}

void DetailItemModel::forgetTags() {
  tagsById_.clear();
  ++tagsGeneration_;
  readTagsOfAllRows();
}

void DetailItemModel::readTagsOfAllRows() {
  const quint64 slicing = ++tagSlicing_;
  tagSlicesPending_ = false;
  tagBlocks_.clear();
  tagBlocksWanted_.clear();
  ++tagBlockLayout_;
  if (items().size() <= kTagRowsHandedAtOnce) return readTags(allRows());
  if (items().size() >= kTagsReadInSightFrom) {
    // Opened folders' rows are few and read whole; the top level's as its rows come in sight.
    FileItemList opened;
    for (auto it = locations_.constBegin(); it != locations_.constEnd(); ++it)
      opened.insert(opened.end(), it.key()->children->begin(), it.key()->children->end());
    if (!opened.empty()) readTags(std::move(opened));
    tagBlocks_.assign((items().size() + kTagRowsReadInSight - 1) / kTagRowsReadInSight, TagBlock::unread);
    return;
  }
  // Opened folders' rows are few: at once. The top level a slice at a time between other events,
  // since copying a million rows' records for the readers held the GUI thread for that long.
  FileItemList opened;
  for (auto it = locations_.constBegin(); it != locations_.constEnd(); ++it)
    opened.insert(opened.end(), it.key()->children->begin(), it.key()->children->end());
  if (!opened.empty()) readTags(std::move(opened));
  readTagsFrom(0, slicing);
}

void DetailItemModel::readTagsFrom(size_t row, quint64 slicing) {
  const FileItemList& rows = items();
  const size_t end = std::min(rows.size(), row + kTagRowsHandedAtOnce);
  if (row < end) readTags(FileItemList(rows.begin() + std::ptrdiff_t(row), rows.begin() + std::ptrdiff_t(end)));
  tagSlicesPending_ = end < rows.size();
  if (!tagSlicesPending_) return;
  QPointer<DetailItemModel> self(this);
  runOnMain([self, end, slicing] {
    if (self && self->tagSlicing_ == slicing) self->readTagsFrom(end, slicing);
  });
}

void DetailItemModel::forgetTagBlocks() {
  if (tagBlocks_.empty()) return;
  ++tagBlockLayout_;
  tagBlocksWanted_.clear();
  tagBlocks_.assign((items().size() + kTagRowsReadInSight - 1) / kTagRowsReadInSight, TagBlock::unread);
}

void DetailItemModel::wantTagsOf(int row) const {
  const size_t block = size_t(row) / kTagRowsReadInSight;
  if (block >= tagBlocks_.size() || tagBlocks_[block] != TagBlock::unread) return;
  tagBlocks_[block] = TagBlock::reading;
  tagBlocksWanted_.push_back(block);
  if (tagBlocksWanted_.size() > 1) return;
  // After the draw that asks: the rows in sight come as one read.
  QPointer<DetailItemModel> self(const_cast<DetailItemModel*>(this));
  runOnMain([self] {
    if (self) self->readTagBlocksWanted();
  });
}

void DetailItemModel::readTagBlocksWanted() {
  if (tagBlocksWanted_.empty()) return;
  std::vector<size_t> blocks = std::exchange(tagBlocksWanted_, {});
  std::vector<std::pair<size_t, FileItemList>> rows;
  for (size_t block : blocks) {
    const size_t first = block * kTagRowsReadInSight;
    const size_t end = std::min(items().size(), first + kTagRowsReadInSight);
    if (first < end) rows.emplace_back(block, FileItemList(items().begin() + first, items().begin() + end));
  }
  QPointer<DetailItemModel> self(this);
  runBelowInterface(
      "read tags", [self, generation = tagsGeneration_, layout = tagBlockLayout_, rows = std::move(rows)] {
        std::vector<std::pair<QUuid, QStringList>> read;
        for (const auto& [block, blockRows] : rows)
          for (const FileItemPtr& item : blockRows)
            if (item->url.isLocalFile()) read.emplace_back(item->id, finderTagNames(item->url));
        runOnMain([self, generation, layout, rows, read = std::move(read)] {
          if (!self || self->tagsGeneration_ != generation) return;
          // Read anew: a row whose tags were removed meanwhile loses them.
          bool changed = false;
          for (const auto& [id, names] : read) {
            if (names.isEmpty()) {
              changed = self->tagsById_.remove(id) || changed;
            } else if (self->tagsById_.value(id) != names) {
              self->tagsById_.insert(id, names);
              changed = true;
            }
          }
          if (layout == self->tagBlockLayout_)
            for (const auto& entry : rows)
              if (entry.first < self->tagBlocks_.size()) self->tagBlocks_[entry.first] = TagBlock::read;
          if (!changed) return;
          // The rows of the blocks read (where they are now, when rows moved meanwhile: all of them).
          if (layout != self->tagBlockLayout_) return self->rowsChanged(self->items(), {}, {TagNamesRole});
          for (const auto& entry : rows) {
            const int first = int(entry.first * kTagRowsReadInSight);
            const int last = std::min(int(self->items().size()), first + int(kTagRowsReadInSight)) - 1;
            if (first <= last)
              Q_EMIT self->dataChanged(self->index(first, 0), self->index(last, ColumnCount - 1), {TagNamesRole});
          }
        });
      });
}

FileItemList DetailItemModel::allRows() const {
  FileItemList rows = items();
  for (auto it = locations_.constBegin(); it != locations_.constEnd(); ++it)
    rows.insert(rows.end(), it.key()->children->begin(), it.key()->children->end());
  return rows;
}

void DetailItemModel::readTags(FileItemList rows) {
  if (rows.size() <= kTagsReadAtOnce) {
    // Before the rows are first drawn, waited for: each file's read is a system call of its own, a
    // few microseconds, shared among cores from a few hundred rows on (a thread's start is worth
    // that many reads).
    FoundTags found = readTagsInParts(rows, kTagRowsReadPerThread);
    for (auto& part : found)
      for (auto& [id, names] : part) tagsById_.insert(id, std::move(names));
    return;
  }
  QPointer<DetailItemModel> self(this);
  runBelowInterface("read tags", [self, generation = tagsGeneration_, rows = std::move(rows)] {
    FoundTags found = readTagsInParts(rows, 4096);
    runOnMain([self, generation, found = std::move(found)] {
      if (!self || self->tagsGeneration_ != generation) return;
      bool any = false;
      for (const auto& part : found)
        for (const auto& [id, names] : part) {
          self->tagsById_.insert(id, names);
          any = true;
        }
      // Rows already drawn without their dots get them.
      if (any) self->rowsChanged(self->items(), {}, {TagNamesRole});
    });
  });
}

QVariant DetailItemModel::data(const QModelIndex& index, int role) const {
  const FileItem* item = rowItem(index);
  if (!item) return {};
  if (role == ItemIdRole) return item->id;
  // A big listing's tags are read as its rows are drawn or read out.
  const bool wantsTags =
      role == TagNamesRole || (role == Qt::AccessibleDescriptionRole && index.column() == NameColumn);
  if (wantsTags && !tagBlocks_.empty() && !index.internalPointer()) wantTagsOf(index.row());
  if (role == TagNamesRole) return tagsById_.value(item->id);
  if (role == PendingCutRole)
    return !itemsPendingCut_.isEmpty() && item->url.isLocalFile() && itemsPendingCut_.contains(item->url.path());
  switch (index.column()) {
    case NameColumn:
      // Shown on one line, a line break as a mark; edited and read out as it is.
      if (role == Qt::DisplayRole) return WidgetText::shownName(item->name);
      if (role == Qt::EditRole || role == Qt::AccessibleTextRole) return item->name;
      if (role == Qt::DecorationRole) return LinkEmblem::decorated(iconFor(*item), item->link);
      if (role == Qt::AccessibleDescriptionRole) {
        // The link emblem and the tag dots are only drawn: a screen reader hears them here.
        QStringList told{LinkEmblem::accessibleDescription(item->link),
                         TagDotsView::accessibleText(tagsById_.value(item->id))};
        told.removeAll(QString());
        return told.join(QStringLiteral(", "));
      }
      if (role == Qt::ToolTipRole) return item->url.isLocalFile() ? item->url.toLocalFile() : item->url.toString();
      break;
    case DateColumn:
      if (role == Qt::DisplayRole) {
        // In the Trash the column tells when each item was trashed.
        if (const TrashedItem* trashed = TrashedItem::of(*item))
          return trashed->deletionDate ? dateText(*trashed->deletionDate, false) : missingValue;
        if (!item->dateModified) return missingValue;
        return dateText(*item->dateModified, item->dateIsDayOnly);
      }
      break;
    case SizeColumn:
      if (role == Qt::DisplayRole)
        return item->isDirectory || !item->size ? missingValue : ByteCountFormatter::fileSize(*item->size);
      if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
      break;
    case KindColumn:
      if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return item->kind;
      break;
    case LocationColumn: {
      // A trashed item's location is the folder it was trashed from, where it would go back to.
      const TrashedItem* trashed = TrashedItem::of(*item);
      const Url& shown = trashed && !trashed->originalUrl.isEmpty() ? trashed->originalUrl : item->url;
      if (role == Qt::DisplayRole) return locationText(shown, homePath_);
      if (role == Qt::ToolTipRole) return shown.deletingLastPathComponent().path();
      break;
    }
    default:
      break;
  }
  return {};
}

bool DetailItemModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const FileItemPtr item = itemAt(index);
  if (!item || index.column() != NameColumn || role != Qt::EditRole) return false;
  const QString name = value.toString();
  if (name == item->name) return false;
  // The row keeps its old record: the listing that follows a rename brings the new one.
  Q_EMIT renameRequested(item, name);
  return false;
}

Qt::ItemFlags DetailItemModel::flags(const QModelIndex& index) const {
  // The tree view asks this twice of every top-level row when it lays out a listing: such a row
  // is answered from the folder model's traits alone, without the record.
  if (const FolderModel* folder = folder_.data(); folder && index.isValid() && !index.internalPointer()) {
    if (index.row() >= static_cast<int>(folder->items().size()) || !isColumn(index.column())) return {};
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
    if (index.column() == NameColumn) f |= Qt::ItemIsEditable;
    const quint8 traits = folder->rowTraits(index.row());
    if (!tree_ || !(traits & FolderModel::FolderRow) || (traits & FolderModel::DotNameRow))
      f |= Qt::ItemNeverHasChildren;
    return f;
  }
  const FileItem* item = rowItem(index);
  if (!item) return QAbstractItemModel::flags(index);
  // A row of the model's (rowItem found it): what the base class would answer after asking the
  // row and column counts again, twice for every row of a layout.
  Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  if (index.column() == NameColumn) f |= Qt::ItemIsEditable;
  // Every entry can be dragged out; the views start the drag themselves.
  f |= Qt::ItemIsDragEnabled;
  if (!isExpandableRow(index, *item)) f |= Qt::ItemNeverHasChildren;
  return f;
}

QVariant DetailItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || !isColumn(section)) return {};
  if (role == Qt::DisplayRole) {
    if (section == DateColumn && folder_ && folder_->isShowingTrash()) return QStringLiteral("Date Deleted");
    return QString::fromLatin1(kColumns[section].title);
  }
  if (role == Qt::TextAlignmentRole && section == SizeColumn)
    return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
  return {};
}

}  // namespace korvale

#include "moc_DetailItemModel.cpp"
