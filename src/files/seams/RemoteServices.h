// What the file model and the panes need of the remote subsystem: the saved servers as light
// records, their providers, connecting and disconnecting, mounting shares and each connection's
// live state, bookmarks and the terminal. remote/ implements it and installs it at start-up;
// files/ and the panes never include remote/. With nothing installed there are no servers.
#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <functional>

#include "files/seams/ConnectionState.h"
#include "files/seams/RemoteFileProvider.h"

namespace korvale {

struct RemoteServerInfo {
  QUuid id;
  QString displayName;
  QString scheme;  // "ftp", "ftps", "sftp", "smb", ...
  QString host;
  qint64 port = 0;
  QString remotePath;        // the start folder, "/" when none is set
  bool hasProvider = false;  // FTP, FTPS and SFTP; shares are mounted instead
  ConnectionState state;     // disconnected when none was recorded in this run
  QString username;          // with protocol, host and port it tells one server login from another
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

  virtual QList<RemoteBookmarkInfo> bookmarks(const QUuid& connectionId) = 0;
  virtual void addBookmark(const QUuid& connectionId, const QString& label, const QString& path) = 0;

  // Opens an interactive ssh login to an SFTP server in a terminal; the error text, or empty.
  virtual QString openTerminal(const QUuid& connectionId) = 0;

  // The installed services, or nullptr. install(nullptr) removes them (tests).
  static RemoteServices* installed();
  static void install(RemoteServices* services);
};

}  // namespace korvale
