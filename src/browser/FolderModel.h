// What a pane lists: one place, loaded by URL through the FolderSource its scheme chooses (a folder
// of the disk, of a cloud drive or of a server), or the recently used files; sorted (folders first, then by the sort
// descriptor, ItemSorter). While a search runs it shows the search's results instead: a walk of the folder and its
// subfolders (of the home folder when no folder is shown) by a SearchManager, or, for a server or cloud folder, the
// matching entries of its listing. It knows no widget.
//
// It is the one list the pane's views show: a flat Qt model of `items()`, one row per entry, which
// the pane's tree model (DetailItemModel) observes through the usual model signals. A new listing,
// order or search replaces the rows whole (a model reset); a change on disk of a few entries of the
// folder shown updates just those rows (inserted, removed, moved or replaced), so that selection,
// scroll position and opened folders stay where they are without being put back.
//
// A big listing is sorted on a background thread; the previous order stays on screen until the
// new one is ready, and a newer listing or sort supersedes one still running.
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "browser/ItemSorter.h"
#include "files/model/FileItem.h"
#include "files/search/SearchMatcher.h"
#include "files/search/SearchOptions.h"
#include "platform/Url.h"

class QTimer;

namespace korvale {

class CloudFolderSource;
class FolderSource;
class LocalFolderSource;
class SearchManager;
class ServerFolderSource;

class FolderModel : public QAbstractListModel {
  Q_OBJECT
 public:
  // The sort modes of the tab's sort pop-up.
  enum class SortKey { name, dateModified, kind, size };
  // Listings of at least this many entries are sorted off the GUI thread.
  static constexpr size_t kBackgroundSortThreshold = 1000;

  explicit FolderModel(QObject* parent = nullptr);
  ~FolderModel() override;

  // The folder listed, or nothing (no folder, or the recently used files).
  const std::optional<Url>& folder() const { return folder_; }
  bool isShowingRecents() const { return showingRecents_; }
  // Whether the folder listed is a Trash's files/ folder: its entries are TrashedItems, which carry
  // where they came from and when they were trashed.
  bool isShowingTrash() const { return showingTrash_; }
  // The items to show: the listing, or the search results while searching.
  const FileItemList& items() const { return items_; }
  // The whole listing of the folder, sorted.
  const FileItemList& listing() const { return listing_; }

  // Lists the folder (and watches a local one); the previous listing stays until the new one
  // arrives, but for a server's and for another drive folder's: their entries go at once, none of
  // them being of the folder on its way. A server's entries come in the server's order until the
  // user chooses one.
  void load(const Url& folder);
  // The record of a place named by its URL alone, as the source that lists it names it; null for
  // an empty URL.
  FileItemPtr recordOf(const Url& place) const;
  // The source of the server folders, which also searches a server and holds the provider of the
  // server the pane opened.
  ServerFolderSource* serverSource() const { return serverSource_; }
  // Shows the folder with no items, as one the user may not read; it is watched all the same, so
  // a change of its rights lists it.
  void showUnreadable(const Url& folder);
  // Lists the recently used files, newest first (not sorted by the key).
  void loadRecents();
  // Lists the same place again.
  void reload();
  // An entry of the server folder shown, as its server lists it after Korvale wrote it: its row
  // shows the new record (or a row is added for it) in place, the other rows, the selection and
  // the status staying as they are. Nothing while that folder's listing is on its way.
  void updateServerEntry(const FileItemPtr& record);
  // Shows entries listed elsewhere, in the order given, with no folder: for a view shown on its own.
  void showItems(FileItemList items);
  // Whether a folder's listing is on its way (from load() until loaded, or until another place
  // replaces it).
  bool isLoading() const { return loading_; }
  // Whether items() are still those of the place shown before, while the place now named (a folder
  // of the disk, Recents) is listed: they are shown, not acted on.
  bool showsRowsOfPlaceBefore() const { return rowsOfPlaceBefore_; }
  // Shows nothing; a listing still on its way is dropped.
  void clear();

  // Changes on disk of the folder shown: up to this many entries changed at once update their rows
  // in place (each entry read again on its own); more, or a change the watcher cannot name (lost
  // events, the folder's own rights), list the folder again whole, once the changes settle.
  static constexpr size_t kMostEntriesUpdatedInPlace = 256;
  // How long the changes of entries gather before they are read: one file written brings several
  // events, and a copy of a few files several files' worth.
  static constexpr int kEntryChangesGatherMs = 20;
  // How long a change of the whole folder waits for quiet before the folder is listed again.
  static constexpr int kWholeFolderDebounceMs = 500;

  // A cloud folder has no watcher: while one is shown it is listed again every so often, unless a
  // search is shown, a name is being edited (listings held) or the application is not active.
  static constexpr int kCloudPollMs = 30000;
  bool isPollingCloudFolder() const;
  void setApplicationActive(bool active);
  void setCloudPollIntervalForTesting(int ms);

  // While held, a new whole listing of the folder shown waits, and the newest of them is shown
  // when released; entries changed on disk keep updating their rows. The pane holds it while a
  // name is edited: replacing every row would close the editor.
  void setListingsHeld(bool held);
  bool areListingsHeld() const { return listingsHeld_; }

  // What the views ask of every row when they lay out a listing (is it a folder, may it be
  // opened), kept a byte a row beside items(), made off the GUI thread with a big listing's rows:
  // the records of a million entries lie all over the heap, and reading each one's to answer held
  // the GUI thread for half a second.
  enum RowTrait : quint8 { FolderRow = 1, DotNameRow = 2 };
  quint8 rowTraits(int row) const {
    return row >= 0 && size_t(row) < itemTraits_.size() ? itemTraits_[size_t(row)] : quint8(0);
  }
  static quint8 traitsOf(const FileItem& item);

  int rowCount(const QModelIndex& parent = {}) const override;
  // The entry's name; the records themselves are items().
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // A big folder just chosen shows its first rows (the first in the order shown) while the rest of
  // its listing is still being read; items() then holds only those, and this the number of entries
  // the folder lists. Empty otherwise.
  static constexpr size_t kFirstRowsFrom = 4096;
  static constexpr size_t kFirstRows = 512;
  std::optional<size_t> firstRowsOf() const { return firstRowsOf_; }

  // Whether entries whose names start with a dot are listed (the user's setting, handed in by the
  // pane); it counts from the next load.
  bool showsHiddenFiles() const { return showHiddenFiles_; }
  void setShowHiddenFiles(bool show);

  // The sort mode closest to the descriptor (a sort by location counts as by name).
  SortKey sortKey() const;
  // Sorts by the mode: name A to Z, newest first, kind A to Z, largest first.
  void setSortKey(SortKey key);
  static SortDescriptor descriptorFor(SortKey key);
  // The order of the listing and of search results: none until the user chooses one (folders
  // first, then names A to Z).
  const std::optional<SortDescriptor>& sortDescriptor() const { return sortDescriptor_; }
  void setSortDescriptor(const std::optional<SortDescriptor>& descriptor);

  // Searching: a non-empty text empties items() and starts a search after a short pause in typing
  // (a newer text replaces it); results come in while it runs. Empty text ends the search and shows
  // the listing again. endSearch() ends it without showing the listing, for a load that follows.
  bool isSearching() const { return searchText_.has_value(); }
  // Whether results may still come (the pause, or the search itself).
  bool isSearchRunning() const { return searchRunning_; }
  // The text searched for, or empty when not searching.
  QString searchText() const { return searchText_.value_or(QString()); }
  // Why the search found nothing when its text is not a valid expression; empty otherwise.
  QString searchError() const { return searchError_; }
  void search(const QString& text, const SearchOptions& options);
  void endSearch();

 Q_SIGNALS:
  // items() has changed (a listing arrived, the order or the search changed, entries changed on
  // disk), after the model's own signals of the change.
  void itemsChanged();
  // A load or reload has ended, or changes on disk have been shown; after itemsChanged.
  void loaded();
  // What the user is told about the listing just shown (a server cut it short, say); before loaded.
  void listingNotice(const QString& notice);
  // isLoading() has changed: a folder's listing started, or it ended or was dropped.
  void loadingChanged(bool loading);
  // showsRowsOfPlaceBefore() has changed; when it ends, after the model's reset to the new rows.
  void rowsOfPlaceBeforeChanged(bool shown);
  // The folder could not be listed; sent after itemsChanged (with no items) and before loaded. A
  // cloud folder listed again (a poll, a reload) keeps the entries it showed.
  void loadFailed(const QString& message);
  // A cloud folder could not be listed, the first time since it was chosen or last listed: the
  // failure to tell the user about, once, not at every poll.
  void cloudLoadFailed(const korvale::Url& folder, const QString& message);
  // The search has delivered all its results.
  void searchFinished();
  // The text is not a valid regular expression; nothing is searched.
  void invalidSearchExpression(const QString& message);

 private:
  // Starts or stops the cloud poll for the place shown now.
  void updateCloudPoll();
  // Remembers the folder as the place shown; answers whether it is watched already.
  bool enterFolder(const Url& folder);
  void setLoading(bool loading);
  void setRowsOfPlaceBefore(bool shown);
  FolderSource* sourceFor(const Url& folder) const;
  // Every source's answers on their way are dropped.
  void forgetAnswers();
  void sourceListed(FolderSource* source, const Url& folder, const QString& notice);
  void sourceFailed(const Url& folder, const QString& message);
  // Takes a new listing (or the same one again for a new order), sorts it and shows it; `loaded`
  // follows once it is shown when `endsLoad` is set. `firstRowsStay`: the listing is a big folder's
  // first rows in a new order, still only its first rows.
  void setListing(FileItemList items, bool endsLoad, bool firstRowsStay = false);
  // Sorts the listing as it came (source_) again and shows it.
  void sortSource(bool endsLoad);
  // Rows with their traits (rowTraits), made together off the GUI thread.
  struct ShownRows {
    FileItemList items;
    std::vector<quint8> traits;
  };
  static std::vector<quint8> traitsOfRows(const FileItemList& items);
  // `shown`: a copy of `sorted` made with it off the GUI thread, for the rows.
  void applySorted(FileItemList sorted, std::optional<ShownRows> shown = std::nullopt);
  void applyFirstRows(FileItemList first, size_t total);
  void applyListing(std::optional<ShownRows> shown = std::nullopt);
  // The listing as it came is replaced, or changed (made its own first when a sort still reads it).
  void replaceSource(FileItemList items);
  FileItemList& ownSource();
  void addResults(const FileItemList& results);
  void filterListing();
  void searchFailed(const QString& message);
  // The watcher's news: names gather for a moment, or the folder is listed again whole.
  void directoryChanged();
  // Shows no place any more: nothing listed, watched or on its way.
  void leavePlace();
  // Drops the changes gathered for the folder shown before.
  void forgetChangesOnDisk();
  // Reads the gathered entries again (in the background) and updates their rows.
  void readChangedEntries();
  struct EntryChange {
    QString name;
    FileItemPtr record;  // null: gone (or now hidden, or unreadable)
  };
  void applyEntryChanges(const std::vector<EntryChange>& changes);
  // Whether the listing is shown as its server sent it: a server's folder, no column chosen.
  bool inServersOrder() const;
  // One entry's row in the listing (at `row`, or -1 for none) becomes `record` (null: none).
  // Answers the row it ends at, or -1.
  int updateEntry(int row, const FileItemPtr& record);
  // Replaces items() by the listing as a whole (a model reset); `traits`: theirs, when made already.
  void resetItems(FileItemList items, std::vector<quint8> traits = {});

  std::optional<Url> folder_;
  bool showingRecents_ = false;
  bool showingTrash_ = false;
  // The last listing as it came, the source of every sort; shared with a sort running in the
  // background rather than copied for it.
  std::shared_ptr<FileItemList> source_ = std::make_shared<FileItemList>();
  FileItemList listing_;
  FileItemList items_;
  std::vector<quint8> itemTraits_;
  std::optional<SortDescriptor> sortDescriptor_;
  quint64 sortTicket_ = 0;
  bool loadPending_ = false;
  bool firstRowsAwaited_ = false;
  std::optional<size_t> firstRowsOf_;
  bool loading_ = false;
  bool showHiddenFiles_ = false;
  std::optional<QString> searchText_;
  bool searchRunning_ = false;
  QString searchError_;
  SearchManager* searchManager_ = nullptr;
  SearchManager* recentsLoader_ = nullptr;
  FileItemList recentsArrived_;
  // A server or cloud folder is searched in its listing, after the same typing pause.
  std::optional<SearchMatcher> listingMatcher_;
  QTimer* listingSearchTimer_ = nullptr;
  quint64 generation_ = 0;
  LocalFolderSource* localSource_ = nullptr;
  CloudFolderSource* cloudSource_ = nullptr;
  ServerFolderSource* serverSource_ = nullptr;
  // The notice of the listing on its way to the rows.
  QString pendingNotice_;
  QTimer* monitorDebounce_ = nullptr;
  // Names of entries changed on disk, not yet read again.
  QSet<QByteArray> changedNames_;
  QTimer* entryChangesTimer_ = nullptr;
  bool readingEntries_ = false;
  // The folder whose listing items() shows (none for search results, Recents, entries shown as given).
  std::optional<Url> shownFolder_;
  bool rowsOfPlaceBefore_ = false;
  bool listingsHeld_ = false;
  bool listingWaiting_ = false;
  bool applicationActive_ = true;
  // A failed listing of the cloud folder shown has been told; cleared by its next listing.
  bool cloudFailureTold_ = false;
};

}  // namespace korvale
