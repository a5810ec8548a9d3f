// The file commands the pane and the sidebar share, without their dialogs: the clipboard (local
// files only), the paste with its destination and its used-up Cut, copy, move and Trash runs that
// tell every view of the changed folders, and the undo of new entries, renames and shortcuts. The
// callers ask the user what they must (a confirmation, a name conflict) and watch the jobs.
#pragma once

#include <QObject>
#include <QPointer>
#include <optional>
#include <vector>

#include "files/model/FileItem.h"
#include "files/operations/Job.h"
#include "platform/Error.h"
#include "platform/UndoManager.h"
#include "platform/Url.h"

namespace korvale {

class LocalFileCommands : public QObject {
  Q_OBJECT
 public:
  explicit LocalFileCommands(QObject* parent = nullptr);

  // The undo manager the commands register with; without one they run without undo.
  void setUndoManager(UndoManager* manager) { undoManager_ = manager; }
  UndoManager* undoManager() const { return undoManager_; }

  // Puts the local ones among the URLs on the clipboard (marked for a move when `cut`) and answers
  // them; with none local the clipboard stays as it was.
  static std::vector<Url> writeClipboard(const std::vector<Url>& urls, bool cut);
  static std::vector<Url> urlsOf(const FileItemList& items);
  // Where a paste goes: into the one selected folder, as a drop on it would; else into the shown
  // folder.
  static FileItemPtr pasteDestination(const FileItemList& selection, const FileItemPtr& shownFolder);

  // Copies the clipboard's files into the folder, or moves them after a Cut. A Cut is moved once:
  // the clipboard is emptied as the move starts, so a second paste cannot move the files again.
  // Null when the clipboard holds no files.
  JobPtr paste(const Url& folder);
  // Copies or moves into the folder, with undo; at the end every view of the destination (and,
  // for a move, of the folders the items left) is told to list it again.
  JobPtr copyOrMove(const std::vector<Url>& urls, const Url& folder, bool move);
  // Moves local items to the Trash, with undo; the folder of the first item is told at the end.
  JobPtr moveToTrash(const std::vector<Url>& urls);
  // Deletes local items for good (no undo; PermanentDelete); the folders they left are told at the end.
  JobPtr deletePermanently(const std::vector<Url>& urls);
  // Moves trashed items back to where they were (each paired with that path), with undo; the Trash
  // and the folders they went back to are told at the end.
  JobPtr restoreFromTrash(const std::vector<std::pair<Url, Url>>& itemsAndOrigins);

  // Undo of a new entry moves it to the Trash; its redo creates it again.
  void registerCreationUndo(const Url& url, bool isFolder, const QString& actionName);
  // Undo removes the link (and nothing that took its name since); there is no redo of it.
  void registerShortcutUndo(const Url& link);
  // Renames (never over another entry) and registers the rename back. `actionName` names the step
  // that takes this rename back, `reverseName` the one that does it again.
  std::optional<Error> renameWithUndo(const Url& from, const Url& to, const QString& actionName,
                                      const QString& reverseName);

 Q_SIGNALS:
  // An undo or redo changed the entries of a folder.
  void entriesChanged();

 private:
  QPointer<UndoManager> undoManager_;
};

}  // namespace korvale
