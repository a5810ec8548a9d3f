// The browser pane: one place (a folder of the disk, of a cloud drive or of a server, named by its
// URL) as a list or as icons. This class is the pane's container: its layout, its own header in
// two-pane mode, the No Access page, navigation, and the wiring of the parts that do the work:
//   - FolderModel        what is listed, through the FolderSource the URL's scheme chooses; sorting,
//                        the search filter, Recents;
//   - DetailView         the list and icon views, the selection and inline rename (signals only);
//   - NavigationHistory  Back, Forward and Up through every kind of place;
//   - PaneCommands       the pane's commands, one slot per menu action, handed on to FileCommands,
//                        CloudFileCommands, ServerCommands, ServerTransfers, ArchiveCommands,
//                        DesktopCommands, CloudDownloads and CutMarks;
//   - PaneStatusBar, PaneProgressSheet, PaneLoadingOverlay   the status line, a run's sheet, the
//                                                            loading figure;
//   - PaneDragAndDrop, PaneKeys                              drags and drops, the pane's own keys.
// The window's commands reach the active pane's commands through PaneActionHandler, which also
// gives the pane its context menu.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "browser/DetailView.h"
#include "browser/FolderModel.h"
#include "browser/PaneCommands.h"
#include "browser/PaneStatusBar.h"
#include "files/model/FileItem.h"
#include "files/model/NavigationHistory.h"
#include "files/operations/Job.h"
#include "files/seams/RemoteFileProvider.h"
#include "files/search/SearchOptions.h"
#include "navigation/NavigationHeaderView.h"

class QMenu;
class QTimer;
class QVBoxLayout;

namespace korvale {

class ArchiveCommands;
class CloudDownloads;
class CloudFileCommands;
class CutMarks;
class DesktopCommands;
class FileCommands;
class NoAccessView;
class PaneDragAndDrop;
class PlaceConnectionWatch;
class PaneLoadingOverlay;
class PaneProgressSheet;
class ServerCommands;
class ServerFolderSource;
class ServerTransfers;
class UndoManager;

class DetailViewController : public QWidget {
  Q_OBJECT
 public:
  using SortKey = FolderModel::SortKey;
  using ViewMode = DetailView::ViewMode;

  explicit DetailViewController(QWidget* parent = nullptr);
  ~DetailViewController() override;

  // The undo manager of the pane's commands, handed down by the owner; without one they run
  // without undo.
  void setUndoManager(UndoManager* manager);
  UndoManager* undoManager() const;

  // The visited places and the shown one's index; the tab's Back, Forward and Up walk it too.
  NavigationHistory& navigationHistory() { return history_; }
  const NavigationHistory& navigationHistory() const { return history_; }

  FileItemPtr currentFolder() const { return currentFolder_; }
  // The items shown (the search results while searching).
  const FileItemList& items() const { return folderModel_->items(); }
  // The URL of the place shown (empty for nothing, or Recents).
  Url url() const { return currentFolder_ ? currentFolder_->url : Url(); }
  // While a server folder is shown: the provider that reaches it, and the folder's server path.
  RemoteFileProviderPtr activeRemoteProvider() const;
  QString activeRemotePath() const;
  DetailView* view() const { return view_; }
  FolderModel* folderModel() const { return folderModel_; }
  // The pane's commands, one slot per menu action.
  PaneCommands* commands() const { return paneCommands_; }
  bool isSearching() const { return folderModel_->isSearching(); }
  SortKey sortKey() const { return folderModel_->sortKey(); }
  ViewMode viewMode() const { return view_->viewMode(); }
  // The status line: the status text under the list (item count, search, failures, one sentence
  // until the next listing or selection change) and the count of the cloud files this pane is
  // downloading now.
  PaneStatusBar* statusBar() const { return statusBar_; }

  // Shows the place at the URL, whatever lists it (the disk, a cloud drive, a server), and lists
  // it; `record` adds a step to the history. Nothing is shown for an empty URL or a file; a local
  // folder that cannot be read shows the No Access page.
  void navigateTo(const Url& url, bool record);
  // The same with the folder's record as the caller has it (a sidebar row's name, a listed entry):
  // nothing is shown for null or a non-folder.
  void navigateTo(const FileItemPtr& folder, bool record);
  // Lists recently used files; clears currentFolder, keeps the history.
  void loadRecents();
  // Lists the place shown again (a server's folder in place of its search results).
  void reloadFolder();
  // A server folder through the provider a connection just gave: the server's URLs are listed
  // through it from now on. A step of the history.
  void openRemoteLocation(const RemoteFileProviderPtr& provider, const QString& path);
  // A command changed the server folder: it is listed again (at the path shown by now) only while
  // the pane still shows that provider's server. selectPath: the entry selected and brought into
  // view once listed (a renamed one, which the selection kept by path would lose).
  void relistAfterCommand(const RemoteFileProviderPtr& provider, const QString& selectPath = {});
  // A server search's results in place of the folder's entries (the folder stays the one shown:
  // Reload lists it again).
  void showSearchResults(const FileItemList& items);
  ServerFolderSource* serverSource() const;
  // The commands on the server folder shown.
  ServerCommands* serverCommands() const { return serverCommands_; }

  // One step back or forward through the history, on whatever source; false when there is no
  // step that way.
  bool goBack();
  bool goForward();
  // To the parent folder (of the disk, the drive or the server), recorded as a step; false at the
  // root, with nothing shown, or when the parent cannot be read. A drive is asked for the folder
  // above (its addresses do not say): the pane goes there once it answers, if it still shows the
  // folder it asked about.
  bool goUp();
  // Whether there is a folder above the one shown: not at the root of the disk or of a server,
  // nor at a drive's top (nor its folder of shared drives).
  bool canGoUp() const;

  // The one selected item: null for none or several, in either view (a single-item command needs
  // exactly one).
  FileItemPtr selectedItem() const;
  // Every selected item, in list order.
  FileItemList selectedItems() const;
  // Shows the item's parent folder and selects the item there.
  void revealItem(const Url& url);
  // Empty text ends search mode; other text filters the listed items by name.
  void searchInCurrentFolder(const QString& text, const SearchOptions& options);
  // Shows or hides the pane's own header (dual-pane mode).
  void updateHeader(bool show);
  // The pane has the user's attention (the owner's active pane): its selection shows in the
  // highlight colour, and in dual-pane mode a line of that colour runs under its header. The other
  // pane's selection is muted.
  void setActive(bool active);
  bool isActive() const { return active_; }

  // The pane's own header (dual-pane mode), made on first use.
  NavigationHeaderView* localHeader();
  // The filters a search typed in this pane's own header applies (the tab's filter bar holds them).
  void setLocalSearchOptions(std::function<SearchOptions()> options) { localSearchOptions_ = std::move(options); }
  // Where this pane is ("left pane"), for a screen reader: names its header's fields, now or when made.
  void setPlaceName(const QString& place);
  // The right pane of two: its "other pane", the one its folder is compared with, is the left one.
  void setRightPane(bool right) { rightPane_ = right; }
  bool isRightPane() const { return rightPane_; }

  // The progress sheet of a run over the pane's window, through a JobTracker, which also tells the
  // job's errors (or its notice) when it ends, in the words of `failureText` when given;
  // `busyAtFirst`: a busy bar until the job reports. A newer run's sheet replaces it.
  void trackJob(const JobPtr& job, const QString& title, const QString& message,
                std::function<QString(const JobResult&)> failureText = {}, bool busyAtFirst = false);
  PaneProgressSheet* progress() const { return progress_; }
  // An application-modal "Error" alert; from another thread it moves to the main thread first.
  void showError(const QString& message);
  // Selects the listed item with that path, scrolls to it and focuses the list.
  void selectItemAtPath(const Url& url);

  // The context menu of both views, made by `make` (PaneActionHandler, from the window's commands)
  // when it is first asked for: most panes never open one, and a start has no use for it.
  void setContextMenuMaker(std::function<QMenu*()> make);
  // The context menu, made now when it was not yet (null without a maker).
  QMenu* contextMenu();
  bool hasContextMenu() const { return contextMenu_ != nullptr; }

  // Drag and drop on both views: what a drag out carries, and where a drop goes.
  PaneDragAndDrop* dragAndDrop() const { return dragAndDrop_; }

 Q_SIGNALS:
  // The user is working in this pane (a click or the focus in its list): the owner makes it active.
  void paneActivated();
  // The pane shows another place: a folder's path, "" for nothing, "Recents" for recent files.
  void paneDidChangeFolder(const QString& path);
  // The text of this pane's own search field changed (typed, cleared or set).
  void localSearchChanged(const QString& text);
  // The selection changed: the one selected item, or the shown folder when none is.
  void paneSelectionDidChange(const korvale::FileItemPtr& item);
  // The selection may have changed (a click, or a new listing that dropped a selected item);
  // selectedItems() tells what it is now. For enabling commands.
  void selectionChanged();
  // A listing has been shown (after navigation, reload or a directory change).
  void folderLoaded();
  // A file operation started by the pane has ended.
  void operationFinished();

 private:
  void connectParts();
  // A path typed into the pane's own header: shown when it is a folder.
  void headerPathEntered(const Url& url);
  // The page shown instead of the list and icons while the shown folder cannot be read; made on
  // first use.
  void showNoAccessView(bool show);
  NoAccessView* noAccessView();
  // The No Access page's button: the folder's properties, where its access is set.
  void openSystemSettings();
  // The same page for a server (or a mounted share's server) that cannot be reached: the
  // connection is told so, and the page offers Retry and Disconnect.
  void showServerUnreachable(const QString& reason);
  void retryServer();
  void disconnectServer();
  // The place's connection is gone: back to the nearest place of the history off it, else home.
  void leavePlace();
  void itemsChanged();
  void selectAfterNextListing(const Url& url, bool editName);
  // Shows the folder (nothing for null or a non-folder) and lists it; no history step.
  void showPlace(const FileItemPtr& folder);
  // The place shown was refused (not readable, not there): it leaves the history.
  void placeRefused(const Url& place);
  // The record of a step of the history, by the name it was recorded with when its URL does not
  // tell it (a drive's folder).
  FileItemPtr recordOfStep(const Url& url, const QString& name) const;
  void listingFailed(const QString& message);
  void updateActiveIndicator();

  FileItemPtr currentFolder_;
  ServerCommands* serverCommands_ = nullptr;
  ServerTransfers* serverTransfers_ = nullptr;
  NavigationHistory history_;
  // Selected (and optionally opened for a rename) once the next listing arrives.
  QString pendingSelectPath_;
  // Items an Undo put back from the Trash, selected by the next listing unless the user chose first.
  QStringList restoredToSelect_;
  bool pendingEdit_ = false;
  // The selected entry the owner was last told of (null: the folder or nothing).
  FileItemPtr reportedSelection_;

  QVBoxLayout* layout_ = nullptr;
  QWidget* activeIndicator_ = nullptr;
  NoAccessView* noAccessView_ = nullptr;
  PlaceConnectionWatch* placeWatch_ = nullptr;
  // The last server listing failed for want of a connection, not for what the folder holds.
  bool serverListingUnreachable_ = false;
  bool active_ = true;
  NavigationHeaderView* localHeader_ = nullptr;
  std::function<SearchOptions()> localSearchOptions_;
  QString placeName_;
  bool rightPane_ = false;
  DetailView* view_ = nullptr;
  FolderModel* folderModel_ = nullptr;
  FileCommands* commands_ = nullptr;
  PaneCommands* paneCommands_ = nullptr;
  CloudFileCommands* cloudCommands_ = nullptr;
  PaneDragAndDrop* dragAndDrop_ = nullptr;
  CutMarks* cutMarks_ = nullptr;
  ArchiveCommands* archiveCommands_ = nullptr;
  DesktopCommands* desktopCommands_ = nullptr;
  PaneStatusBar* statusBar_ = nullptr;
  CloudDownloads* downloads_ = nullptr;
  PaneLoadingOverlay* loadingOverlay_ = nullptr;
  std::function<QMenu*()> makeContextMenu_;
  QMenu* contextMenu_ = nullptr;
  PaneProgressSheet* progress_ = nullptr;
};

}  // namespace korvale
