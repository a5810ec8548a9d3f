#include "ui/Commands.h"

#include <QAction>

namespace korvale::Commands {

namespace {

struct CommandLine {
  CommandId id;
  const char* title;
  QList<QKeySequence> keys;
  const char* symbol = nullptr;
  // A key shown in the menus but decided by the focused view itself (see CommandRegistry::add).
  QKeySequence shownKey = {};
};

}  // namespace

void addAll(CommandRegistry& registry) {
  using K = QKeySequence;
  const CommandLine table[] = {
      {showAboutPanel, "About Korvale", {}},
      {showSettingsWindow, "Settings...", {K(Qt::CTRL | Qt::Key_Comma)}},
      {terminate, "Quit Korvale", {K(Qt::CTRL | Qt::Key_Q)}},
      {newTab, "New Tab", {K(Qt::CTRL | Qt::Key_T)}},
      {newWindow, "New Window", {K(Qt::CTRL | Qt::Key_N)}},
      {closeTab, "Close Tab", {K(Qt::CTRL | Qt::Key_W)}},
      {showTransferStatus, "Transfer Status\u2026", {}},
      {focusSearchField, "Find...", {K(Qt::CTRL | Qt::Key_F)}},
      // Ctrl+H as the desktop's other file managers have it; the menus show the first key.
      {toggleHiddenFiles, "Show Hidden Files", {K(Qt::CTRL | Qt::SHIFT | Qt::Key_Period), K(Qt::CTRL | Qt::Key_H)}},
      {openFeedbackWebsite, "Report a Bug / Give Feedback", {}, "ladybug.fill"},
      {checkForUpdates, "Check for Updates...", {}},
      // Backspace goes back here, as in the desktop's other file managers and its web browsers; the
      // Delete key is the one that deletes. A text field being typed in keeps its Backspace.
      {goBack, "Back", {K(Qt::ALT | Qt::Key_Left), K(Qt::Key_Backspace)}, "arrow.left"},
      {goForward, "Forward", {K(Qt::ALT | Qt::Key_Right)}, "arrow.right"},
      {goUp, "Enclosing Folder", {K(Qt::ALT | Qt::Key_Up)}, "arrow.up"},
      {editLocation, "Go to Location\u2026", {K(Qt::CTRL | Qt::Key_L)}},
      {selectNextTab, "Show Next Tab", {K(Qt::CTRL | Qt::Key_Tab), K(Qt::CTRL | Qt::Key_PageDown)}},
      {selectPreviousTab, "Show Previous Tab", {K(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), K(Qt::CTRL | Qt::Key_PageUp)}},
      // Space belongs to the lists, which keep it for a name being typed ahead.
      {toggleQuicklook, "Quick Look", {}, "eye", K(Qt::Key_Space)},
      {toggleDualPane, "Dual Pane", {}, "square.split.2x1"},
      {toggleTransferBar, "Transfer Manager", {}, "arrow.up.arrow.down.circle.fill"},
      {showFolderSync, "Folder Sync\u2026", {}, "arrow.triangle.2.circlepath"},
      {showFolderSnapshot, "Folder Snapshot\u2026", {}, "camera.fill"},
      {showDropStack, "Drop Stack\u2026", {}, "tray.and.arrow.down.fill"},
      {showFolderComparison, "Folder Comparison\u2026", {}, "arrow.triangle.branch"},
      {showQuickConnect, "Quick Connect\u2026", {}, "bolt.horizontal"},

      {reloadFolder, "Reload Folder", {K(Qt::CTRL | Qt::Key_R), K(Qt::Key_F5)}},
      {createNewFolder, "New Folder", {K(Qt::CTRL | Qt::SHIFT | Qt::Key_N)}, "folder.badge.plus"},
      {createNewTextFile, "New Text Document", {}, "doc.text"},
      {createLocalShortcut, "New Shortcut", {}, "arrow.triangle.branch"},
      // F2, as in the desktop's other file managers: X11 drops the keypad flag of Ctrl+Enter, which
      // then reads as a modified Return, and Return opens.
      {renameItem, "Rename", {K(Qt::Key_F2)}, "pencil"},
      // The Delete key goes back instead when the user chose so: the views decide it.
      {deleteSelectedItems, "Delete", {}, "trash", K(Qt::Key_Delete)},
      // The views decide Shift+Delete too: it must never reach past a text field or the sidebar.
      {deleteSelectedItemsPermanently, "Delete Permanently", {}, "trash.fill", K(Qt::SHIFT | Qt::Key_Delete)},
      {undo, "Undo", {K(Qt::CTRL | Qt::Key_Z)}},
      {redo, "Redo", {K(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}},
      {cut, "Cut", {K(Qt::CTRL | Qt::Key_X)}, "scissors"},
      {copy, "Copy", {K(Qt::CTRL | Qt::Key_C)}, "doc.on.doc"},
      {paste, "Paste", {K(Qt::CTRL | Qt::Key_V)}, "doc.on.clipboard"},
      {selectAll, "Select All", {K(Qt::CTRL | Qt::Key_A)}},
      {openFile, "Open", {}, "arrow.up.left.and.arrow.down.right"},
      {goToContainingFolder, "Go to Containing Folder", {}, "arrow.turn.up.left"},
      {openInTerminal, "Open in Terminal", {}, "terminal.fill"},
      {toggleTagOnSelection, "Tag", {}},
      {clearTagsOnSelection, "Clear All Tags", {}, "xmark.circle"},
      {pinToQuickAccess, "Pin to Quick Access", {}, "pin.fill"},
      {addToDropStack, "Add to Drop Stack", {}, "tray.and.arrow.down"},
      {compareWithRightPane, "Compare with Right Pane", {}, "arrow.triangle.branch"},
      {showProperties, "Properties", {K(Qt::ALT | Qt::Key_Return)}, "info.circle"},
      {showChecksum, "Get Checksum\u2026", {}, "checkmark.shield"},
      {compressSelectedItems, "ZIP", {}},
      {compressAsZipWithPassword, "ZIP with Password\u2026", {}},
      {compressAsTar, "TAR", {}},
      {compressAsTarGz, "TAR.GZ / TGZ", {}},
      {duplicateSelectedItems, "Duplicate", {K(Qt::CTRL | Qt::Key_D)}, "doc.on.doc.fill"},
      {downloadCloudFile, "Download", {}, "icloud.and.arrow.down"},
      {restoreFromTrash, "Restore", {}, "arrow.turn.up.left"},
      {emptyTrash, "Empty Trash\u2026", {}, "trash.fill"},
      {chmodAction, "Set Permissions\u2026", {}, "lock.shield"},
      {createSymlinkAction, "Create Symlink\u2026", {}, "link"},
      {remoteSearchAction, "Search Here\u2026", {}, "magnifyingglass"},
      {remoteTransferToAction, "Transfer to Another Server\u2026", {}, "arrow.left.arrow.right"},
      {remoteDownloadAction, "Download to Downloads Folder", {}, "arrow.down.circle"},
      {openSSHTerminalAction, "Open SSH Terminal", {}, "terminal.fill"},
      {remoteSyncFolderAction, "Sync Folder with Local\u2026", {}, "arrow.triangle.2.circlepath"},
      {remoteBookmarkPathAction, "Bookmark This Path", {}, "bookmark"},
      {copyRemotePathAction, "Copy Remote Path", {}, "doc.on.clipboard"},
      {sendFileToLocation, "Send To", {}},
      {openFileWithApplication, "Open With", {}},
      {openFileWithOtherApplication, "Other...", {}},
      {sortBy, "Sort By", {}},
      {viewAs, "View As", {}},

      {ejectSelectedDrive, "Eject", {}, "eject.fill"},
      {unpinFromQuickAccess, "Unpin from Quick Access", {}, "pin.slash.fill"},
      {connectRemoteFromSidebar, "Connect", {}, "network"},
      {disconnectRemoteFromSidebar, "Disconnect", {}, "network.slash"},
  };
  for (const CommandLine& line : table)
    registry.add(line.id, QString::fromUtf8(line.title), line.keys,
                 line.symbol ? QString::fromLatin1(line.symbol) : QString(), line.shownKey);
}

}  // namespace korvale::Commands
