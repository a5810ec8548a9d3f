// The pane's commands, one slot per menu action (PaneActionHandler points the window's actions at
// the active pane's). Each reads the pane's selection and the place it shows when it runs, and
// hands the work to the part that does it for that place: FileCommands on the disk,
// CloudFileCommands on a drive, ServerCommands and ServerTransfers on a server, and
// ArchiveCommands, DesktopCommands, CloudDownloads and CutMarks wherever they apply. The parts
// report by signals, which the pane connects; what the tools around the pane are asked for
// (the Drop Stack, the comparison, checksums, the batch rename sheet) goes out as this class's
// signals.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <vector>

#include "browser/DetailView.h"
#include "browser/FolderModel.h"
#include "files/model/FileItem.h"
#include "files/operations/BatchRenameDelegate.h"
#include "platform/Url.h"

namespace korvale {

class ArchiveCommands;
class CloudDownloads;
class CloudFileCommands;
class CutMarks;
class DesktopCommands;
class DetailViewController;
class FileCommands;
class ServerCommands;
class ServerTransfers;

class PaneCommands : public QObject, public BatchRenameDelegate {
  Q_OBJECT
 public:
  // The parts that do the work, made and wired by the pane.
  struct Parts {
    FileCommands* files = nullptr;
    CloudFileCommands* cloud = nullptr;
    ServerCommands* server = nullptr;
    ServerTransfers* serverTransfers = nullptr;
    ArchiveCommands* archives = nullptr;
    DesktopCommands* desktop = nullptr;
    CloudDownloads* downloads = nullptr;
    CutMarks* cutMarks = nullptr;
  };
  PaneCommands(DetailViewController& pane, const Parts& parts, QObject* parent = nullptr);
  const Parts& parts() const { return parts_; }

  // The local paths of the entries this pane's last Cut marked, drawn dimmed in both views until
  // the cut ends: Escape, a Copy, a paste, anything else written to the clipboard, or a listing
  // without them.
  const QSet<QString>& itemsPendingCut() const;
  // Opens an entry: a folder is shown, a server file opened through its server, a drive's file
  // from its downloaded copy (fetched first when there is none), an archive unpacked beside
  // itself, any other file with the desktop's default application.
  void openItem(const FileItemPtr& item);
  // Renames one item of the shown folder (never over another item), with undo.
  bool renameItem(const FileItemPtr& item, const QString& newName);
  // Copies (or moves) the URLs into the folder through the file-operation engine, with the
  // progress sheet, the conflict question and undo; operationFinished follows the end.
  void copyOrMoveURLs(const std::vector<Url>& urls, const Url& destinationFolder, bool move);
  // Moves the URLs to the Trash with the progress sheet; undo puts them back.
  void moveItemsToTrash(const std::vector<Url>& urls);
  // The batch rename sheet's confirmed pairs: renamed with the progress sheet and one undo step; the
  // names that failed are listed after.
  void performBatchRename(const std::vector<FileOperationManager::RenamePair>& renames) override;

 public Q_SLOTS:
  void reloadFolder();         // "reloadFolder:"
  void newFolder();            // "createNewFolder:"
  void newTextFile();          // "createNewTextFile:"
  void rename();               // "renameItem:": inline rename of the one selected item
  void deletePermanently();    // "deleteSelectedItemsPermanently:": asks the stronger question, then deletes for good
  void moveToTrash();          // "deleteSelectedItems:": asks, then moves the selection
  void cut();                  // "cut:"
  void copy();                 // "copy:"
  void paste();                // "paste:"
  void selectAll();            // "selectAll:"
  void undo();                 // "undo:"
  void redo();                 // "redo:"
  void createLocalShortcut();  // "createLocalShortcut:"
  void setSortKey(korvale::FolderModel::SortKey key);      // the Sort menu
  void setViewMode(korvale::DetailView::ViewMode mode);    // the View menu
  void openFile();                                         // "openFile:": opens the one selected item
  void goToContainingFolder();                             // "goToContainingFolder:": a search result's folder
  void openInTerminal();                                   // "openInTerminal:"
  void toggleTagOnSelection(const QString& tagName);       // "toggleTagOnSelection:"
  void clearTagsOnSelection();                             // "clearTagsOnSelection:"
  void pinToQuickAccess();                                 // "pinToQuickAccess:", with undo
  void addToDropStack();                                   // "addToDropStack:"
  void compareWithRightPane();                             // "compareWithRightPane:"
  void showProperties();                                   // "showProperties:"
  void showChecksum();                                     // "showChecksum:"
  void sendFileToLocation(const korvale::Url& volume);     // "sendFileToLocation:": copies the selection there
  void openFileWithApplication(const QString& desktopId);  // "openFileWithApplication:"
  void openFileWithOtherApplication();                     // "openFileWithOtherApplication:"
  // Escape: this pane's pending Cut is dropped from the clipboard, so a paste no longer moves its
  // items, and they are no longer drawn dimmed. Nothing happens while this pane has none.
  void clearPendingCut();
  // The Compress submenu: the selection into an archive in the shown folder, named after the first
  // selected entry.
  void compressSelectedItems();      // "compressSelectedItems:": ZIP
  void compressAsZipWithPassword();  // "compressAsZipWithPassword:": asks for the password first
  void compressAsTar();              // "compressAsTar:"
  void compressAsTarGz();            // "compressAsTarGz:"
  // Copies each selected entry beside itself as "name copy.ext", "name copy 2.ext", ...
  void duplicateSelectedItems();      // "duplicateSelectedItems:"
  void downloadSelectedCloudFiles();  // "downloadCloudFile:": into the download cache
  // In the Trash: the selection back where it was deleted from; every item gone for good.
  void restoreFromTrash();  // "restoreFromTrash:"
  void emptyTrash();        // "emptyTrash:"

 Q_SIGNALS:
  // Requests for the tools around the pane, which its owner connects: put items on the Drop Stack
  // shelf, compare a folder with the right pane's folder, digest files in the checksum sheet.
  void addToDropStackRequested(const std::vector<korvale::Url>& urls);
  void compareWithRightPaneRequested(const korvale::Url& leftFolder);
  void checksumRequested(const korvale::FileItemList& files);
  // Rename with several entries selected: the owner opens the batch rename sheet for them, with
  // these commands as the sheet's BatchRenameDelegate.
  void batchRenameRequested(const korvale::FileItemList& items);

 private:
  // The local folder a folder command acts on: the one selected folder, else (nothing selected) the
  // shown folder; null otherwise.
  FileItemPtr selectedFolderOrShown() const;
  // Runs an undo or redo and tells the user, in one alert, of the steps of it that could not be done.
  void tellRefusedSteps(const std::function<void()>& undoOrRedo);

  DetailViewController& pane_;
  Parts parts_;
};

}  // namespace korvale
