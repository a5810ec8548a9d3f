// The sidebar of a tab: Recents, the user's pinned Quick Access folders, the cloud drives that are
// signed in, the home folder, the file system, mounted volumes, the Trash and the saved server
// connections, as one outline whose folder rows open to show their subfolders. It opens what the
// user chooses through its owner, and offers cut, copy, paste, drops, Unpin, Eject and Properties
// on its rows.
#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "files/model/FileItem.h"
#include "navigation/ForwardingOutlineView.h"
#include "platform/UndoManager.h"
#include "platform/widgets/CommandRegistry.h"

class QMenu;
class QAction;

namespace korvale {

class SidebarActionHandler;
class SidebarCommands;
class SidebarDropHandler;
class SidebarModel;
class UndoManager;

class SidebarViewController : public QWidget {
  Q_OBJECT
 public:
  explicit SidebarViewController(QWidget* parent = nullptr);
  ~SidebarViewController() override;

  // The root rows in display order.
  const FileItemList& items() const;
  QTreeView* outlineView() const { return outlineView_; }
  ForwardingOutlineView* forwardingOutlineView() const { return outlineView_; }
  SidebarModel* model() const { return model_; }
  // The undo manager of the window: a paste or drop undoes as one step.
  void setUndoManager(UndoManager* undoManager);

  // Selects the root row of that location and scrolls to it, without reporting it (the sidebar
  // follows the pane); a location without a row clears the selection, so that no stale row stays lit.
  void selectItem(const Url& url);
  // Selects the row of the item (by location); clears the selection when none shows it.
  void selectRowOfItem(const FileItemPtr& item);
  // Selects the row of that saved connection in the same way; a server without one (reached by
  // Quick Connect) clears the selection.
  void selectConnection(const QUuid& id);
  // For a folder of a cloud drive: the row of that very folder when the sidebar lists it (the
  // drive's top, its shared drives); else a row of the same drive's stays lit, or the drive's own
  // row is lit, as a server's row is inside the server.
  void selectDriveOf(const Url& url);
  // The selected entry when exactly one row is selected, else null.
  FileItemPtr selectedItem() const;
  // The entries of every selected row, top to bottom.
  FileItemList selectedItems() const;
  // The rows the commands act on: while a context menu opened by a right-click is up (and while its
  // chosen command runs), the row under the pointer, or the whole selection when that row is one of
  // the selected rows; otherwise (the keyboard, the menu bar) the selection.
  FileItemList menuItems() const;
  // The one row of menuItems(), or null for none or several.
  FileItemPtr menuItem() const;

  // Rebuilds every row from its sources.
  void reloadSidebar();
  void reloadItems() { reloadSidebar(); }
  // The pinned folders as last read from the store.
  const QStringList& quickAccessPaths() const { return quickAccessPaths_; }
  // Pins a folder (the store tells every sidebar, this one included).
  void pinToQuickAccess(const QString& path);

  // Lists the subfolders of that folder's row again (after something changed inside it).
  void refreshFolder(const Url& folder);
  void invalidateCache(const FileItemPtr& item);
  // The row of the path among the root rows and every loaded subfolder list, or null.
  static FileItemPtr findItem(const FileItemList& list, const QString& path);
  // Takes an unmounted volume's row out (rebuilds when it has none).
  void removeVolumeRow(const QString& path);
  // After an eject: the volume's row goes, and a selection on it moves to Recents (or home), as
  // if the user had chosen that row.
  void leaveEjectedVolume(const QString& path);
  // Shows the folder's row open with its subfolders listed again (after files went into it).
  void openRowOnNewSubfolders(const FileItemPtr& item);

  // The window's commands: while the sidebar has the focus, Cut, Copy, Paste and Properties act on
  // its rows, and its context menu holds those same actions (see SidebarActionHandler).
  void setCommands(CommandRegistry* registry);
  SidebarActionHandler* actionHandler() const { return actionHandler_; }
  void setContextMenu(QMenu* menu);
  QMenu* contextMenu() const { return contextMenu_; }
  // The context menu's entry of a command, or null.
  QAction* menuAction(CommandId command) const;
  // The saved connection of menuItem(), or nothing.
  std::optional<QUuid> clickedRemoteConnectionID() const;
  // The commands on the sidebar's rows, and its drags and drops.
  SidebarCommands* commands() const { return commands_; }
  SidebarDropHandler* dropHandler() const { return dropHandler_.get(); }

 Q_SIGNALS:
  // The selected folder, Trash or Recents entry, or null when no row is selected; also sent when
  // the already selected row is clicked again.
  void sidebarDidSelectItem(const korvale::FileItemPtr& item);
  // A saved connection's row was selected or clicked again, or Connect was chosen on it.
  void remoteConnectionSelected(const QUuid& connectionID);

 private:
  // Selects, quietly, the first root row that `shows` accepts, or none.
  void selectRoot(const std::function<bool(const FileItem&)>& shows);
  void selectionChanged();
  void reclicked(const QModelIndex& index);
  void showContextMenu(const QModelIndex& clicked, const QPoint& globalPos);
  void updateConnectionColors();
  // Rebuilds for news from outside (a pin in another window, a mount, a new server) and keeps
  // the selected place selected, silently.
  void rebuildKeepingSelection();
  void rowsLoaded(const QModelIndex& folder);
  FileItemPtr itemAtRow(const QModelIndex& index) const;
  QModelIndex indexOfRoot(const FileItemPtr& item) const;

  ForwardingOutlineView* outlineView_ = nullptr;
  SidebarModel* model_ = nullptr;
  QMenu* contextMenu_ = nullptr;
  SidebarActionHandler* actionHandler_ = nullptr;
  SidebarCommands* commands_ = nullptr;
  std::unique_ptr<SidebarDropHandler> dropHandler_;
  QStringList quickAccessPaths_;
  bool reportingSuspended_ = false;
};

}  // namespace korvale
