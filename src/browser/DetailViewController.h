// The browser pane: one folder of the disk (or, later, a cloud drive or a server) as a list or as
// icons, with its clipboard, file commands with undo, and the progress sheet of its file operations.
#pragma once

#include <QAbstractItemView>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "files/archive/ArchiveManagerDelegate.h"
#include "files/model/FileItem.h"
#include "files/seams/RemoteFileProvider.h"
#include "navigation/NavigationHeaderView.h"
#include "navigation/SearchOptions.h"
#include "platform/widgets/Responder.h"

class QListView;
class QStackedWidget;
class QTimer;
class QTreeView;
class QVBoxLayout;

namespace korvale {

class ArchiveManager;
class DetailItemModel;
class DetailViewController;
class UndoManager;

// The pane's owner (the tab's split controller). The pane calls these directly.
class DetailViewControllerDelegate {
 public:
  virtual ~DetailViewControllerDelegate() = default;
  virtual void setActivePane(DetailViewController* pane) = 0;
  virtual void paneDidChangeFolder(DetailViewController* pane, const QString& path) = 0;
  virtual void paneSelectionDidChange(DetailViewController* pane, const FileItemPtr& item) = 0;
};

class DetailViewController : public QWidget,
                             public ActionResponder,
                             public NavigationHeaderViewDelegate,
                             public ArchiveManagerDelegate {
  Q_OBJECT
 public:
  enum class SortKey { name, dateModified, kind, size };
  enum class ViewMode { list, icons, largeIcons };

  explicit DetailViewController(QWidget* parent = nullptr);
  ~DetailViewController() override;

  // The one undo manager shared by all main windows. The application sets this at start-up (the
  // pane may not reach the application itself); the pane asks it with its own window. Without a
  // provider, or when it answers null, the pane's commands run without undo.
  static std::function<UndoManager*(QWidget* window)> undoManagerProvider;
  UndoManager* undoManager() const;

  DetailViewControllerDelegate* delegate = nullptr;  // weak: the split controller outlives its panes

  // The visited folders and the index of the shown one (-1 while empty); the split edits them.
  FileItemList history;
  int historyIndex = -1;

  FileItemPtr currentFolder() const override { return currentFolder_; }
  // The items shown (the search results while searching).
  const FileItemList& items() const { return items_; }
  RemoteFileProviderPtr activeRemoteProvider() const { return activeRemoteProvider_; }
  QString activeRemotePath() const { return activeRemotePath_; }
  QAbstractItemView* outlineView() const { return outlineView_; }
  QTreeView* listView() const;
  QListView* iconView() const { return iconView_; }
  DetailItemModel* model() const { return model_; }
  bool isSearching() const { return searching_; }
  SortKey sortKey() const { return sortKey_; }
  ViewMode viewMode() const { return viewMode_; }
  // The status text under the list (item count, search, failures).
  QString statusText() const;

  // Shows the folder (nothing for null or a non-folder) and lists it; adds no history step.
  void navigateToFolder(const FileItemPtr& item) override;
  // Lists recently used files; clears currentFolder, keeps the history.
  void loadRecents();
  // Remote mode: the pane remembers the provider and the server path.
  void openRemoteLocation(const RemoteFileProviderPtr& provider, const QString& path);
  void remoteGoBack();
  void remoteNavigate(const QString& path);
  // The one selected item in the list (null for none or several); the first selected in icons.
  FileItemPtr selectedItems() const;
  // Every selected item, in list order.
  FileItemList selectedFileItems() const;
  // Shows the item's parent folder and selects the item there.
  void revealItem(const Url& url);
  // Empty text ends search mode; other text filters the listed items by name.
  void searchInCurrentFolder(const QString& text, const SearchOptions& options);
  // Shows or hides the pane's own header.
  void updateHeader(bool show);
  NavigationHeaderView* localHeader();
  // The pane's archive manager, made on first use with the pane as its delegate.
  std::shared_ptr<ArchiveManager> archiveManager();

  // The progress sheet of a file operation.
  void showProgressSheet(const QString& title, const QString& message);
  void setProgressBar(double fraction) override;
  void dismissProgressSheet() override;
  void setProgressLabelText(const QString& text) override;
  void setProgressBarIndeterminate() override;
  QLabel* progressLabel() const { return progressLabel_; }
  QProgressBar* progressBar() const { return progressBar_; }
  QDialog* progressSheet() const { return progressSheet_; }
  // An application-modal "Error" alert; from another thread it moves to the main thread first.
  void showError(const QString& message) override;
  void openWithDefaultApplication(const Url& url) override;
  // Selects the listed item with that path, scrolls to it and focuses the list.
  void selectItemAtPath(const Url& url) override;
  // "Untitled Folder" (numbered when taken) in the shown folder, with undo; selects it.
  void newFolder();
  void newTextFile();
  // Lists the shown folder again, keeping the selection.
  void reloadFolder();

  // Copies (or moves) the URLs into the folder through the file-operation engine, with the
  // progress sheet, the conflict question and undo; operationFinished follows the end.
  void copyOrMoveURLs(const std::vector<Url>& urls, const Url& destinationFolder, bool move);
  // Moves the URLs to the Trash with the progress sheet; undo puts them back.
  void moveItemsToTrash(const std::vector<Url>& urls);
  // Renames one item of the shown folder (never over another item), with undo.
  bool renameItem(const FileItemPtr& item, const QString& newName);

  // ActionResponder
  bool respondsTo(const QString& action) const override;
  bool perform(const QString& action, QObject* sender) override;

  // NavigationHeaderViewDelegate (the pane's own header)
  void headerGoBack() override;
  void headerGoForward() override;
  void headerGoUp() override;
  void headerSearchChanged(const QString& text) override;
  void headerPathEntered(const Url& url) override;

 Q_SIGNALS:
  // A listing has been shown (after navigation, reload or a directory change).
  void folderLoaded();
  // A file operation started by the pane has ended.
  void operationFinished();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Creates a new empty folder or file under a free name in the shown folder, with undo.
  void createNewEntry(const QString& base, const QString& extension, bool isFolder, const QString& actionName);
  struct Private;
  void loadFolderContents();
  void setListing(FileItemList items);
  void reportFolder(const QString& path);
  void selectionDidChange();
  void showItems();
  FileItemList sorted(FileItemList items) const;
  void runSearch();
  void copySelection(bool cut);
  void pasteFromClipboard();
  void renameSelection();
  void deleteSelection();
  void createLocalShortcut();
  void setSortKey(SortKey key);
  void setViewMode(ViewMode mode);
  void openItem(const QModelIndex& index);
  void restartMonitor();
  void cancelRun();
  void notifyFileSystemDidUpdate(const Url& folder);
  void registerCreationUndo(UndoManager* undoManager, const Url& url, bool isFolder, const QString& actionName);
  QAbstractItemView* currentView() const;

  FileItemPtr currentFolder_;
  FileItemList items_;    // shown
  FileItemList listing_;  // the full listing of the folder
  RemoteFileProviderPtr activeRemoteProvider_;
  QString activeRemotePath_;
  QStringList remotePathStack_;
  bool searching_ = false;
  QString searchText_;
  SearchOptions searchOptions_;
  SortKey sortKey_ = SortKey::name;
  ViewMode viewMode_ = ViewMode::list;
  quint64 loadGeneration_ = 0;

  QVBoxLayout* layout_ = nullptr;
  NavigationHeaderView* localHeader_ = nullptr;
  QStackedWidget* views_ = nullptr;
  QAbstractItemView* outlineView_ = nullptr;
  QListView* iconView_ = nullptr;
  DetailItemModel* model_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QTimer* searchTimer_ = nullptr;
  QTimer* monitorDebounce_ = nullptr;

  QPointer<QDialog> progressSheet_;
  QPointer<QLabel> progressLabel_;
  QPointer<QProgressBar> progressBar_;
  std::unique_ptr<Private> d_;
};

}  // namespace korvale
