// The pane's commands on the server folder it shows (remote mode): opening and previewing server
// files, new folder, rename and delete on the server. Each runs through the provider the pane
// showed when the command started, off the GUI thread, and ends by listing the folder again only
// while the pane still shows that provider's server. Names typed by the user are checked before
// they reach the server; names that come from the server are checked before they become local
// file names.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "files/model/FileItem.h"
#include "files/operations/ConflictItems.h"
#include "files/seams/RemoteFileProvider.h"
#include "files/seams/RemoteServices.h"

namespace korvale {

class DetailViewController;

class ServerCommands : public QObject {
  Q_OBJECT
 public:
  explicit ServerCommands(DetailViewController& pane);

  // A name typed for a server entry: blanks and tabs trimmed at both ends; empty when nothing is
  // left. Fails (`*invalid`) for "/", "." and "..", or any control character (a line break too):
  // such a name would name another folder's entry or one the user could never type again.
  static QString checkedName(const QString& typed, bool* invalid);
  static QString invalidNameText() { return QStringLiteral("Invalid name."); }

  // Opening a server file: live editing (the copy is uploaded after every save), through the
  // saved connection of that server when there is one, else through the connection shown (Quick
  // Connect's for this session). Without the remote services, a copy downloaded into Korvale's
  // private folder and opened as a document.
  void openFile(const FileItemPtr& item);
  void downloadAndOpen(const FileItemPtr& item);
  // A copy of the server file for the Quick Look pane: fetched into Korvale's private folder and
  // handed on by previewFetched. Copies for previews and for opening go when Korvale quits.
  void preview(const FileItemPtr& item);

  // A server folder typed in the address bar ("~" for the login's own folder): opened when the
  // server has it, else refused with the server's word, the pane staying where it was.
  void openTypedPath(const Url& typed);

  // The "Remote Error" sheet over the pane's window.
  void showRemoteError(const RemoteFileProviderError& error);

  // "New Folder" on the server, in the folder shown.
  void promptNewFolder();
  // "Rename" of one server entry.
  void promptRename(const FileItemPtr& item);
  // The confirmation, then each entry deleted on the server in turn; every failure is named.
  void deleteSelected();
  void deleteItems(const RemoteFileProviderPtr& provider, const FileItemList& items);
  void renameItem(const RemoteFileProviderPtr& provider, const FileItemPtr& item, const QString& newName);
  void createFolder(const RemoteFileProviderPtr& provider, const QString& path);

  // The context menu's server entries (each does nothing outside remote mode).
  void setPermissions();           // the permissions sheet for the one selected entry
  void createSymlink();            // a link to the one selected entry, at a path the user gives
  void search();                   // "Search on Server" below the folder shown
  void transferToAnotherServer();  // the one selected file to another saved server, by the queue
  void downloadToDownloads();      // the one selected file into Downloads, by the queue
  void openSSHTerminal();          // an ssh login to the server in the configured terminal
  void syncFolderWithLocal();      // the directory sync window for the one selected folder
  void bookmarkPath();             // the folder shown as a bookmark of the saved connection
  void copyRemotePath();           // the selected entry's (or the folder's) server path as text
  // Each selected entry copied beside itself under the first copy name the folder does not hold.
  void duplicate();

  // "name copy.ext", "name copy 2.ext", ...: n >= 1, the base the path without its extension.
  static QString copyName(int n, const QString& extension, const QString& base);
  // A search text: refused (*invalid) when it holds a control character (a line break too).
  static QString checkedQuery(const QString& typed, bool* invalid);
  // The failures of a batch, one a line, for "Delete failed: " and its like: every one up to a
  // screenful, then how many more (ten thousand lines are no message).
  static QString namedFailures(const QStringList& failures);
  // The names of a selection in a question: every one up to a few, then how many more.
  static QString namedItems(const QStringList& names);

  // The run of a search or of a remote transfer's conflict question, for tests: the Downloads
  // folder the downloads go to (the user's own when empty).
  static void setDownloadsFolderForTesting(const QString& folder);

  // The connection whose saved settings apply to the provider's server (live editing, bookmarks,
  // directory sync, Transfer To): the first saved connection of the same server (protocol, host,
  // port and login), or none.
  static std::optional<QUuid> savedConnectionID(const RemoteFileProvider& provider);

  // Whether the provider's connection is still kept (saved, or Quick Connect's for this session).
  // A deleted connection's provider was disconnected: no command goes to it any more, and the
  // user is told that `failed` (e.g. "Delete failed") for that reason.
  bool connectionKept(const RemoteFileProvider& provider, const QString& failed);
  static QString deletedConnectionText() { return QStringLiteral("the connection to this server was deleted."); }

 Q_SIGNALS:
  // A server command has ended (its listing may follow).
  void commandFinished();
  // The local copy of a server file asked for by preview() (named as the server file is).
  void previewFetched(const korvale::FileItemPtr& original, const korvale::FileItemPtr& copy);

 private:
  // What a prompt's field starts with and looks like.
  struct PromptField {
    QString initial;
    QString placeholder;
    QString accept;          // the button that answers
    QString accessibleName;  // the prompt's title when empty
    int width = 280;
    int selectLength = -1;  // the whole text when negative
  };
  // A text prompt: the typed text trimmed of blanks and tabs; nullopt when cancelled.
  std::optional<QString> prompt(const QString& message, const QString& informative, const PromptField& shape);
  // A name prompt: the answer trimmed and checked ("Invalid name." shown for a bad one); nullopt
  // when cancelled, empty or refused.
  std::optional<QString> promptName(const QString& message, const QString& informative, const PromptField& shape);
  void searchResults(const QString& query, const FileItemList& items);
  // The pane's conflict question about a name the destination holds: nullopt to leave the file.
  std::optional<bool> askReplace(const QString& name, const ConflictItems& items);
  // Transfer To's second half, once the destination folder was listed: the question when the
  // name is taken, then the entry queued.
  void queueTransfer(const FileItemPtr& item, const RemoteFileProviderPtr& provider, const RemoteServerInfo& target,
                     const RemoteFileProviderPtr& destination, const QString& folder,
                     const RemoteResult<QList<RemoteEntry>>& listing);

  // The connection of the server shown was deleted (a saved one, or Quick Connect's of this
  // session): its provider was disconnected and is reached no more, so the pane goes back to the
  // last local folder of its history (the home folder when none) and says why.
  void leaveServerOfDeletedConnection();
  // A temporary copy made for the user, removed at quit.
  void keepUntilQuit(const QString& path);

  DetailViewController& pane_;
  QStringList temporaryCopies_;
};

}  // namespace korvale
