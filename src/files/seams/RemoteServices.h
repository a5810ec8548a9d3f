// What the file model and the panes need of the remote subsystem: the saved servers as light
// records, their providers, connecting and disconnecting, mounting shares and each connection's
// live state, bookmarks and the terminal. remote/ implements it and installs it at start-up;
// files/ and the panes never include remote/. With nothing installed there are no servers.
#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "files/seams/ConnectionState.h"
#include "files/seams/RemoteFileProvider.h"
#include "files/seams/RemoteTransferEntry.h"
#include "platform/Url.h"

class QWidget;

namespace korvale {

struct RemoteServerInfo {
  QUuid id;
  QString displayName;  // as shown: the connection's own name, or what it connects to ("user@host:port")
  QString scheme;       // "ftp", "ftps", "sftp", "smb", ...
  QString host;
  qint64 port = 0;
  QString remotePath;        // the start folder; empty when none is set: the login's own folder
  bool hasProvider = false;  // FTP, FTPS and SFTP; shares are mounted instead
  ConnectionState state;     // disconnected when none was recorded in this run
  QString username;          // with protocol, host and port it tells one server login from another

  // A server is its protocol, host, port and login, everywhere: two accounts on one host, or two
  // servers on one host, are never taken for one another.
  bool isSameServer(const RemoteServerInfo& other) const;
  // What the URLs of this server's entries hold in place of a bare host: "login@host:port".
  QString authority() const;
  // The location of a path on this server (login and port included).
  Url urlOf(const QString& path) const;
  // Whether a location names an entry of this server.
  bool holds(const Url& url) const;
};

// A share mounted for a saved connection, as the panes show its folders.
struct MountedShareInfo {
  QUuid connectionId;
  QString name;        // the connection's name, else its host: what the share's top folder is called
  QString rootFolder;  // the local folder through which the share's top is reached
};

struct RemoteBookmarkInfo {
  QUuid id;
  QUuid connectionId;
  QString label;
  QString path;
};

class RemoteServices {
 public:
  using ConnectCompletion = std::function<void(RemoteResult<RemoteFileProviderPtr>)>;

  virtual ~RemoteServices() = default;

  virtual QList<RemoteServerInfo> connections() = 0;
  // The connections Quick Connect keeps for this session only (not saved); the default has none.
  virtual QList<RemoteServerInfo> sessionConnections();
  // One connection by its id: a saved one or one that Quick Connect keeps for this session only.
  // The default looks among connections().
  virtual std::optional<RemoteServerInfo> connection(const QUuid& connectionId);
  // The saved connection of the same server (protocol, host, port, login) as this one, first in
  // the saved order: the connection itself when it is saved. None for a server saved nowhere.
  std::optional<QUuid> savedConnectionOfServer(const QUuid& connectionId);
  // The shared provider of a saved FTP, FTPS or SFTP connection (made on first request, connected
  // or not), or nullptr. Any thread.
  virtual RemoteFileProviderPtr provider(const QUuid& connectionId) = 0;
  // Connects with the saved password on a background worker; the completion runs on the main thread.
  virtual void connect(const QUuid& connectionId, ConnectCompletion completion) = 0;
  virtual void disconnect(const QUuid& connectionId) = 0;

  // The live state of a connection; disconnected when none was recorded in this run. Every change
  // is announced by Notifications::postRemoteConnectionStateDidChange with the connection's id.
  virtual ConnectionState state(const QUuid& connectionId) = 0;
  // Mounts a saved WebDAV, WebDAVS, SMB or AFP share. Returns at once; the outcome arrives as state
  // changes (connecting, then connected, reconnecting or failed with its reason), so observe the
  // state broadcast before calling this. Provider protocols and NFS end in failed at once.
  virtual void mount(const QUuid& connectionId) = 0;
  // The user's Disconnect of a share: stops any retry, unmounts, and records disconnected once the
  // share is gone. A share that cannot be unmounted stays connected and the completion (main
  // thread) gets the reason; it gets an empty text on success.
  using UnmountCompletion = std::function<void(const QString& failure)>;
  virtual void unmount(const QUuid& connectionId, UnmountCompletion completion = {}) = 0;
  // The local folder in which a connected share's remote path is browsed; empty when the share is
  // not mounted.
  virtual QString mountedFolder(const QUuid& connectionId) = 0;
  // The mounted share whose local folder holds this local path (its top folder included), whether
  // or not its server answers now; none for any other path.
  virtual std::optional<MountedShareInfo> shareHolding(const QString& localPath);
  // A pane found the connection's server out of reach (a share's folder that cannot be read, a
  // server that does not take the connection): the connection is failed with the reason, and a
  // provider connection is dropped so that the next connect starts afresh.
  virtual void serverUnreachable(const QUuid& connectionId, const QString& reason);
  // A mounted share's folder could be read again: the connection is connected again.
  virtual void shareReachable(const QUuid& connectionId);

  virtual QList<RemoteBookmarkInfo> bookmarks(const QUuid& connectionId) = 0;
  virtual void addBookmark(const QUuid& connectionId, const QString& label, const QString& path) = 0;

  // Opens an interactive ssh login to an SFTP server in a terminal, in the server's folder given
  // (its home folder when empty); the error text, or empty.
  virtual QString openTerminal(const QUuid& connectionId, const QString& folder) = 0;

  // The server transfer queue: downloads, uploads and server-to-server copies of single files, one
  // at a time, in the background; the Transfer Status window shows them. The entry is complete
  // (destination and the caller's answer for a name that is taken). Any thread.
  virtual void enqueueTransfer(RemoteTransferEntry entry) = 0;

  // Live editing: downloads the server file through the provider (the one the pane shows, which
  // is connected), opens it as a document (a program is never run) and uploads it after every
  // save, until Korvale quits; the edit belongs to the connection `connectionId`. Status texts for
  // the pane's status line go to onStatus on the main thread; alerts and questions go over
  // `window`. Starts nothing while the file is being edited already. Main thread.
  using StatusCallback = std::function<void(const QString& text)>;
  virtual void startLiveEditing(const QUuid& connectionId, const QString& remotePath,
                                const RemoteFileProviderPtr& provider, StatusCallback onStatus, QWidget* window) = 0;
  // Whether the file is being edited (from the start of its download on). Main thread.
  virtual bool isLiveEditing(const QUuid& connectionId, const QString& remotePath) = 0;

  // The permissions sheet for one server item, window-modal over `parent`; Apply hands the mode
  // (three or four octal digits) to onApply, which sets it with the provider. Main thread.
  virtual void showPermissionsSheet(QWidget* parent, const QString& itemName, const std::optional<QString>& permissions,
                                    std::function<void(const QString& mode)> onApply) = 0;

  // Opens a directory sync window comparing the local folder with the connection's server folder
  // through its provider; the comparison starts at once. Main thread.
  virtual void showDirectorySync(const QUuid& connectionId, const QString& remoteFolder,
                                 const QString& localFolder) = 0;

  // The installed services, or nullptr. install(nullptr) removes them (tests).
  static RemoteServices* installed();
  static void install(RemoteServices* services);
};

}  // namespace korvale
