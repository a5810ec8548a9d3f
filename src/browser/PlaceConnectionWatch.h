// The connection that the place a pane shows lies on: a server's (FTP, FTPS, SFTP) or a mounted
// share's. It names that place (a share's top folder by its connection's name, never by the mount
// service's own folder name) and tells the pane when the place is gone: the connection was
// disconnected, or its share is no longer mounted. A server that merely stops answering leaves
// the place where it is, so that Retry can bring it back.
#pragma once

#include <QObject>
#include <QUuid>
#include <optional>

#include "files/model/FileItem.h"
#include "files/seams/ConnectionState.h"
#include "files/seams/RemoteFileProvider.h"

namespace korvale {

class PlaceConnectionWatch : public QObject {
  Q_OBJECT
 public:
  explicit PlaceConnectionWatch(QObject* parent = nullptr);

  // The place shown now, and the provider that lists it when it is a server's.
  void placeShown(const FileItemPtr& folder, const RemoteFileProviderPtr& provider);
  // The connection of the place shown, if it lies on one.
  std::optional<QUuid> connection() const { return connection_; }
  // Whether the place shown is a folder of a mounted share.
  bool onShare() const { return connection_ && !shareTop_.isEmpty(); }
  // What the user calls the place's server: the connection's name, else its host.
  QString serverName() const { return serverName_; }
  // Whether a place lies on the connection of the place shown (its server, or its share's folder).
  bool holds(const Url& url) const;

  // A local folder as a pane shows it: the top folder of a mounted share under its connection's
  // name, any other folder as it is.
  static FileItemPtr named(const FileItemPtr& folder);

 Q_SIGNALS:
  void placeGone();

 private:
  void stateChanged(const QUuid& connectionId, const ConnectionState& state);

  std::optional<QUuid> connection_;
  QString serverName_;
  QString shareTop_;  // a share's local top folder
};

}  // namespace korvale
