// Every command of the application by name, and the table that gives each its title, keys and
// symbol. A command is used by its constant (Commands::copy), so that one that does not exist does
// not build; adding a key or a command is one line of the table in Commands.cpp. Who runs a command
// is decided elsewhere: the application delegate for its own, the pane's action handler for the
// active pane's, the sidebar's while it has the focus.
#pragma once

#include "platform/widgets/CommandRegistry.h"

namespace korvale::Commands {

// The application's own.
inline constexpr CommandId showAboutPanel{"showAboutPanel:"};
inline constexpr CommandId showSettingsWindow{"showSettingsWindow:"};
inline constexpr CommandId terminate{"terminate:"};
inline constexpr CommandId newTab{"newTabAction:"};
inline constexpr CommandId newWindow{"newWindowAction:"};
inline constexpr CommandId closeTab{"closeTab:"};
inline constexpr CommandId showTransferStatus{"showTransferStatus:"};
inline constexpr CommandId focusSearchField{"focusSearchField:"};
inline constexpr CommandId toggleHiddenFiles{"toggleHiddenFiles:"};
inline constexpr CommandId openFeedbackWebsite{"openFeedbackWebsite:"};
inline constexpr CommandId checkForUpdates{"checkForUpdates:"};
// The Go menu's: they act on the active pane of the key window's shown tab, as its header's buttons
// and address bar do, and on that window's tabs.
inline constexpr CommandId goBack{"goBack:"};
inline constexpr CommandId goForward{"goForward:"};
inline constexpr CommandId goUp{"goUp:"};
inline constexpr CommandId editLocation{"editLocation:"};
inline constexpr CommandId selectNextTab{"selectNextTab:"};
inline constexpr CommandId selectPreviousTab{"selectPreviousTab:"};
// The View menu's and the toolbar's tools of the key window's shown tab: its toggles, and the
// panels its toolbar buttons open.
inline constexpr CommandId toggleQuicklook{"toggleQuicklook:"};
inline constexpr CommandId toggleDualPane{"toggleDualPane:"};
inline constexpr CommandId toggleTransferBar{"toggleTransferBar:"};
inline constexpr CommandId showFolderSync{"showFolderSync:"};
inline constexpr CommandId showFolderSnapshot{"showFolderSnapshot:"};
inline constexpr CommandId showDropStack{"showDropStack:"};
inline constexpr CommandId showFolderComparison{"showFolderComparison:"};
inline constexpr CommandId showQuickConnect{"showQuickConnect:"};

// The active pane's (the sidebar answers those it shares while it has the focus).
inline constexpr CommandId reloadFolder{"reloadFolder:"};
inline constexpr CommandId createNewFolder{"createNewFolder:"};
inline constexpr CommandId createNewTextFile{"createNewTextFile:"};
inline constexpr CommandId createLocalShortcut{"createLocalShortcut:"};
inline constexpr CommandId renameItem{"renameItem:"};
inline constexpr CommandId deleteSelectedItems{"deleteSelectedItems:"};
inline constexpr CommandId deleteSelectedItemsPermanently{"deleteSelectedItemsPermanently:"};
inline constexpr CommandId undo{"undo:"};
inline constexpr CommandId redo{"redo:"};
inline constexpr CommandId cut{"cut:"};
inline constexpr CommandId copy{"copy:"};
inline constexpr CommandId paste{"paste:"};
inline constexpr CommandId selectAll{"selectAll:"};
inline constexpr CommandId openFile{"openFile:"};
inline constexpr CommandId goToContainingFolder{"goToContainingFolder:"};
inline constexpr CommandId openInTerminal{"openInTerminal:"};
inline constexpr CommandId toggleTagOnSelection{"toggleTagOnSelection:"};  // argument: the tag's name
inline constexpr CommandId clearTagsOnSelection{"clearTagsOnSelection:"};
inline constexpr CommandId pinToQuickAccess{"pinToQuickAccess:"};
inline constexpr CommandId addToDropStack{"addToDropStack:"};
inline constexpr CommandId compareWithRightPane{"compareWithRightPane:"};
inline constexpr CommandId showProperties{"showProperties:"};
inline constexpr CommandId showChecksum{"showChecksum:"};
inline constexpr CommandId compressSelectedItems{"compressSelectedItems:"};
inline constexpr CommandId compressAsZipWithPassword{"compressAsZipWithPassword:"};
inline constexpr CommandId compressAsTar{"compressAsTar:"};
inline constexpr CommandId compressAsTarGz{"compressAsTarGz:"};
inline constexpr CommandId duplicateSelectedItems{"duplicateSelectedItems:"};
inline constexpr CommandId downloadCloudFile{"downloadCloudFile:"};
inline constexpr CommandId restoreFromTrash{"restoreFromTrash:"};
inline constexpr CommandId emptyTrash{"emptyTrash:"};
inline constexpr CommandId sendFileToLocation{"sendFileToLocation:"};            // argument: the volume's path
inline constexpr CommandId openFileWithApplication{"openFileWithApplication:"};  // argument: a desktop entry id
inline constexpr CommandId openFileWithOtherApplication{"openFileWithOtherApplication:"};
inline constexpr CommandId sortBy{"sortBy:"};  // argument: a FolderModel::SortKey
inline constexpr CommandId viewAs{"viewAs:"};  // argument: a DetailView::ViewMode

// The pane's commands on a server folder (shown only while it shows one).
inline constexpr CommandId chmodAction{"chmodAction:"};
inline constexpr CommandId createSymlinkAction{"createSymlinkAction:"};
inline constexpr CommandId remoteSearchAction{"remoteSearchAction:"};
inline constexpr CommandId remoteTransferToAction{"remoteTransferToAction:"};
inline constexpr CommandId remoteDownloadAction{"remoteDownloadAction:"};
inline constexpr CommandId openSSHTerminalAction{"openSSHTerminalAction:"};
inline constexpr CommandId remoteSyncFolderAction{"remoteSyncFolderAction:"};
inline constexpr CommandId remoteBookmarkPathAction{"remoteBookmarkPathAction:"};
inline constexpr CommandId copyRemotePathAction{"copyRemotePathAction:"};

// The sidebar's own (besides Cut, Copy, Paste and Properties above).
inline constexpr CommandId ejectSelectedDrive{"ejectSelectedDrive:"};
inline constexpr CommandId unpinFromQuickAccess{"unpinFromQuickAccess:"};
inline constexpr CommandId connectRemoteFromSidebar{"connectRemoteFromSidebar:"};
inline constexpr CommandId disconnectRemoteFromSidebar{"disconnectRemoteFromSidebar:"};

// Adds every command above to the registry with its title, keys and symbol.
void addAll(CommandRegistry& registry);

}  // namespace korvale::Commands
