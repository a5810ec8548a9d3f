// What the file model and the panes need of the remote subsystem: the saved servers as light
// records, their providers, connecting and disconnecting, bookmarks and the terminal. remote/
// implements it and installs it at start-up; files/ and the panes never include remote/.
// With nothing installed there are no servers.
#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <functional>

#include "files/seams/RemoteFileProvider.h"

namespace korvale {

enum class RemoteConnectionStatus { disconnected, connecting, connected, failed };

struct RemoteServerInfo {
  QUuid id;
  QString displayName;
  QString scheme;  // "ftp", "ftps", "sftp", "smb", ...
  QString host;
  qint64 port = 0;
  QString remotePath;        // the start folder, "/" when none is set
  bool hasProvider = false;  // FTP, FTPS and SFTP; shares are mounted instead
  RemoteConnectionStatus status = RemoteConnectionStatus::disconnected;
  QString failureReason;  // when status is failed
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

  virtual QList<RemoteBookmarkInfo> bookmarks(const QUuid& connectionId) = 0;
  virtual void addBookmark(const QUuid& connectionId, const QString& label, const QString& path) = 0;

  // Opens an interactive ssh login to an SFTP server in a terminal; the error text, or empty.
  virtual QString openTerminal(const QUuid& connectionId) = 0;

  // The installed services, or nullptr. install(nullptr) removes them (tests).
  static RemoteServices* installed();
  static void install(RemoteServices* services);
};

}  // namespace korvale
