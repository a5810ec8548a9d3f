#include "remote/RemoteProviderManager.h"

#include "platform/Dispatch.h"
#include "remote/RemoteConnectionManager.h"

namespace korvale {

namespace {
std::unique_ptr<RemoteProviderManager>& sharedProviderManager() {
  static std::unique_ptr<RemoteProviderManager> manager;
  return manager;
}
}  // namespace

RemoteProviderManager& RemoteProviderManager::shared() {
  if (!sharedProviderManager()) sharedProviderManager().reset(new RemoteProviderManager);
  return *sharedProviderManager();
}

void RemoteProviderManager::resetSharedForTesting() {
  sharedProviderManager().reset();
}

RemoteProviderManager::RemoteProviderManager() {
  savedConnectionsChanged();
  QObject::connect(&RemoteConnectionManager::shared(), &RemoteConnectionManager::connectionsDidChange, &receiver_,
                   [this] { savedConnectionsChanged(); });
  QObject::connect(&RemoteConnectionManager::shared(), &RemoteConnectionManager::sessionConnectionsDidChange,
                   &receiver_, [this] { savedConnectionsChanged(); });
}

void RemoteProviderManager::setFactory(Factory factory) {
  std::lock_guard lock(mutex_);
  factory_ = std::move(factory);
}

void RemoteProviderManager::savedConnectionsChanged() {
  QHash<QUuid, RemoteConnection> saved;
  for (const RemoteConnection& c : RemoteConnectionManager::shared().savedAndSessionConnections())
    if (!saved.contains(c.id)) saved.insert(c.id, c);
  QList<RemoteFileProviderPtr> dropped;
  {
    std::lock_guard lock(mutex_);
    saved_ = saved;
    // Only a deleted connection takes its provider along. An edited one keeps the provider it has,
    // made from the record as it was: the panes, transfers and syncs using it go on working, and
    // the edit takes effect with the next provider, once this one is dropped (a disconnect, a
    // failed connect, the end of the session).
    for (auto it = cache_.begin(); it != cache_.end();) {
      if (saved.contains(it.key())) {
        ++it;
        continue;
      }
      dropped.append(it.value().second);
      it = cache_.erase(it);
    }
  }
  for (const RemoteFileProviderPtr& provider : dropped) provider->disconnect();
}

RemoteFileProviderPtr RemoteProviderManager::provider(const QUuid& connectionId) {
  RemoteFileProviderPtr stale;
  RemoteFileProviderPtr made;
  {
    std::lock_guard lock(mutex_);
    const auto saved = saved_.constFind(connectionId);
    if (auto it = cache_.constFind(connectionId); it != cache_.constEnd()) {
      // A provider made before its connection was edited goes on while it is connected. One that
      // is not (only looked up so far, or its session ended) holds nothing anyone works through:
      // the next connect must reach the server as the connection now names it, not as it was.
      const auto& [madeFrom, cached] = it.value();
      if (saved == saved_.constEnd() || cached->isConnected() || sameServer(madeFrom, saved.value())) return cached;
      stale = cached;
      cache_.erase(it);
    }
    if (saved != saved_.constEnd() && isProviderProtocol(saved.value().protocol) && factory_) {
      made = factory_(saved.value());
      if (made) cache_.insert(connectionId, {saved.value(), made});
    }
  }
  if (stale) stale->disconnect();
  return made;
}

bool RemoteProviderManager::isCurrent(const QUuid& connectionId, const RemoteFileProviderPtr& provider) {
  std::lock_guard lock(mutex_);
  const auto it = cache_.constFind(connectionId);
  return it != cache_.constEnd() && provider && it.value().second == provider;
}

bool RemoteProviderManager::sameServer(const RemoteConnection& madeFrom, RemoteConnection now) {
  // A connect stamps its connection's lastConnectedAt, and keeps the certificate the user trusted
  // while it connected: neither is an edit (the provider holds that certificate already).
  now.lastConnectedAt = madeFrom.lastConnectedAt;
  now.trustedCertificateSHA256 = madeFrom.trustedCertificateSHA256;
  return now == madeFrom;
}

void RemoteProviderManager::connect(const RemoteFileProviderPtr& provider, const std::optional<QString>& password,
                                    const QUuid& connectionId, Completion completion) {
  runInBackground([provider, password, connectionId, completion = std::move(completion)] {
    const RemoteOutcome outcome = provider->connect(password);
    runOnMain([provider, outcome, connectionId, completion] {
      if (outcome) {
        completion(*outcome);
        return;
      }
      RemoteConnectionManager& store = RemoteConnectionManager::shared();
      if (std::optional<RemoteConnection> saved = store.connection(connectionId)) {
        saved->lastConnectedAt = QDateTime::currentDateTimeUtc();
        store.updateConnection(*saved);
        store.recordRecentServer(*saved);
      }
      completion(provider);
    });
  });
}

void RemoteProviderManager::disconnect(const QUuid& connectionId) {
  RemoteFileProviderPtr dropped;
  {
    std::lock_guard lock(mutex_);
    if (auto it = cache_.find(connectionId); it != cache_.end()) {
      dropped = it.value().second;
      cache_.erase(it);
    }
  }
  if (dropped) dropped->disconnect();
}

}  // namespace korvale
