// The contract of one live server connection (FTP, FTPS, SFTP). The browser pane, the sidebar, the
// remote subsystem and folder sync all hold providers, so the contract lives at this common level;
// the providers themselves live in remote/servers/ and are reached through RemoteServices.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "files/model/FileItem.h"

namespace korvale {

// One entry of a server listing.
struct RemoteEntry {
  QString name;        // the entry's name in its folder, never a path
  QString remotePath;  // the listed folder, "/" and the name
  // A link that leads to a folder is a folder here (it opens as one) and still a link: a walk over a
  // tree, a delete or a copy never goes through it.
  bool isDirectory = false;
  bool isSymlink = false;
  // A link that leads nowhere (its target is gone, or it leads round in a loop): set only by a
  // listing that asked the server where its links lead.
  bool isBrokenLink = false;
  std::optional<QString> symlinkTarget;
  std::optional<qint64> size;  // of a link that leads to a file: that file's size, where the server said
  std::optional<QDateTime> dateModified;
  // How coarse dateModified is, in seconds: the true time lies in [dateModified, dateModified +
  // this). A long listing gives minutes (60) or, for older files, days (86400); 0 for an exact time.
  qint64 dateModifiedResolution = 0;
  std::optional<QString> permissions;  // the ten-character mode text, e.g. "drwxr-xr-x"
  std::optional<QString> owner;

  // The item a pane shows for the entry; scheme is "ftp", "ftps" or "sftp".
  FileItemPtr toFileItem(const QString& scheme, const QString& host) const;

  friend bool operator==(const RemoteEntry&, const RemoteEntry&) = default;
};

class RemoteFileProviderError {
 public:
  enum class Kind {
    connectionFailed,
    authFailed,
    permissionDenied,
    pathNotFound,
    transferFailed,
    commandFailed,
    parseError,
    notConnected,
    unsupportedOperation,
    // The server could not be reached at all (not found, refused, no answer): unlike a connection
    // lost half-way, nothing of the folder or file is the matter.
    serverUnreachable,
  };

  RemoteFileProviderError(Kind kind, const QString& detail = {}) : kind_(kind), detail_(detail) {}
  static RemoteFileProviderError connectionFailed(const QString& d) { return {Kind::connectionFailed, d}; }
  static RemoteFileProviderError authFailed(const QString& d) { return {Kind::authFailed, d}; }
  static RemoteFileProviderError permissionDenied(const QString& d) { return {Kind::permissionDenied, d}; }
  static RemoteFileProviderError pathNotFound(const QString& d) { return {Kind::pathNotFound, d}; }
  static RemoteFileProviderError transferFailed(const QString& d) { return {Kind::transferFailed, d}; }
  static RemoteFileProviderError commandFailed(const QString& d) { return {Kind::commandFailed, d}; }
  static RemoteFileProviderError parseError(const QString& d) { return {Kind::parseError, d}; }
  static RemoteFileProviderError notConnected() { return {Kind::notConnected}; }
  static RemoteFileProviderError unsupportedOperation() { return {Kind::unsupportedOperation}; }
  static RemoteFileProviderError serverUnreachable(const QString& d) { return {Kind::serverUnreachable, d}; }

  Kind kind() const { return kind_; }
  QString detail() const { return detail_; }
  // What the user is shown: "Connection failed: " + detail, "Not connected to server.", ...
  QString description() const;

  friend bool operator==(const RemoteFileProviderError&, const RemoteFileProviderError&) = default;

 private:
  Kind kind_;
  QString detail_;
};

// The operations that not every connection can do.
enum class RemoteOperation { copy, setPermissions, createSymlink, search };

// A folder's entries as the server listed them, and what the user must be told about them.
struct RemoteListing {
  QList<RemoteEntry> entries;
  // False when the server showed only part of the folder (it cut its listing short).
  bool complete = true;
  // Empty when the listing is whole and every line of it was read; else what the user is told:
  // that the server cut the listing short, or how many of its lines could not be read.
  QString notice;
  // The folder's entries that are not in `entries`: their names cannot be sent back to this server
  // (a line break, not UTF-8) or their lines could not be read. A walk that copies or syncs the
  // folder says that they were not carried.
  qsizetype leftOut = 0;
};

// nullopt when the operation succeeded.
using RemoteOutcome = std::optional<RemoteFileProviderError>;
template <typename T>
using RemoteResult = std::variant<T, RemoteFileProviderError>;

// Lists folder after folder of one server, for a walk over a whole tree. One lister serves one
// worker at a time; a provider may keep one connection open for all its listings.
class RemoteFolderLister {
 public:
  virtual ~RemoteFolderLister() = default;
  // As RemoteFileProvider::listDirectoryForWalk.
  virtual RemoteResult<RemoteListing> list(const QString& path) = 0;
};

// Every operation but isConnected() and disconnect() runs the server's tools to their end and
// blocks meanwhile: call them on a background worker, never on the main thread. One provider
// serves all users of its connection; operations may overlap, each in its own child process.
class RemoteFileProvider {
 public:
  // The fraction done, 0 to 1, reported on the thread that runs the transfer.
  using Progress = std::function<void(double)>;

  virtual ~RemoteFileProvider() = default;

  // The saved connection this provider was made for, and the URL parts of its items.
  virtual QUuid connectionId() const = 0;
  virtual QString scheme() const = 0;  // "ftp", "ftps", "sftp"
  virtual QString host() const = 0;

  virtual bool isConnected() const = 0;
  // Keeps the password (nullopt: none stored) and proves the connection by listing its start folder.
  virtual RemoteOutcome connect(const std::optional<QString>& password) = 0;
  virtual void disconnect() = 0;

  // The entries of one folder, without "." and "..", in server order. A listing the server cut
  // short fails (a walk over a tree must never take part of a folder for all of it), and so does
  // one of which no line could be read (it is no empty folder).
  virtual RemoteResult<QList<RemoteEntry>> listDirectory(const QString& path) = 0;
  // The same whole listing for a walk over a tree (a sync, a folder copy), with the number of
  // entries it left out (RemoteListing::leftOut), which the walk must report as not carried. The
  // default leaves none out.
  virtual RemoteResult<RemoteListing> listDirectoryForWalk(const QString& path);
  // The same listing for a pane that shows it: a listing the server cut short is given as far as
  // it goes, with a notice that says so, and lines that could not be read are counted in the notice.
  // Its links are followed on the server where the protocol allows: a link to a folder is a folder,
  // a link to a file has that file's size, a link that leads nowhere is marked broken. The default
  // has no notices to give.
  virtual RemoteResult<RemoteListing> listDirectoryWithNotice(const QString& path);
  // Writes the server file to localPath through a temporary file beside it, so that a failed or
  // cancelled download never leaves a truncated file under the final name. Setting *cancel stops it.
  virtual RemoteOutcome download(const QString& remotePath, const QString& localPath, const Progress& progress = {},
                                 const std::atomic<bool>* cancel = nullptr) = 0;
  // Writes the file under a hidden name beside remotePath and gives it that name only once the
  // server holds every byte of it: an upload that fails half-way leaves a file it was replacing as
  // it was (uploadCutShortMessage, uploadIncompleteMessage) and removes its piece.
  virtual RemoteOutcome upload(const QString& localPath, const QString& remotePath, const Progress& progress = {},
                               const std::atomic<bool>* cancel = nullptr) = 0;
  // A file, a link, or a folder with everything in it.
  virtual RemoteOutcome remove(const QString& path) = 0;
  // A folder only while it holds nothing, in one request the server refuses for a folder that is
  // not empty: what a check of the folder saw empty may have gained an item since. The default
  // cannot promise that and refuses.
  virtual RemoteOutcome removeEmptyFolder(const QString& path);
  virtual RemoteOutcome createDirectory(const QString& path) = 0;
  // Makes the folders one after another, as createDirectory does each, and gives each one's
  // outcome in the same order. A provider may send them to the server together; the default
  // makes them one by one.
  virtual QList<RemoteOutcome> createDirectories(const QStringList& paths);
  // Gives the entry a new name in the same folder.
  virtual RemoteOutcome rename(const QString& path, const QString& newName) = 0;
  virtual RemoteOutcome move(const QString& sourcePath, const QString& destinationPath) = 0;

  // Downloads give the local file the server file's modification time, and uploads give the server
  // file the local one's where the server allows it. Empty while it does; else the text that says
  // it does not (a file uploaded there carries the time of its upload). Any thread.
  virtual QString modificationTimeNotice() const { return {}; }
  // Where the login lands on the server (the account's home folder, or the top of its jail), as
  // connect() found it: "~" in a typed server path, and a connection without a path of its own.
  // "/" when the server does not say, and before connect().
  virtual QString loginFolder() const { return QStringLiteral("/"); }
  // The folder a pane opens the connection at: the path the connection names, else loginFolder().
  virtual QString startFolder() const { return loginFolder(); }

  // Whether this connection can do one of the operations below, so that a menu offers only what
  // can run: a protocol may lack it, or a server may allow SFTP only (no shell for a copy on the
  // server or a search). Known after connect(); any thread. The default offers none of them.
  virtual bool offers(RemoteOperation operation) const;

  // A lister for a walk over many folders; the default one asks listDirectory for each.
  virtual std::unique_ptr<RemoteFolderLister> folderLister();

  // Not every protocol offers these; the defaults fail with unsupportedOperation.
  virtual RemoteOutcome copy(const QString& sourcePath, const QString& destinationPath);
  virtual RemoteOutcome setPermissions(const QString& path, const QString& octalMode);
  virtual RemoteOutcome createSymlink(const QString& targetPath, const QString& linkPath);
  virtual RemoteResult<QList<RemoteEntry>> search(const QString& folderPath, const QString& query);
};

using RemoteFileProviderPtr = std::shared_ptr<RemoteFileProvider>;

// A name that came from a server, checked before it becomes a local file name: nullopt for an
// empty name, ".", "..", or one holding "/", NUL or a line break.
std::optional<QString> safeLocalName(const QString& serverName);

// The parent folder of a server path by the usual rules ("/a" -> "/", "a" -> "", "/a/b/" -> "/a").
QString remoteParentPath(const QString& path);
// path + "/" + name, without doubling a slash.
QString remoteChildPath(const QString& folder, const QString& name);
// A typed server path with "~" (alone, or before a "/") standing for the login's folder, made
// absolute and cleaned of "." and ".."; any other path is only cleaned.
QString expandedServerPath(const QString& typed, const QString& loginFolder);

// The whole listing, or the error of one the server cut short.
RemoteResult<QList<RemoteEntry>> wholeListing(RemoteResult<RemoteListing> listing);
// The same with what the listing left out.
RemoteResult<RemoteListing> wholeListingForWalk(RemoteResult<RemoteListing> listing);

// The text of an upload that the server or the network cut short.
QString uploadCutShortMessage(const QString& remotePath);
// The text of an upload that ended well but of which the server holds another size than was sent
// (stored: nullopt when the server did not say).
QString uploadIncompleteMessage(const QString& remotePath, qint64 sent, std::optional<qint64> stored);

}  // namespace korvale

// Every member of an entry (QString, QDateTime, optionals of them, integers) keeps no pointer into
// itself, so a list of entries may grow by moving its bytes (realloc) instead of moving each entry
// into fresh memory: a listing of ten thousand entries is two megabytes of them.
Q_DECLARE_TYPEINFO(korvale::RemoteEntry, Q_RELOCATABLE_TYPE);
