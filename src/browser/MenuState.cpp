#include "browser/MenuState.h"

#include "ui/Commands.h"

namespace korvale {

namespace {

MenuState::Item enabledIf(bool enabled) {
  MenuState::Item item;
  item.enabled = enabled;
  return item;
}

// What the Trash offers. An entry made, renamed, packed, tagged or pasted there has no record of
// where it came from, which Restore then cannot place; a Trash only opens, restores, deletes for
// good and tells about its items. Copy and Cut take items out of it (a cut item takes its record
// along), and the view's own commands change nothing in it.
bool offeredInTrash(CommandId action) {
  using namespace Commands;
  for (const CommandId command :
       {openFile, restoreFromTrash, emptyTrash, deleteSelectedItems, deleteSelectedItemsPermanently, showProperties,
        copy, cut, selectAll, reloadFolder, undo, redo, sortBy, viewAs, goToContainingFolder})
    if (action == command) return true;
  return false;
}

}  // namespace

MenuState::Item MenuState::validate(CommandId action, const QString& tagName) const {
  Item item = decide(action, tagName);
  // Rename says what it would rename whatever decided it, so that a title made for another
  // selection or another folder never stays behind ("Rename 2 Items..." over one item).
  if (action == Commands::renameItem && !item.title)
    item.title = location == Location::remote || count < 2 ? QStringLiteral("Rename")
                                                           : QStringLiteral("Rename %1 Items...").arg(count);
  return item;
}

MenuState::Item MenuState::decide(CommandId action, const QString& tagName) const {
  using namespace Commands;
  const auto is = [action](CommandId command) { return action == command; };
  const bool remote = location == Location::remote;
  const bool cloudFolder = location == Location::cloud;

  if (is(reloadFolder)) return enabledIf(hasFolder());
  // The Trash's own, shown only while the pane shows it.
  if (is(restoreFromTrash) || is(emptyTrash)) {
    Item item = enabledIf(showingTrash && (is(emptyTrash) ? hasItems : count > 0));
    item.hidden = !showingTrash;
    return item;
  }
  if (const std::optional<Item> item = validateServerCommand(action)) return *item;
  if (is(downloadCloudFile)) {
    Item item = enabledIf(selectionHasMissingCloudEntry);
    item.hidden = !selectionHasMissingCloudEntry;
    return item;
  }
  if (showingTrash && !offeredInTrash(action)) {
    Item item = enabledIf(false);
    item.leftOut = true;
    return item;
  }
  if (searching && (is(createNewFolder) || is(createNewTextFile) || is(openInTerminal) || is(paste) ||
                    is(showProperties) || is(renameItem) || is(showChecksum) || is(duplicateSelectedItems)))
    return enabledIf(false);
  if (is(showChecksum)) {
    Item item = enabledIf(!remote && selectionHasNonFolder && !selectionFilesAllMissing);
    // A drive's file is read from its downloaded copy; without one there is nothing to read yet.
    if (!remote && selectionHasNonFolder && selectionFilesAllMissing)
      item.reason = QStringLiteral("Download the file first: a checksum is read from the file's downloaded copy.");
    return item;
  }
  if (is(goToContainingFolder)) return enabledIf(searching && count == 1);
  if (is(undo) || is(redo)) {
    const bool isUndo = is(undo);
    const std::optional<QString>& name = isUndo ? undoActionName : redoActionName;
    const QString verb = isUndo ? QStringLiteral("Undo") : QStringLiteral("Redo");
    Item item = enabledIf(name.has_value());
    item.title = name && !name->isEmpty() ? verb + QLatin1Char(' ') + *name : verb;
    return item;
  }

  if (is(openFile)) return enabledIf(count == 1);
  if (is(openInTerminal)) {
    if (selectionHasCloudEntry || remote) return enabledIf(false);
    if (count == 1) return enabledIf(selectedItemIsFolder);
    // A terminal starts in a folder of the disk; a cloud folder has no path it could start in.
    return enabledIf(count == 0 && location == Location::local);
  }
  if (is(cut)) return enabledIf(count > 0 && !selectionHasCloudEntry);
  if (is(copy)) return enabledIf(count > 0);
  if (is(paste)) {
    if (clipboard == Clipboard::empty) return enabledIf(false);
    // A cloud item has no way onto a server.
    if (remote) return enabledIf(clipboard != Clipboard::cloud);
    if (!hasFolder()) return enabledIf(false);
    // Server entries come down into a folder of the disk; a cloud drive has no road for them.
    if (clipboard == Clipboard::server) return enabledIf(!cloudFolder);
    if (!cloudFolder) return enabledIf(true);
    return enabledIf(clipboard != Clipboard::mixed);
  }
  if (is(renameItem)) return enabledIf(remote || count == 1 ? count == 1 : count > 1 && !selectionHasCloudEntry);
  if (is(compressSelectedItems) || is(compressAsZipWithPassword) || is(compressAsTar) || is(compressAsTarGz))
    return enabledIf(!remote && count > 0 && !selectionHasCloudEntry);
  if (is(deleteSelectedItems)) return enabledIf(count > 0);
  if (is(deleteSelectedItemsPermanently)) return enabledIf(!remote && count > 0);
  if (is(showProperties)) {
    if (remote || selectionHasCloudEntry) return enabledIf(false);
    if (count == 1) return enabledIf(true);
    return enabledIf(count == 0 && location == Location::local);
  }
  if (is(createNewFolder) || is(createNewTextFile)) {
    const bool folder = is(createNewFolder);
    if (remote) return enabledIf(folder);
    if (!hasFolder()) return enabledIf(false);
    return enabledIf(folder || !cloudFolder);
  }
  if (is(selectAll)) return enabledIf(hasItems);
  if (is(openFileWithApplication)) return enabledIf(count == 1 && !selectedItemIsFolder);
  if (is(sendFileToLocation)) return enabledIf(count > 0);
  if (is(pinToQuickAccess)) return enabledIf(count == 1 && selectedItemIsFolder);
  // Duplicate copies on the disk and on servers; on a cloud drive it has nothing to do.
  if (is(duplicateSelectedItems)) return enabledIf(count > 0 && !selectionHasCloudEntry);
  if (is(compareWithRightPane)) {
    const bool chosen = count == 1 ? selectedItemIsFolder : count == 0 && hasFolder();
    Item item = enabledIf(chosen);
    item.title = inRightPane ? QStringLiteral("Compare with Left Pane") : QStringLiteral("Compare with Right Pane");
    // The comparison reads both folders on the disk: a server's or a drive's would read as gone.
    const bool onServer = remote;
    const bool onDrive = cloudFolder || (count == 1 && selectionHasCloudEntry);
    if (chosen && (onServer || onDrive)) {
      item.enabled = false;
      item.reason = (onServer ? QStringLiteral("A folder on a server") : QStringLiteral("A folder on a cloud drive")) +
                    QStringLiteral(" cannot be compared: Folder Comparison reads folders on this computer.");
    }
    return item;
  }
  // The Drop Stack holds the entries chosen: with none there is nothing to add.
  if (is(addToDropStack)) return enabledIf(count > 0);
  if (is(toggleTagOnSelection)) {
    if (tagName.isEmpty() || count == 0) return enabledIf(false);
    Item item = enabledIf(true);
    item.checked = tagsOnEverySelected.contains(tagName.toLower());
    return item;
  }
  if (is(clearTagsOnSelection)) return enabledIf(selectionHasTags);
  // A link is made in a folder of the disk; a server or a cloud drive has no place for one.
  // On a server the toolbar's shortcut is a symbolic link to the one selected entry.
  if (is(createLocalShortcut)) return enabledIf(location == Location::local || (remote && count == 1));
  return enabledIf(true);
}

std::optional<MenuState::Item> MenuState::validateServerCommand(CommandId action) const {
  using namespace Commands;
  const auto is = [action](CommandId command) { return action == command; };
  const bool transfer = is(remoteTransferToAction) || is(remoteDownloadAction);
  const bool sftpOnly = is(openSSHTerminalAction) || is(remoteSearchAction);
  const bool oneEntry = is(chmodAction) || is(createSymlinkAction);
  const bool any = is(remoteSyncFolderAction) || is(remoteBookmarkPathAction) || is(copyRemotePathAction);
  if (!transfer && !sftpOnly && !oneEntry && !any) return std::nullopt;
  Item item;
  if (location != Location::remote) {
    item.hidden = true;
    return item;
  }
  if (transfer) {
    item.enabled = count == 1 && !selectedItemIsFolder;
  } else if (sftpOnly) {
    item.hidden = !remoteIsSftp;
    item.enabled = remoteIsSftp;
  } else if (oneEntry) {
    item.hidden = !remoteIsSftp;
    item.enabled = remoteIsSftp && count == 1;
  } else if (is(remoteSyncFolderAction)) {
    item.enabled = count == 1 && selectedItemIsFolder;
  } else {
    item.enabled = true;
  }
  return item;
}

}  // namespace korvale
