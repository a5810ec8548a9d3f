// The menu rules as a table: the selection, the kind of place shown and the clipboard against the
// commands they enable, hide or retitle.
#include <gtest/gtest.h>

#include "browser/MenuState.h"
#include "ui/Commands.h"

using namespace korvale;

namespace {

using Location = MenuState::Location;
using Clipboard = MenuState::Clipboard;

// Selections the table uses.
enum class Selection { none, oneFile, oneFolder, twoFiles, threeFiles, oneCloudFile, twoCloudFiles, fileAndFolder };

MenuState state(Selection selection, Location location, Clipboard clipboard = Clipboard::empty,
                bool searching = false) {
  MenuState s;
  s.location = location;
  s.clipboard = clipboard;
  s.searching = searching;
  s.hasItems = true;
  switch (selection) {
    case Selection::none:
      break;
    case Selection::oneFile:
      s.count = 1, s.selectionHasNonFolder = true;
      break;
    case Selection::oneFolder:
      s.count = 1, s.selectedItemIsFolder = true;
      break;
    case Selection::twoFiles:
      s.count = 2, s.selectionHasNonFolder = true;
      break;
    case Selection::threeFiles:
      s.count = 3, s.selectionHasNonFolder = true;
      break;
    case Selection::oneCloudFile:
      s.count = 1, s.selectionHasNonFolder = true, s.selectionHasCloudEntry = true,
      s.selectionHasMissingCloudEntry = true, s.selectionFilesAllMissing = true;
      break;
    case Selection::twoCloudFiles:
      s.count = 2, s.selectionHasNonFolder = true, s.selectionHasCloudEntry = true;
      break;
    case Selection::fileAndFolder:
      s.count = 2, s.selectionHasNonFolder = true;
      break;
  }
  return s;
}

// "+" enabled, "-" disabled, "h" hidden (and disabled), "o" left out of the context menu (and
// disabled); a title after a space when the rule sets one.
std::string show(const MenuState& s, CommandId action) {
  const MenuState::Item item = s.validate(action);
  std::string text = item.hidden ? "h" : item.leftOut ? "o" : item.enabled ? "+" : "-";
  if (item.title) text += " " + item.title->toStdString();
  return text;
}

TEST(MenuState, SelectionAgainstLocationAndClipboard) {
  const struct {
    const char* what;
    MenuState state;
    // Open, Terminal, Cut, Copy, Paste, Rename, Delete, Properties, Checksum, Open With, Send To, Pin,
    // Compare, New Folder, New Text Document, Download, Go to Containing Folder, Duplicate
    std::vector<std::string> expected;
  } rows[] = {
      {"nothing selected, local folder",
       state(Selection::none, Location::local),
       {"-", "+", "-", "-", "-", "- Rename", "-", "+", "-", "-", "-", "-", "+ Compare with Right Pane", "+", "+", "h",
        "-", "-"}},
      {"one file, local, files on the clipboard",
       state(Selection::oneFile, Location::local, Clipboard::local),
       {"+", "-", "+", "+", "+", "+ Rename", "+", "+", "+", "+", "+", "-", "- Compare with Right Pane", "+", "+", "h",
        "-", "+"}},
      {"one folder, local",
       state(Selection::oneFolder, Location::local),
       {"+", "+", "+", "+", "-", "+ Rename", "+", "+", "-", "-", "+", "+", "+ Compare with Right Pane", "+", "+", "h",
        "-", "+"}},
      {"three files, local",
       state(Selection::threeFiles, Location::local),
       {"-", "-", "+", "+", "-", "+ Rename 3 Items...", "+", "-", "+", "-", "+", "-", "- Compare with Right Pane", "+",
        "+", "h", "-", "+"}},
      {"a file and a folder",
       state(Selection::fileAndFolder, Location::local),
       {"-", "-", "+", "+", "-", "+ Rename 2 Items...", "+", "-", "+", "-", "+", "-", "- Compare with Right Pane", "+",
        "+", "h", "-", "+"}},
      {"one cloud file not downloaded, cloud folder, mixed clipboard",
       state(Selection::oneCloudFile, Location::cloud, Clipboard::mixed),
       {"+", "-", "-", "+", "-", "+ Rename", "+", "-", "-", "+", "+", "-", "- Compare with Right Pane", "+", "-", "+",
        "-", "-"}},
      {"two cloud files, cloud folder, cloud clipboard",
       state(Selection::twoCloudFiles, Location::cloud, Clipboard::cloud),
       {"-", "-", "-", "+", "+", "- Rename 2 Items...", "+", "-", "+", "-", "+", "-", "- Compare with Right Pane", "+",
        "-", "h", "-", "-"}},
      {"nothing selected, cloud folder, local clipboard",
       state(Selection::none, Location::cloud, Clipboard::local),
       {"-", "-", "-", "-", "+", "- Rename", "-", "-", "-", "-", "-", "-", "- Compare with Right Pane", "+", "-", "h",
        "-", "-"}},
      {"nothing shown (Recents), local clipboard",
       state(Selection::none, Location::none, Clipboard::local),
       {"-", "-", "-", "-", "-", "- Rename", "-", "-", "-", "-", "-", "-", "- Compare with Right Pane", "-", "-", "h",
        "-", "-"}},
      {"server, one file, local clipboard",
       state(Selection::oneFile, Location::remote, Clipboard::local),
       {"+", "-", "+", "+", "+", "+ Rename", "+", "-", "-", "+", "+", "-", "- Compare with Right Pane", "+", "-", "h",
        "-", "+"}},
      {"server, two files",
       state(Selection::twoFiles, Location::remote),
       {"-", "-", "+", "+", "-", "- Rename", "+", "-", "-", "-", "+", "-", "- Compare with Right Pane", "+", "-", "h",
        "-", "+"}},
      {"searching, one file, local clipboard",
       state(Selection::oneFile, Location::local, Clipboard::local, true),
       {"+", "-", "+", "+", "-", "- Rename", "+", "-", "-", "+", "+", "-", "- Compare with Right Pane", "-", "-", "h",
        "+", "-"}},
      {"searching, two files",
       state(Selection::twoFiles, Location::local, Clipboard::empty, true),
       {"-", "-", "+", "+", "-", "- Rename 2 Items...", "+", "-", "-", "-", "+", "-", "- Compare with Right Pane", "-",
        "-", "h", "-", "-"}},
  };
  using namespace Commands;
  const CommandId actions[] = {openFile,
                               openInTerminal,
                               cut,
                               copy,
                               paste,
                               renameItem,
                               deleteSelectedItems,
                               showProperties,
                               showChecksum,
                               openFileWithApplication,  // the Open With submenu
                               sendFileToLocation,       // the Send To submenu
                               pinToQuickAccess,
                               compareWithRightPane,
                               createNewFolder,
                               createNewTextFile,
                               downloadCloudFile,
                               goToContainingFolder,
                               duplicateSelectedItems};
  for (const auto& row : rows) {
    std::vector<std::string> shown;
    for (const CommandId action : actions) shown.push_back(show(row.state, action));
    EXPECT_EQ(shown, row.expected) << row.what;
  }
}

// Restore and Empty Trash belong to the Trash: shown only while the pane shows it, Restore with a
// selection, Empty Trash while the Trash holds anything.
TEST(MenuState, RestoreAndEmptyTrashOnlyInTheTrash) {
  const auto trash = [](Selection selection, bool items) {
    MenuState s = state(selection, Location::local);
    s.showingTrash = true;
    s.hasItems = items;
    return s;
  };
  const struct {
    const char* what;
    MenuState state;
    std::string restore, empty;
  } rows[] = {
      {"a folder, one file selected", state(Selection::oneFile, Location::local), "h", "h"},
      {"the Trash, two files selected", trash(Selection::twoFiles, true), "+", "+"},
      {"the Trash, nothing selected", trash(Selection::none, true), "-", "+"},
      {"the Trash, empty", trash(Selection::none, false), "-", "-"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(show(row.state, Commands::restoreFromTrash), row.restore);
    EXPECT_EQ(show(row.state, Commands::emptyTrash), row.empty);
  }
}

// Inside the Trash only what a Trash can do: nothing is made, renamed, packed, tagged, pasted or
// sent from there (such an entry would have no record for Restore), whatever is selected. The
// context menu leaves those out; the menu bar shows them disabled.
TEST(MenuState, TheTrashOffersOnlyWhatATrashCanDo) {
  using namespace Commands;
  MenuState trash = state(Selection::oneFile, Location::local, Clipboard::local);
  trash.showingTrash = true;
  trash.selectionHasTags = true;
  MenuState folder = trash;
  folder.showingTrash = false;
  const struct {
    CommandId command;
    std::string inTrash, inFolder;
  } rows[] = {
      {openFile, "+", "+"},
      {restoreFromTrash, "+", "h"},
      {emptyTrash, "+", "h"},
      {deleteSelectedItems, "+", "+"},
      {deleteSelectedItemsPermanently, "+", "+"},
      {showProperties, "+", "+"},
      {copy, "+", "+"},
      {cut, "+", "+"},
      {selectAll, "+", "+"},
      {duplicateSelectedItems, "o", "+"},
      {createNewFolder, "o", "+"},
      {createNewTextFile, "o", "+"},
      {createLocalShortcut, "o", "+"},
      {renameItem, "o Rename", "+ Rename"},
      {compressSelectedItems, "o", "+"},
      {compressAsZipWithPassword, "o", "+"},
      {compressAsTar, "o", "+"},
      {compressAsTarGz, "o", "+"},
      {clearTagsOnSelection, "o", "+"},
      {sendFileToLocation, "o", "+"},
      {addToDropStack, "o", "+"},
      {paste, "o", "+"},
      {openInTerminal, "o", "-"},
      {openFileWithApplication, "o", "+"},
      {pinToQuickAccess, "o", "-"},
      {showChecksum, "o", "+"},
      {compareWithRightPane, "o", "- Compare with Right Pane"},
      {downloadCloudFile, "h", "h"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command.name().toStdString());
    EXPECT_EQ(show(trash, row.command), row.inTrash);
    EXPECT_EQ(show(folder, row.command), row.inFolder);
  }
  EXPECT_EQ(trash.validate(toggleTagOnSelection, "Red").enabled, false);
  EXPECT_EQ(folder.validate(toggleTagOnSelection, "Red").enabled, true);
}

// Commands that act on the selection are disabled without one, whatever their menu: with nothing
// selected Add to Drop Stack, the tag colours and the Compress entries do nothing.
TEST(MenuState, SelectionCommandsWaitForASelection) {
  using namespace Commands;
  const MenuState none = state(Selection::none, Location::local);
  const MenuState one = state(Selection::oneFile, Location::local);
  for (const CommandId command : {addToDropStack, compressSelectedItems, compressAsZipWithPassword, compressAsTar,
                                  compressAsTarGz, sendFileToLocation}) {
    SCOPED_TRACE(command.name().toStdString());
    EXPECT_EQ(show(none, command), "-");
    EXPECT_EQ(show(one, command), "+");
  }
  EXPECT_FALSE(none.validate(toggleTagOnSelection, "Red").enabled);
  EXPECT_TRUE(one.validate(toggleTagOnSelection, "Red").enabled);
}

// Get Checksum… reads a file: a drive's file is read from its downloaded copy, so a selection whose
// files have none is disabled, and says why; a folder alone has nothing to read and needs no word.
TEST(MenuState, ChecksumNeedsAFileToReadAndSaysWhyNot) {
  MenuState missing = state(Selection::oneCloudFile, Location::cloud);
  const MenuState::Item item = missing.validate(Commands::showChecksum);
  EXPECT_FALSE(item.enabled);
  EXPECT_EQ(item.reason.value_or(QString()),
            "Download the file first: a checksum is read from the file's downloaded copy.");
  missing.selectionFilesAllMissing = false;  // downloaded since, or a local file beside it
  EXPECT_EQ(show(missing, Commands::showChecksum), "+");
  EXPECT_FALSE(missing.validate(Commands::showChecksum).reason.has_value());
  const MenuState folder = state(Selection::oneFolder, Location::local);
  EXPECT_EQ(show(folder, Commands::showChecksum), "-");
  EXPECT_FALSE(folder.validate(Commands::showChecksum).reason.has_value());
}

// The right pane's folder is compared with the left pane's: the command says so.
TEST(MenuState, CompareNamesTheOtherPane) {
  MenuState left = state(Selection::none, Location::local);
  MenuState right = left;
  right.inRightPane = true;
  EXPECT_EQ(show(left, Commands::compareWithRightPane), "+ Compare with Right Pane");
  EXPECT_EQ(show(right, Commands::compareWithRightPane), "+ Compare with Left Pane");
}

// The comparison reads both folders on the disk: a folder of a server or of a cloud drive is not
// offered, and the entry says why.
TEST(MenuState, CompareOffersFoldersOfTheDiskAndSaysWhyNoOther) {
  const QString server =
      QStringLiteral("A folder on a server cannot be compared: Folder Comparison reads folders on this computer.");
  const QString drive =
      QStringLiteral("A folder on a cloud drive cannot be compared: Folder Comparison reads folders on this computer.");
  MenuState cloudFolderSelected = state(Selection::oneFolder, Location::cloud);
  cloudFolderSelected.selectionHasCloudEntry = true;
  const struct {
    const char* what;
    MenuState state;
    bool enabled;
    std::optional<QString> reason;
  } cases[] = {
      {"the disk's folder shown", state(Selection::none, Location::local), true, std::nullopt},
      {"a folder of the disk selected", state(Selection::oneFolder, Location::local), true, std::nullopt},
      {"a file selected", state(Selection::oneFile, Location::local), false, std::nullopt},
      {"a server's folder shown", state(Selection::none, Location::remote), false, server},
      {"a server's folder selected", state(Selection::oneFolder, Location::remote), false, server},
      {"a file of a server selected", state(Selection::oneFile, Location::remote), false, std::nullopt},
      {"a drive's folder shown", state(Selection::none, Location::cloud), false, drive},
      {"a drive's folder selected", cloudFolderSelected, false, drive},
      {"nothing shown", state(Selection::none, Location::none), false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const MenuState::Item item = c.state.validate(Commands::compareWithRightPane);
    EXPECT_EQ(item.enabled, c.enabled);
    EXPECT_EQ(item.reason, c.reason);
  }
}

TEST(MenuState, TagsAreTickedOnlyWhenEverySelectedEntryCarriesThem) {
  MenuState s = state(Selection::twoFiles, Location::local);
  s.tagsOnEverySelected = {"red"};
  s.selectionHasTags = true;
  EXPECT_EQ(s.validate(Commands::toggleTagOnSelection, "Red").checked, std::optional<bool>(true));
  EXPECT_EQ(s.validate(Commands::toggleTagOnSelection, "Blue").checked, std::optional<bool>(false));
  EXPECT_TRUE(s.validate(Commands::toggleTagOnSelection, "Blue").enabled);
  EXPECT_FALSE(s.validate(Commands::toggleTagOnSelection).enabled);  // no tag name
  EXPECT_TRUE(s.validate(Commands::clearTagsOnSelection).enabled);
  s.selectionHasTags = false;
  EXPECT_FALSE(s.validate(Commands::clearTagsOnSelection).enabled);
  EXPECT_FALSE(state(Selection::none, Location::local).validate(Commands::toggleTagOnSelection, "Red").enabled);
}

TEST(MenuState, UndoAndRedoSayWhatTheyWouldDo) {
  MenuState s = state(Selection::none, Location::local);
  EXPECT_EQ(show(s, Commands::undo), "- Undo");
  EXPECT_EQ(show(s, Commands::redo), "- Redo");
  s.undoActionName = QStringLiteral("Create Folder");
  s.redoActionName = QString();
  EXPECT_EQ(show(s, Commands::undo), "+ Undo Create Folder");
  EXPECT_EQ(show(s, Commands::redo), "+ Redo");
}

}  // namespace

// The server's own entries: hidden outside a server folder; on one, the SFTP-only entries
// (permissions, link, search, terminal) hidden for FTP and FTPS; transfer and download for one file,
// sync for one folder; paste takes files and server entries, never cloud items alone; server
// entries are pasted into a folder of the disk too (downloaded), never into a cloud folder.
TEST(MenuState, ServerEntriesByProtocolSelectionAndClipboard) {
  const auto onServer = [](bool sftp, Selection selection, Clipboard clipboard = Clipboard::empty) {
    MenuState s = state(selection, Location::remote, clipboard);
    s.remoteIsSftp = sftp;
    return s;
  };
  const struct {
    const char* what;
    MenuState state;
    // Set Permissions, Create Symlink, Search Here, Transfer To, Download, SSH Terminal, Sync Folder,
    // Bookmark, Copy Remote Path, Paste, New Shortcut
    std::vector<std::string> expected;
  } rows[] = {
      {"SFTP, one file, files on the clipboard",
       onServer(true, Selection::oneFile, Clipboard::local),
       {"+", "+", "+", "+", "+", "+", "-", "+", "+", "+", "+"}},
      {"SFTP, one folder, server entries on the clipboard",
       onServer(true, Selection::oneFolder, Clipboard::server),
       {"+", "+", "+", "-", "-", "+", "+", "+", "+", "+", "+"}},
      {"SFTP, two files, cloud items on the clipboard",
       onServer(true, Selection::twoFiles, Clipboard::cloud),
       {"-", "-", "+", "-", "-", "+", "-", "+", "+", "-", "-"}},
      {"SFTP, nothing selected, files and cloud items",
       onServer(true, Selection::none, Clipboard::mixed),
       {"-", "-", "+", "-", "-", "+", "-", "+", "+", "+", "-"}},
      {"FTP, one file", onServer(false, Selection::oneFile), {"h", "h", "h", "+", "+", "h", "-", "+", "+", "-", "+"}},
      {"FTP, one folder, server entries",
       onServer(false, Selection::oneFolder, Clipboard::server),
       {"h", "h", "h", "-", "-", "h", "+", "+", "+", "+", "+"}},
      {"a local folder, one file, server entries on the clipboard",
       state(Selection::oneFile, Location::local, Clipboard::server),
       {"h", "h", "h", "h", "h", "h", "h", "h", "h", "+", "+"}},
      {"a cloud folder, server entries on the clipboard",
       state(Selection::none, Location::cloud, Clipboard::server),
       {"h", "h", "h", "h", "h", "h", "h", "h", "h", "-", "-"}},
      {"a cloud folder, one folder",
       state(Selection::oneFolder, Location::cloud),
       {"h", "h", "h", "h", "h", "h", "h", "h", "h", "-", "-"}},
  };
  using namespace Commands;
  const CommandId actions[] = {chmodAction,
                               createSymlinkAction,
                               remoteSearchAction,
                               remoteTransferToAction,
                               remoteDownloadAction,
                               openSSHTerminalAction,
                               remoteSyncFolderAction,
                               remoteBookmarkPathAction,
                               copyRemotePathAction,
                               paste,
                               createLocalShortcut};
  for (const auto& row : rows) {
    std::vector<std::string> shown;
    for (const CommandId action : actions) shown.push_back(show(row.state, action));
    EXPECT_EQ(shown, row.expected) << row.what;
  }
}
