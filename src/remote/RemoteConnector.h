// Connecting and disconnecting a connection by the road its protocol takes: FTP, FTPS and SFTP
// through their shared provider in the provider cache, with the states recorded where every
// connection's state lives (RemoteMountManager); shares by mounting. Everything that connects or
// disconnects on the user's word (the panes, the sidebar, the connection list) goes through here,
// so that a provider a pane is using is never handed to share mounting, which would fail it.
#pragma once

#include <QString>
#include <QUuid>
#include <functional>

#include "files/seams/RemoteFileProvider.h"

namespace korvale {

class RemoteConnector {
 public:
  using ProviderCompletion = std::function<void(RemoteResult<RemoteFileProviderPtr>)>;
  using DisconnectCompletion = std::function<void(const QString& failure)>;

  // FTP, FTPS and SFTP: the connection's shared provider, connected with its password unless it is
  // connected already; connecting, then connected or failed (and the failed provider dropped, so
  // the next attempt starts afresh). The completion runs on the main thread. Main thread.
  static void connectProvider(const QUuid& connectionId, ProviderCompletion completion);
  // Any protocol: a provider connection as above, a share mounted; the outcome arrives as states.
  static void connect(const QUuid& connectionId);
  // Any protocol: drops the provider, unmounts the share and records disconnected once it is gone.
  // A share that will not unmount stays connected and the completion gets the reason; empty text
  // on success.
  static void disconnect(const QUuid& connectionId, DisconnectCompletion completion = {});
};

}  // namespace korvale
