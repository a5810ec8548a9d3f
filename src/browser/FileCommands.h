// The pane's file commands: the clipboard, new folder and text document, rename, the Trash, local
// shortcuts and copy or move runs, each with undo where the user expects it. The work and its undo
// are files/'s (LocalFileCommands, which the sidebar uses too); this class asks the user what it
// must (a confirmation, a name conflict, a shortcut's target, in dialogs anchored on the pane) and
// reports back through signals: the pane shows the progress, the errors and the new listing.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

#include "files/model/FileItem.h"
#include "files/operations/Job.h"
#include "files/operations/OperationProgress.h"
#include "platform/Error.h"
#include "platform/UndoManager.h"
#include "platform/Url.h"

class QWidget;

namespace korvale {

class LocalFileCommands;

class FileCommands : public QObject {
  Q_OBJECT
 public:
  // `dialogAnchor`: the widget whose window the command's dialogs are modal to.
  explicit FileCommands(QWidget* dialogAnchor, QObject* parent = nullptr);

  // The undo manager the commands register with; without one they run without undo.
  void setUndoManager(UndoManager* manager);
  UndoManager* undoManager() const;

  // The clipboard: copy and cut put the local items on it; paste copies (or, after a cut, moves)
  // its items into the one selected folder, else into the shown one. Cut answers the URLs it put
  // on the clipboard (none when the user declined or no item was local).
  void copy(const FileItemList& items);
  std::vector<Url> cut(const FileItemList& items);
  void paste(const FileItemList& selection, const FileItemPtr& shownFolder);
  // The end of a copy or move that failed for some items names the first failure and counts the
  // others: a run of thousands (a drop into a drive whose queue is full) must not look like one lost
  // file. The server transfers of a paste are told so too.
  static QString copyOrMoveFailureText(bool move, const QString& firstFailure, qsizetype failures);

  // "Untitled Folder" / "New Text Document.txt" (numbered when taken) in the folder, with undo.
  void newFolder(const FileItemPtr& folder);
  void newTextFile(const FileItemPtr& folder);
  // Renames one local item (never over another item), with undo; false when nothing was renamed.
  bool rename(const FileItemPtr& item, const QString& newName);
  // Asks, then moves the items to the Trash. Items already in the Trash cannot go there again: the
  // Delete command deletes them for good, after the stronger question of deletePermanently.
  void moveToTrash(const FileItemList& items);
  // Asks "Permanently delete n item(s)?", then deletes the local items for good (no undo).
  void deletePermanently(const FileItemList& items);
  // Puts trashed items back where they were, as their records in the Trash say (see
  // LocalFileCommands::restoreFromTrash); an item without a readable record is named in an error.
  void restoreFromTrash(const FileItemList& items);
  // Asks "Permanently delete the n item(s) in the Trash?", naming the count, then deletes every item
  // of the home Trash for good, with its record.
  void emptyTrash();
  // Copies each local item beside itself as "name copy.ext", "name copy 2.ext", ..., as a copy run
  // (conflict questions, progress, one undo step).
  void duplicate(const FileItemList& items);
  // Asks for a target, then makes a symbolic link to it in the folder, with undo; its name opens for
  // editing.
  void createLocalShortcut(const FileItemPtr& folder);

  // The long runs, with progress reports and undo: copy or move into a folder, and the Trash.
  void copyOrMoveURLs(const std::vector<Url>& urls, const Url& destinationFolder, bool move);
  void moveItemsToTrash(const std::vector<Url>& urls);
  void deleteItemsPermanently(const std::vector<Url>& urls);
  // "File already exists": asks the user about one conflict of a run and answers it. The run's
  // worker waits meanwhile.
  void askConflict(JobConflictReply* reply);
  bool isRunning() const { return runJob_ != nullptr; }
  // Stops the run these commands started (another pane's run goes on).
  void cancelRun();

 Q_SIGNALS:
  // A new entry is in place: the pane lists it and, with editName, opens its name for editing.
  void entryCreated(const Url& url, bool editName);
  // An entry was renamed to `url`.
  void entryRenamed(const Url& url);
  // An undo or redo changed the folder's entries.
  void entriesChanged();
  // A failure the user must read.
  void errorMessage(const QString& message);
  // A copy, move or Trash run: its start (the job to watch, with the sheet's title and text) and
  // its end, with the error text of what failed (empty when all went well).
  void runStarted(const korvale::JobPtr& job, const QString& title, const QString& message);
  void runFinished(const QString& errorText);
  // Sent last, once the pane has seen runFinished.
  void operationFinished();

 private:
  void createNewEntry(const FileItemPtr& folder, const QString& base, const QString& extension, bool isFolder,
                      const QString& actionName);
  // Watches a copy, move or Trash run: its conflicts, its end, Cancel. `failureText` says what
  // failed from the run's errors (there is at least one).
  void runJob(const JobPtr& job, const QString& title, const QString& message,
              const std::function<QString(const JobResult&)>& failureText);
  QWidget* dialogWindow() const;

  QPointer<QWidget> dialogAnchor_;
  LocalFileCommands* local_ = nullptr;
  // The run these commands started, for Cancel.
  JobPtr runJob_;
};

}  // namespace korvale
