#include "browser/MenuState.h"

namespace korvale {

const QString MenuState::openWithAction = QStringLiteral("Open With");
const QString MenuState::sendToAction = QStringLiteral("Send To");

namespace {

bool is(const QString& action, const char* name) {
  return action == QLatin1String(name);
}

MenuState::Item enabledIf(bool enabled) {
  MenuState::Item item;
  item.enabled = enabled;
  return item;
}

}  // namespace

MenuState::Item MenuState::validate(const QString& action, const QString& tagName) const {
  const bool remote = location == Location::remote;
  const bool cloudFolder = location == Location::cloud;

  if (is(action, "reloadFolder:")) return enabledIf(hasFolder());
  if (searching && (is(action, "createNewFolder:") || is(action, "createNewTextFile:") ||
                    is(action, "openInTerminal:") || is(action, "paste:") || is(action, "showProperties:") ||
                    is(action, "renameItem:") || is(action, "showChecksum:") || is(action, "duplicateSelectedItems:")))
    return enabledIf(false);
  if (is(action, "showChecksum:")) return enabledIf(!remote && selectionHasNonFolder);
  if (is(action, "downloadCloudFile:")) {
    Item item = enabledIf(selectionHasMissingCloudEntry);
    item.hidden = !selectionHasMissingCloudEntry;
    return item;
  }
  if (is(action, "goToContainingFolder:")) return enabledIf(searching && count == 1);
  if (is(action, "undo:") || is(action, "redo:")) {
    const bool isUndo = is(action, "undo:");
    const std::optional<QString>& name = isUndo ? undoActionName : redoActionName;
    const QString verb = isUndo ? QStringLiteral("Undo") : QStringLiteral("Redo");
    Item item = enabledIf(name.has_value());
    item.title = name && !name->isEmpty() ? verb + QLatin1Char(' ') + *name : verb;
    return item;
  }

  if (is(action, "openFile:")) return enabledIf(count == 1);
  if (is(action, "openInTerminal:")) {
    if (selectionHasCloudEntry || remote) return enabledIf(false);
    if (count == 1) return enabledIf(selectedItemIsFolder);
    // A terminal starts in a folder of the disk; a cloud folder has no path it could start in.
    return enabledIf(count == 0 && location == Location::local);
  }
  if (is(action, "cut:")) return enabledIf(count > 0 && !selectionHasCloudEntry);
  if (is(action, "copy:")) return enabledIf(count > 0);
  if (is(action, "paste:")) {
    if (clipboard == Clipboard::empty) return enabledIf(false);
    if (remote) return enabledIf(true);
    if (!hasFolder()) return enabledIf(false);
    if (!cloudFolder) return enabledIf(true);
    return enabledIf(clipboard != Clipboard::mixed);
  }
  if (is(action, "renameItem:")) {
    Item item;
    if (remote || count == 1) {
      item.title = QStringLiteral("Rename");
      item.enabled = count == 1;
      return item;
    }
    if (count == 0 || selectionHasCloudEntry) return enabledIf(false);
    item.title = QStringLiteral("Rename %1 Items...").arg(count);
    item.enabled = true;
    return item;
  }
  if (is(action, "compressSelectedItems:") || is(action, "compressAsZipWithPassword:") ||
      is(action, "compressAsTar:") || is(action, "compressAsTarGz:"))
    return enabledIf(!remote && count > 0 && !selectionHasCloudEntry);
  if (is(action, "deleteSelectedItems:")) return enabledIf(count > 0);
  if (is(action, "showProperties:")) {
    if (remote || selectionHasCloudEntry) return enabledIf(false);
    if (count == 1) return enabledIf(true);
    return enabledIf(count == 0 && location == Location::local);
  }
  if (is(action, "createNewFolder:") || is(action, "createNewTextFile:")) {
    const bool folder = is(action, "createNewFolder:");
    if (remote) return enabledIf(folder);
    if (!hasFolder()) return enabledIf(false);
    return enabledIf(folder || !cloudFolder);
  }
  if (is(action, "selectAll:")) return enabledIf(hasItems);
  if (action == openWithAction) return enabledIf(count == 1 && !selectedItemIsFolder);
  if (action == sendToAction) return enabledIf(count > 0);
  if (is(action, "pinToQuickAccess:")) return enabledIf(count == 1 && selectedItemIsFolder);
  if (is(action, "duplicateSelectedItems:")) return enabledIf(count > 0);
  if (is(action, "compareWithRightPane:"))
    return enabledIf(count == 1 ? selectedItemIsFolder : count == 0 && (location == Location::local || cloudFolder));
  if (is(action, "toggleTagOnSelection:")) {
    if (tagName.isEmpty() || count == 0) return enabledIf(false);
    Item item = enabledIf(true);
    item.checked = tagsOnEverySelected.contains(tagName.toLower());
    return item;
  }
  if (is(action, "clearTagsOnSelection:")) return enabledIf(selectionHasTags);
  return enabledIf(true);
}

}  // namespace korvale
