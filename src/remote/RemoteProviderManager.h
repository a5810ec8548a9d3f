// Keeps at most one live provider per saved FTP, FTPS or SFTP connection, so that every user of a
// server (the panes of all windows, transfers, sync) shares one provider and its login. Providers
// are made by a factory that the providers' library installs; a provider is dropped when its
// connection is deleted, when it is disconnected or its state turns to failed. An edited connection
// keeps its provider (made from the record as it was) until then, while that provider is connected;
// one that is not is made again from the edited record when next asked for.
#pragma once

#include <QHash>
#include <QObject>
#include <QUuid>
#include <functional>
#include <mutex>
#include <utility>

#include "files/seams/RemoteFileProvider.h"
#include "remote/RemoteConnection.h"

namespace korvale {

class RemoteProviderManager {
 public:
  using Factory = std::function<RemoteFileProviderPtr(const RemoteConnection&)>;
  using Completion = std::function<void(RemoteResult<RemoteFileProviderPtr>)>;

  static RemoteProviderManager& shared();
  // Tests: a fresh manager.
  static void resetSharedForTesting();

  void setFactory(Factory factory);

  // The cached provider, else a new one for a saved provider connection; nullptr otherwise. Any thread.
  RemoteFileProviderPtr provider(const QUuid& connectionId);
  // Connects on a background worker. On success a saved connection gets its lastConnectedAt stamped
  // and its server recorded as recent, before the completion runs, on the main thread.
  void connect(const RemoteFileProviderPtr& provider, const std::optional<QString>& password, const QUuid& connectionId,
               Completion completion);
  // Disconnects and drops the cached provider, if any. Any thread.
  void disconnect(const QUuid& connectionId);
  // Drops the provider after a failed connection (the next attempt starts afresh).
  void connectionFailed(const QUuid& connectionId) { disconnect(connectionId); }
  // Whether `provider` is the connection's cached provider (not dropped, nor replaced since). Any thread.
  bool isCurrent(const QUuid& connectionId, const RemoteFileProviderPtr& provider);

 private:
  RemoteProviderManager();
  // Main thread: refreshes the copy of the saved connections that background lookups read, and
  // drops the providers of deleted connections.
  void savedConnectionsChanged();
  // Whether a provider made from `madeFrom` reaches the server as `now` names it.
  static bool sameServer(const RemoteConnection& madeFrom, RemoteConnection now);

  QObject receiver_;
  std::mutex mutex_;
  Factory factory_;
  QHash<QUuid, RemoteConnection> saved_;
  // Each provider with the record it was made from.
  QHash<QUuid, std::pair<RemoteConnection, RemoteFileProviderPtr>> cache_;
};

}  // namespace korvale
