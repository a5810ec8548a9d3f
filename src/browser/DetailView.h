// The pane's items as a list (Name, Date Modified, Type, Size and, for Recents and search results,
// Location) with folders that open in place, or as icons, the two views sharing one model and one
// selection. It shows a FolderModel's entries and tells its owner what the user does through
// signals (a click on a column header asks for a sort); it runs no command itself. The list's
// column layout is kept in the user's defaults.
#pragma once

#include <QSet>
#include <QStackedWidget>
#include <functional>
#include <optional>

#include "browser/ItemSorter.h"
#include "files/model/FileItem.h"
#include "platform/Url.h"

class QAbstractItemView;
class QListView;
class QTimer;
class QMenu;
class QTreeView;

namespace korvale {

class DetailItemModel;
class DetailIconView;
class FolderModel;
class DetailListView;
class IconCell;
class NameCellDelegate;
class PaneDropHandler;
class PreviewFade;
class ThumbnailLoader;

class DetailView : public QStackedWidget {
  Q_OBJECT
 public:
  enum class ViewMode { list, icons, largeIcons };

  explicit DetailView(QWidget* parent = nullptr);

  DetailItemModel* model() const { return model_; }
  QAbstractItemView* outlineView() const;
  QTreeView* listView() const;
  QListView* iconView() const;
  // The view of the current mode.
  QAbstractItemView* currentView() const;

  // Shows the folder model's entries (a model of its own until then). When they are replaced whole
  // (a new listing makes new records), the selection, the opened folders and the scroll position
  // are put back by path; entries changed on disk update their rows in place and keep them. While
  // a name is edited, the folder model's new listings are held (setListingsHeld).
  void setFolderModel(FolderModel* folder);
  const FileItemList& items() const;

  ViewMode viewMode() const { return viewMode_; }
  void setViewMode(ViewMode mode);
  // Recents and search results: the Location column shows and no folder opens in place.
  void setShowsLocation(bool show);
  // The paths of the folders opened in place; they open again when a listing shows them.
  const QSet<QString>& expandedPaths() const { return expandedPaths_; }

  // The one selected item (null for none or several), in either view: commands on one item need
  // exactly one.
  FileItemPtr selectedItem() const;
  // Every selected item, in the order shown.
  FileItemList selectedItems() const;
  // Selects the shown item with that path, scrolls to it and focuses the view; false when none.
  bool selectItemAtPath(const Url& url);
  // Selects every shown item of these paths (and only them), the first shown current and scrolled
  // to, and focuses the view; false when none is shown.
  bool selectItemsAtPaths(const QStringList& paths);
  void selectAll();
  // Opens the item's name for editing (inline rename) in the current view.
  void editName(const FileItemPtr& item);
  // Whether a name is open for editing: keys then belong to the editor, never to the items.
  bool isEditingName() const;
  // The previews of the icon view; the pane cancels their making when it shows another folder.
  ThumbnailLoader* thumbnailLoader() const { return thumbnails_; }
  IconCell* iconCell() const { return iconCell_; }
  PreviewFade* previewFade() const { return previewFade_; }
  PreviewFade* listPreviewFade() const { return listPreviewFade_; }
  // Tags were changed on disk: the dots are read again.
  void refreshTags();
  // The pane that has the user's attention draws its selection in the highlight colour; the other
  // pane's selection is muted, so that the active pane shows at a glance.
  void setActiveLook(bool active);
  bool hasActiveLook() const { return activeLook_; }
  // The menu both views show on a right click (the click selects the row first, as views do),
  // asked for at each click, so that its maker may make it only then.
  void setContextMenu(std::function<QMenu*()> makeMenu);
  // Who decides and does what is dragged out of both views and dropped onto them.
  void setDropHandler(PaneDropHandler* handler);

 Q_SIGNALS:
  // An item was opened (double click, Return).
  void activated(const FileItemPtr& item);
  void selectionChanged();
  // Entries of an opened folder listed late were selected again, as they were before a new listing
  // of the pane: no choice of the user's, but the selection is larger than the owner last saw.
  void selectionRestored();
  // One of the views took the keyboard focus: the user is working in this pane.
  void focusEntered();
  // A name was edited inline to a new name.
  void renameRequested(const FileItemPtr& item, const QString& newName);
  // A name was opened for editing (it stays open until committed or given up: isEditingName()).
  void nameEditingStarted();
  // A column header was clicked: the entries should be sorted so.
  void sortRequested(const korvale::SortDescriptor& descriptor);
  // One of the pane's own keys (Return, Enter, Backspace, Delete, Escape) in either view;
  // the views do not act on them themselves.
  void commandKeyPressed(int key, Qt::KeyboardModifiers modifiers);
  // A plain Space in either view, outside a type-ahead: Quick Look's key. The views' own Space
  // (select the current row and search for a name starting with a blank) never runs.
  void quicklookKeyPressed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void headerClicked(int section);
  void restoreHeaderState();
  void saveHeaderState();
  void applyActiveLook();
  // Opens the shown folders whose paths were open, and selects the paths of the last selection.
  // `expand`: whether any folder opened before may be among the rows.
  void restoreRows(const FileItemList& rows, const QModelIndex& parent, bool expand = true);
  // Shows the context menu; the folder model's new listings wait while it is open.
  void popUp(QMenu* menu, const QPoint& at);
  // Around a reset of the rows: what is selected, current and scrolled to, by path, and back.
  void rowsAboutToBeReplaced();
  void rowsReplaced();
  // While the folder model shows the rows of the place before, none of them can be selected.
  void showRowsOfPlaceBefore(bool shown);

  DetailItemModel* model_ = nullptr;
  DetailListView* tree_ = nullptr;
  DetailIconView* iconView_ = nullptr;
  ViewMode viewMode_ = ViewMode::list;
  bool showsLocation_ = false;
  QSet<QString> expandedPaths_;
  // Selected paths still to be selected when an opened folder's entries arrive.
  QSet<QString> pendingSelection_;
  // What was selected when the rows became those of the place before, put back with the next rows.
  QSet<QString> selectedInPlaceBefore_;
  // Kept over a reset of the rows.
  struct ShownRows {
    QSet<QString> selectedPaths;
    QString currentPath;
    int treeScroll = 0;
    int iconScroll = 0;
  };
  ShownRows shownBeforeReset_;
  int lastSortColumn_ = -1;
  bool lastSortAscending_ = true;
  QTimer* saveHeaderTimer_ = nullptr;
  std::function<QMenu*()> contextMenu_;
  bool menuHoldsListings_ = false;
  ThumbnailLoader* thumbnails_ = nullptr;
  IconCell* iconCell_ = nullptr;
  PreviewFade* previewFade_ = nullptr;
  NameCellDelegate* nameCell_ = nullptr;
  PreviewFade* listPreviewFade_ = nullptr;
  bool activeLook_ = true;
};

}  // namespace korvale
