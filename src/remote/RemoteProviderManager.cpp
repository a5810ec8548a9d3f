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
}

void RemoteProviderManager::setFactory(Factory factory) {
  std::lock_guard lock(mutex_);
  factory_ = std::move(factory);
}

void RemoteProviderManager::savedConnectionsChanged() {
  QHash<QUuid, RemoteConnection> saved;
  for (const RemoteConnection& c : RemoteConnectionManager::shared().connections())
    if (!saved.contains(c.id)) saved.insert(c.id, c);
  QList<RemoteFileProviderPtr> dropped;
  {
    std::lock_guard lock(mutex_);
    saved_ = saved;
    for (auto it = cache_.begin(); it != cache_.end();) {
      const auto current = saved.constFind(it.key());
      if (current == saved.constEnd() || !(current.value() == it.value().first)) {
        // lastConnectedAt alone changes on every connect: that is no reason to drop.
        if (current != saved.constEnd()) {
          RemoteConnection a = current.value(), b = it.value().first;
          a.lastConnectedAt = b.lastConnectedAt;
          if (a == b) {
            it.value().first = current.value();
            ++it;
            continue;
          }
        }
        dropped.append(it.value().second);
        it = cache_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const RemoteFileProviderPtr& provider : dropped) provider->disconnect();
}

RemoteFileProviderPtr RemoteProviderManager::provider(const QUuid& connectionId) {
  std::lock_guard lock(mutex_);
  if (auto it = cache_.constFind(connectionId); it != cache_.constEnd()) return it.value().second;
  const auto saved = saved_.constFind(connectionId);
  if (saved == saved_.constEnd() || !isProviderProtocol(saved.value().protocol) || !factory_) return nullptr;
  RemoteFileProviderPtr made = factory_(saved.value());
  if (made) cache_.insert(connectionId, {saved.value(), made});
  return made;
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
        store.recordRecentServer(saved->host, saved->protocol, saved->port);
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
