// Whether each of the pane's commands may run now, and the titles that say what it would do. One
// answer serves the main menu and the context menu alike, since both hold the same actions; the
// first rule that names a command decides.
#include <QAction>
#include <QLatin1String>

#include "browser/DetailViewController.h"
#include "files/operations/FileClipboard.h"
#include "files/seams/CloudTypes.h"
#include "platform/UndoManager.h"

namespace korvale {

namespace {

bool is(const QString& action, const char* name) {
  return action == QLatin1String(name);
}

}  // namespace

bool DetailViewController::validateAction(const QString& action, QAction* item) {
  if (is(action, "reloadFolder:")) return currentFolder_ != nullptr;
  if (isSearching() && (is(action, "createNewFolder:") || is(action, "createNewTextFile:") || is(action, "paste:") ||
                        is(action, "renameItem:")))
    return false;
  if (is(action, "undo:") || is(action, "redo:")) {
    const bool isUndo = is(action, "undo:");
    UndoManager* manager = undoManager();
    const bool possible = manager && (isUndo ? manager->canUndo() : manager->canRedo());
    const QString name = possible ? (isUndo ? manager->undoActionName() : manager->redoActionName()) : QString();
    const QString verb = isUndo ? QStringLiteral("Undo") : QStringLiteral("Redo");
    if (item) item->setText(name.isEmpty() ? verb : verb + QLatin1Char(' ') + name);
    return possible;
  }

  const FileItemList selection = selectedItems();
  const auto count = selection.size();
  bool holdsCloudEntry = false;
  for (const FileItemPtr& entry : selection) holdsCloudEntry = holdsCloudEntry || isCloudLocation(entry->url);
  const bool remote = activeRemoteProvider_ != nullptr;

  if (is(action, "cut:")) return count > 0 && !holdsCloudEntry;
  if (is(action, "copy:")) return count > 0;
  if (is(action, "paste:")) {
    // The clipboard holds local files only, so a cloud folder never sees a mix.
    if (FileClipboard::read().urls.empty()) return false;
    return remote || currentFolder_ != nullptr;
  }
  if (is(action, "renameItem:")) {
    if (remote || count == 1) {
      if (item) item->setText(QStringLiteral("Rename"));
      return count == 1;
    }
    if (count == 0 || holdsCloudEntry) return false;
    if (item) item->setText(QStringLiteral("Rename %1 Items...").arg(count));
    return true;
  }
  if (is(action, "deleteSelectedItems:")) return count > 0;
  if (is(action, "createNewFolder:") || is(action, "createNewTextFile:")) {
    const bool folder = is(action, "createNewFolder:");
    if (remote) return folder;
    if (!currentFolder_) return false;
    return folder || !isCloudLocation(currentFolder_->url);
  }
  if (is(action, "selectAll:")) return !items().empty();
  return true;
}

}  // namespace korvale
