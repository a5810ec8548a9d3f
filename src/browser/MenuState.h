// What the pane's commands may do at this moment: one answer per command (enabled, hidden, a title
// that says what it would do, a tick), decided from a snapshot of the pane (its selection,
// the kind of place it shows, the clipboard, the undo manager) so that the rules can be read and
// tested as a table without a window. The first rule that names an action decides.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "platform/widgets/CommandRegistry.h"

namespace korvale {

class MenuState {
 public:
  // The kind of place the pane shows. `none`: nothing, Recents, or search results with no folder.
  enum class Location { none, local, cloud, remote };
  // What the clipboard holds: no file URLs, local files, cloud items, or both; or server entries
  // (copied in a server pane), which a server pane or a folder of the disk takes.
  enum class Clipboard { empty, local, cloud, mixed, server };

  Location location = Location::local;
  // A server shown through SFTP, whose shell offers permissions, links, search and a terminal.
  bool remoteIsSftp = false;
  bool searching = false;
  bool hasItems = false;      // the pane lists at least one entry
  bool showingTrash = false;  // the pane shows the Trash's items
  bool inRightPane = false;   // the right pane of two: compared with the left one

  int count = 0;                      // selected entries
  bool selectedItemIsFolder = false;  // count is 1 and that entry is a folder
  bool selectionHasCloudEntry = false;
  bool selectionHasMissingCloudEntry = false;  // a cloud entry with no downloaded copy
  // Every file selected (folders aside) is a cloud file with no downloaded copy: nothing to read.
  bool selectionFilesAllMissing = false;
  bool selectionHasNonFolder = false;
  // The tags every selected entry carries (lower case), and whether any entry carries one at all.
  QStringList tagsOnEverySelected;
  bool selectionHasTags = false;

  Clipboard clipboard = Clipboard::empty;

  std::optional<QString> undoActionName;  // present when there is something to undo
  std::optional<QString> redoActionName;

  struct Item {
    bool enabled = false;
    bool hidden = false;
    // Left out of a context menu, which offers only what can be done there; the menu bar keeps
    // the entry, disabled, so that its menus do not change shape.
    bool leftOut = false;
    std::optional<QString> title;   // a new title, when the rule gives one
    std::optional<bool> checked;    // a tick, for the tag colours
    std::optional<QString> reason;  // why a disabled command cannot run, when that is not plain
  };

  // The answer for a command. `tagName` is the tag a toggleTagOnSelection: entry stands for. The
  // Open With and Send To submenus follow their commands (openFileWithApplication:,
  // sendFileToLocation:).
  Item validate(CommandId command, const QString& tagName = {}) const;

  // Two equal snapshots give every command the same answer.
  bool operator==(const MenuState&) const = default;

 private:
  bool hasFolder() const { return location != Location::none; }
  Item decide(CommandId action, const QString& tagName) const;
  // The answer for a command of the server folder, or none for any other command.
  std::optional<Item> validateServerCommand(CommandId action) const;
};

}  // namespace korvale
