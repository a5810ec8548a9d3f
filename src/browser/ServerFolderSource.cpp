#include "browser/ServerFolderSource.h"

#include <QPointer>
#include <optional>

#include "platform/Dispatch.h"

namespace korvale {

ServerFolderSource::ServerFolderSource(QObject* parent) : FolderSource(parent) {}

RemoteServerInfo ServerFolderSource::serverOf(const RemoteFileProvider& provider) {
  if (RemoteServices* services = RemoteServices::installed())
    if (std::optional<RemoteServerInfo> info = services->connection(provider.connectionId())) return *info;
  RemoteServerInfo info;
  info.id = provider.connectionId();
  info.scheme = provider.scheme();
  info.host = provider.host();
  info.hasProvider = true;
  return info;
}

FileItemList ServerFolderSource::itemsOf(const QList<RemoteEntry>& entries, const RemoteServerInfo& server) {
  FileItemList items;
  items.reserve(size_t(entries.size()));
  const QString scheme = server.scheme.toLower();
  // The login and the port travel with the host, so that an item names its server exactly.
  const QString authority = server.authority();
  for (const RemoteEntry& entry : entries) items.push_back(entry.toFileItem(scheme, authority));
  return items;
}

void ServerFolderSource::setProvider(const RemoteFileProviderPtr& provider) {
  provider_ = provider;
  // Its server as it is now: once its connection is deleted, the provider alone no longer tells
  // its login and port, and its URLs would seem to be another server's.
  if (provider) providerServer_ = serverOf(*provider);
}

RemoteFileProviderPtr ServerFolderSource::providerFor(const Url& url) const {
  if (provider_ && providerServer_.holds(url)) return provider_;
  RemoteServices* services = RemoteServices::installed();
  if (!services) return nullptr;
  for (const RemoteServerInfo& server : services->connections())
    if (server.hasProvider && server.holds(url))
      if (RemoteFileProviderPtr provider = services->provider(server.id)) return provider;
  return nullptr;
}

void ServerFolderSource::list(Request request) {
  const Url folder = request.folder;
  const QString path = folder.path().isEmpty() ? QStringLiteral("/") : folder.path();
  const quint64 generation = ++generation_;
  const RemoteFileProviderPtr provider = providerFor(folder);
  QPointer<ServerFolderSource> self(this);
  if (!provider) {
    busy_ = false;
    runOnMain([self, generation, folder, path] {
      if (!self || self->generation_ != generation) return;
      const RemoteFileProviderError error = RemoteFileProviderError::notConnected();
      Q_EMIT self->listingFailed(path, error);
      Q_EMIT self->failed(folder, error.description());
    });
    return;
  }
  busy_ = true;
  const RemoteServerInfo server = serverOf(*provider);
  const bool showHidden = request.showHiddenFiles;
  runInBackground([self, generation, provider, server, folder, path, showHidden] {
    FileItemList items;
    QString notice;
    std::optional<RemoteFileProviderError> failure;
    {
      // The entries end here, on this thread: freeing ten thousand of them on the main thread after
      // the rows were shown cost the window a few milliseconds.
      RemoteResult<RemoteListing> result = provider->listDirectoryWithNotice(path);
      if (auto* listing = std::get_if<RemoteListing>(&result)) {
        // A name that begins with a dot is hidden on a server as on the disk, shown as the user's
        // setting says. (The provider lists them all: a sync, a folder's delete and a copy see them.)
        if (!showHidden)
          listing->entries.removeIf([](const RemoteEntry& entry) { return entry.name.startsWith(u'.'); });
        items = itemsOf(listing->entries, server);
        notice = listing->notice;
      } else {
        failure = std::get<RemoteFileProviderError>(std::move(result));
      }
    }
    runOnMain(
        [self, generation, folder, path, failure = std::move(failure), items = std::move(items), notice]() mutable {
          if (!self) return;
          if (self->generation_ != generation) return Q_EMIT self->staleAnswerDropped();
          self->busy_ = false;
          if (failure) {
            Q_EMIT self->listingFailed(path, *failure);
            Q_EMIT self->failed(folder, failure->description());
          } else {
            self->deliver(folder, std::move(items), notice);
          }
        });
  });
}

void ServerFolderSource::search(const RemoteFileProviderPtr& provider, const QString& folder, const QString& query) {
  if (!provider) return;
  const quint64 generation = ++generation_;
  busy_ = true;
  const RemoteServerInfo server = serverOf(*provider);
  QPointer<ServerFolderSource> self(this);
  runInBackground([self, generation, provider, server, folder, query] {
    RemoteResult<QList<RemoteEntry>> result = provider->search(folder, query);
    FileItemList items;
    if (auto* entries = std::get_if<QList<RemoteEntry>>(&result)) items = itemsOf(*entries, server);
    runOnMain([self, generation, query, result = std::move(result), items = std::move(items)]() mutable {
      if (!self) return;
      if (self->generation_ != generation) return Q_EMIT self->staleAnswerDropped();
      self->busy_ = false;
      if (auto* error = std::get_if<RemoteFileProviderError>(&result))
        Q_EMIT self->searchFailed(query, *error);
      else
        Q_EMIT self->searched(query, items);
    });
  });
}

FileItemPtr ServerFolderSource::recordOf(const Url& place) const {
  QString name = place.host();
  if (const RemoteFileProviderPtr provider = providerFor(place)) {
    const RemoteServerInfo server = serverOf(*provider);
    name = server.displayName.isEmpty() ? server.host : server.displayName;
  }
  // The record names the server exactly, never a local file, whatever its host holds.
  const Url folder = place.path().isEmpty() ? Url::make(place.scheme(), place.host(), QStringLiteral("/")) : place;
  return FileItem::make(folder, name, true, std::nullopt, QStringLiteral("Remote"), std::nullopt, std::nullopt,
                        std::nullopt);
}

void ServerFolderSource::forget() {
  ++generation_;
  busy_ = false;
}

}  // namespace korvale

#include "moc_ServerFolderSource.cpp"
