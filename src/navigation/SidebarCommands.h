// The sidebar's commands on its rows (those of its context menu while one is up, else the selected
// ones): Cut, Copy and Paste through the local file commands, Properties, Eject, Unpin from Quick
// Access, and Connect and Disconnect of saved servers, each with the check of whether it may run
// now. SidebarActionHandler hands the window's actions to these slots while the sidebar has the
// focus.
#pragma once

#include <QObject>
#include <QUuid>
#include <optional>
#include <vector>

#include "files/model/FileItem.h"
#include "files/operations/Job.h"
#include "platform/widgets/CommandRegistry.h"

class QAction;

namespace korvale {

class LocalFileCommands;
class SidebarViewController;
class UndoManager;

class SidebarCommands : public QObject {
  Q_OBJECT
 public:
  // Lives as long as the sidebar (its parent).
  explicit SidebarCommands(SidebarViewController* sidebar);

  // The undo manager of the window: a paste or drop undoes as one step.
  void setUndoManager(UndoManager* undoManager);

  // Rows that must stay where they are: Recents, headers, dividers, the top of a cloud drive, the
  // file system, volumes, the home folder.
  static bool isSafeToModify(const FileItem& item);
  // Folders the local copy engine can write into: not Trash or Recents (which are views of other
  // places), not a saved server (reached through its own provider).
  static bool acceptsFiles(const FileItem& item);

  // Whether the command may run now for the sidebar's rows; hides or retitles the entry
  // ("Eject “Disk”").
  bool validateCommand(CommandId command, QAction* item) const;
  // The saved connection of the one row the commands act on, or nothing.
  std::optional<QUuid> clickedRemoteConnectionID() const;

  void cut();
  void copy();
  void paste();
  // Moves local items into the folder of a row (a drop moves, whatever the modifier keys say).
  void moveInto(const std::vector<Url>& urls, const FileItemPtr& destination);
  void showProperties();
  void ejectSelectedDrive();
  void unpinFromQuickAccess();
  void connectRemoteFromSidebar();
  void disconnectRemoteFromSidebar();
  // Empty Trash on the Trash's row: the window empties it where it shows its runs.
  void emptyTrash();

 Q_SIGNALS:
  // Connect was chosen on a saved connection's row.
  void remoteConnectionSelected(const QUuid& connectionID);
  void emptyTrashRequested();

 private:
  // Answers and shows a paste's or drop's run into the folder of a row, and opens that row on its
  // new subfolders at the end.
  void watchFileRun(const JobPtr& job, const FileItemPtr& destination, bool move, size_t count);
  void showErrorAlert(const QString& message);

  SidebarViewController* sidebar_;
  LocalFileCommands* fileCommands_;
  // Whether the clipboard holds local files a Paste can take; nothing until a check asks.
  mutable std::optional<bool> clipboardHasFiles_;
};

}  // namespace korvale
