// The rows of a browser pane as a tree: the entries of a FolderModel at the top level and, under a
// folder the user opens, that folder's entries, listed once on first opening
// (FolderListing::loadChildren). The columns are Name, Date Modified, Type, Size and Location. The model
// serves every row from memory: painting and scrolling never touch the disk.
//
// It keeps no list of its own: its top level is the folder model's items(), followed change by
// change (a reset, or rows inserted, removed, moved and replaced), and the rows of opened folders
// are ordered and listed with the folder model's sort descriptor and hidden-files choice.
#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <optional>

#include "browser/ItemSorter.h"
#include "files/model/FileItem.h"

namespace korvale {

class FolderModel;

class DetailItemModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Column { NameColumn, DateColumn, KindColumn, SizeColumn, LocationColumn, ColumnCount };
  static constexpr int ItemIdRole = Qt::UserRole + 1;
  // The item's tag names (QStringList): read for every row when its listing arrives (at once for a
  // small listing, in the background for a big one, the rows then showing none until they are
  // read), so that drawing, scrolling and resizing never read the disk; none for cloud and server items.
  static constexpr int TagNamesRole = Qt::UserRole + 2;
  // Whether the entry is marked by the pane's pending Cut (bool): both views draw it dimmed.
  static constexpr int PendingCutRole = Qt::UserRole + 3;
  // The shown text of a missing date or size.
  static inline const QString missingValue = QStringLiteral("\u2013");

  // Shows a folder model of its own until it is given the pane's.
  explicit DetailItemModel(QObject* parent = nullptr);
  ~DetailItemModel() override;

  // The column's width when nothing is remembered, and the sort it stands for: its key and the
  // direction of a first click (sizes and dates start with the largest and newest).
  static int defaultWidth(int column);
  static QString sortKey(int column);
  static bool sortsAscendingFirst(int column);

  FolderModel* folderModel() const { return folder_.data(); }
  void setFolderModel(FolderModel* folder);
  // Shows the entries as given, through the folder model (FolderModel::showItems).
  void setItems(const FileItemList& items);
  const FileItemList& items() const;
  // The top-level entry of the row, or null.
  FileItemPtr itemAt(int row) const;
  // The entry of any row, or null.
  FileItemPtr itemAt(const QModelIndex& index) const;
  // Where the entry is shown (top level or an opened folder); invalid when nowhere.
  QModelIndex indexOf(const FileItem& item, int column = NameColumn) const;

  // Folders open in place only while a folder of the disk or a cloud drive is shown; Recents,
  // search results and server listings are flat.
  bool isTree() const { return tree_; }
  void setTree(bool tree);
  // Whether rows are being inserted, removed or moved after the folder model's: what the views
  // do meanwhile (a selected row removed) is their following, not the user's doing.
  bool isFollowingRowChanges() const { return followingRowChanges_; }
  // Tags were changed: every row's are read again.
  void forgetTags();
  // Listings of up to this many rows have their tags read at once, the calling thread waiting,
  // on several cores for more than kTagRowsReadPerThread rows.
  static constexpr size_t kTagsReadAtOnce = 2000;
  static constexpr size_t kTagRowsReadPerThread = 256;
  // A bigger listing's rows are handed to the background readers this many at a time, between
  // other events.
  static constexpr size_t kTagRowsHandedAtOnce = 16384;
  // From this many rows on, only the rows that are drawn or read out have their tags read, in the
  // background, a block of kTagRowsReadInSight around each: a million rows' tags took seconds of
  // processor time after the folder was shown, for rows the user mostly never sees. Such a row
  // shows its dots once its block is read.
  static constexpr size_t kTagsReadInSightFrom = 65536;
  static constexpr size_t kTagRowsReadInSight = 256;
  // The local paths marked by a pending Cut. Kept by path, not by record, so that the marks stay on
  // the entries through the new records of later listings.
  const QSet<QString>& itemsPendingCut() const { return itemsPendingCut_; }
  void setItemsPendingCut(const QSet<QString>& paths);
  // Whether the folder's entries are being listed for an opening.
  bool isLoadingChildren(const FileItem& item) const { return loading_.contains(item.id); }
  bool isExpandable(const FileItem& item) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The Location text: the parent folder's path, with the home folder shown as "~".
  static QString locationText(const Url& url, const QString& homePath);
  // The locale changed: the dates are written anew.
  void forgetDateTexts();

 Q_SIGNALS:
  // A name cell was edited to a new name; the rename itself is the pane's.
  void renameRequested(const FileItemPtr& item, const QString& newName);
  // An opened folder's listing has ended (its rows are in place, or it failed and may be opened again).
  void childrenLoaded(const FileItemPtr& folder);
  // An opened folder's entries could not be listed; the row stays unlisted and may be opened again.
  void childrenFailed(const FileItemPtr& folder, const QString& message);

 private:
  struct Location {
    const FileItem* parent = nullptr;  // null at the top level
    int row = 0;
  };
  const FileItemList* rowsOf(const FileItem* parent) const;
  // isExpandable() of the row's entry; a top-level row answers from the folder model's traits,
  // without reading the record (the view's layout asks it of every row).
  bool isExpandableRow(const QModelIndex& index, const FileItem& item) const;
  // The entry of any row without taking a reference, or null.
  const FileItem* rowItem(const QModelIndex& index) const;
  void rememberLocations(const FileItemList& rows, const FileItem* parent);
  // The folder model's rows moved (rows inserted, removed or moved): the opened folders at the top
  // level take their new rows, and those gone take their opened rows with them.
  void relocateTopRows();
  void forgetLocationsUnder(const FileItem* item);
  // The folder model's signals, followed.
  void sourceAboutToBeReset();
  void sourceReset();
  // The rows of a new list of the folder model: opened folders' rows in its order, tags unread.
  void takeSourceRows();
  void sourceRowsReplaced(int first, int last);
  void setChildren(const FileItemPtr& folder, FileItemList children);
  QIcon iconFor(const FileItem& item) const;
  // The Date column's text of a moment, to the minute or (dayOnly) to the day.
  QString dateText(const QDateTime& date, bool dayOnly) const;
  // Reads the tags of the rows into tagsById_ (see TagNamesRole).
  void readTags(FileItemList rows);
  // Reads the tags of every row; a big listing's rows are handed over a slice at a time.
  void readTagsOfAllRows();
  void readTagsFrom(size_t row, quint64 slicing);
  // A big listing's row is drawn or read out (see kTagsReadInSightFrom): its block's tags are read
  // unless they are, or are on their way.
  void wantTagsOf(int row) const;
  void readTagBlocksWanted();
  // The blocks of top-level rows shifted (rows inserted, removed or moved): they are read again
  // as they come in sight.
  void forgetTagBlocks();
  // Every row: the top level and the rows of opened folders.
  FileItemList allRows() const;
  // Every shown row (opened folders' rows too) may look different now.
  void rowsChanged(const FileItemList& rows, const QModelIndex& parent, const QList<int>& roles);

  // The pane's folder model may go first when the pane is taken down: the rows are then none.
  QPointer<FolderModel> folder_;
  FolderModel* ownFolder_ = nullptr;
  // Where each folder with listed children sits, for parent().
  QHash<const FileItem*, Location> locations_;
  QSet<QUuid> loading_;
  bool tree_ = true;
  bool followingRowChanges_ = false;
  QString homePath_;
  mutable QHash<QString, QIcon> iconsByType_;
  // A local file's type icon by its name: the type is found by matching the name against the
  // types' patterns, at every paint of the row otherwise.
  mutable QHash<QString, QIcon> iconsByName_;
  // The dates' texts by moment and precision: writing a date in local time looks up the zone's
  // rules at every call (the zone file's status among them), for every row drawn. The texts are let
  // go when the locale or the zone (DateFormatter::localZoneStamp) changed, which is looked at
  // once in each pass of the event loop that writes dates, or when the pane's locale changes.
  mutable QHash<std::pair<qint64, bool>, QString> dateTexts_;
  mutable QLocale datesLocale_;
  mutable QByteArray datesZone_;
  mutable bool datesLookedAt_ = false;
  // Only rows with tags; a new listing or forgetTags() starts a new generation of them.
  QHash<QUuid, QStringList> tagsById_;
  quint64 tagsGeneration_ = 0;
  // Slices of rows handed to the tag readers: a newer run, or rows moved meanwhile, start over.
  quint64 tagSlicing_ = 0;
  bool tagSlicesPending_ = false;
  // A big listing's tags by block of kTagRowsReadInSight rows: not read, on their way, read. Empty
  // for a smaller listing, whose tags are all read with it. Blocks wanted while drawing gather
  // until the events of the draw are over.
  enum class TagBlock : quint8 { unread, reading, read };
  mutable std::vector<TagBlock> tagBlocks_;
  mutable std::vector<size_t> tagBlocksWanted_;
  // Counts the shifts of the blocks: a read that began before one marks no block read.
  quint64 tagBlockLayout_ = 0;
  QSet<QString> itemsPendingCut_;
};

}  // namespace korvale
