#include "browser/ServerTransfers.h"

#include <QClipboard>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>
#include <QPointer>
#include <algorithm>
#include <map>

#include "browser/DetailViewController.h"
#include "browser/DropRouter.h"
#include "browser/ServerCommands.h"
#include "browser/ServerFolderSource.h"
#include "browser/ServerTransferBatch.h"
#include "files/operations/FileClipboard.h"
#include "files/seams/RemoteServices.h"
#include "platform/Dispatch.h"
#include "ui/ConflictQuestion.h"

namespace korvale {

namespace {

// A file going up: the local file and the server path it goes to.
struct Upload {
  QString local;
  QString remote;
};

QString nameOfUrl(const Url& url) {
  return url.lastPathComponent();
}

}  // namespace

ServerTransfers::ServerTransfers(DetailViewController& pane) : QObject(&pane), pane_(pane) {}

RemoteFileProviderPtr ServerTransfers::providerHolding(const Url& url, const RemoteFileProviderPtr& shown) {
  RemoteServices* services = RemoteServices::installed();
  if (!services) return nullptr;
  if (shown && ServerFolderSource::serverOf(*shown).holds(url)) return shown;
  // A server reached by Quick Connect without saving it is one of this session's connections.
  for (const RemoteServerInfo& server : services->connections() + services->sessionConnections()) {
    if (!server.hasProvider || !server.holds(url)) continue;
    RemoteFileProviderPtr provider = services->provider(server.id);
    if (provider && provider->isConnected()) return provider;
  }
  return nullptr;
}

DropDecision ServerTransfers::decideDrop(const DropRequest& request, const DetailViewController& pane) {
  DropDecision decision;
  const RemoteFileProviderPtr provider = pane.activeRemoteProvider();
  if (!provider || request.urls.empty() || pane.isSearching() || !pane.currentFolder()) return decision;
  QString folder = pane.activeRemotePath();
  if (request.placement != DropRequest::Placement::background && request.item && request.item->isDirectory)
    folder = request.item->url.path();
  const RemoteServerInfo server = ServerFolderSource::serverOf(*provider);
  const bool allHere =
      std::all_of(request.urls.begin(), request.urls.end(), [&](const Url& url) { return server.holds(url); });
  decision.road = DropDecision::Road::copyOrMove;
  decision.destination = server.urlOf(folder);
  decision.urls = request.urls;
  decision.move = allHere && request.source != DropRequest::Source::otherApplication && request.sourceOffersMove &&
                  !(request.modifiers & (Qt::AltModifier | Qt::ControlModifier));
  return decision;
}

// ---- From a server onto the disk

void ServerTransfers::download(const std::vector<Url>& urls, const Url& localFolder, bool move) {
  if (!RemoteServices::installed() || urls.empty()) return;
  // The queue carries files. Which entries are folders the URLs do not say: the listings of the
  // folders they are in do, each asked once, before anything is queued or asked.
  std::vector<RemoteFileProviderPtr> providers;
  for (const Url& url : urls) providers.push_back(providerHolding(url, pane_.activeRemoteProvider()));
  QPointer<DetailViewController> self(&pane_);
  runInBackground([self, urls, localFolder, move, providers] {
    // A link to a folder is a folder here too: the listing that follows links says so.
    std::map<std::pair<RemoteFileProvider*, QString>, QSet<QString>> folderNames;
    QSet<Url> folders;
    for (size_t i = 0; i < urls.size(); ++i) {
      if (!providers[i]) continue;
      const std::pair<RemoteFileProvider*, QString> parent{providers[i].get(), remoteParentPath(urls[i].path())};
      auto known = folderNames.find(parent);
      if (known == folderNames.end()) {
        known = folderNames.emplace(parent, QSet<QString>()).first;
        const RemoteResult<RemoteListing> listed = providers[i]->listDirectoryWithNotice(parent.second);
        if (const auto* listing = std::get_if<RemoteListing>(&listed))
          for (const RemoteEntry& entry : listing->entries)
            if (entry.isDirectory) known->second.insert(entry.name);
      }
      if (known->second.contains(nameOfUrl(urls[i]))) folders.insert(urls[i]);
    }
    runOnMain([self, urls, localFolder, move, folders] {
      if (self) self->commands()->parts().serverTransfers->queueDownloads(urls, folders, localFolder, move);
    });
  });
}

void ServerTransfers::queueDownloads(const std::vector<Url>& urls, const QSet<Url>& folders, const Url& localFolder,
                                     bool move) {
  RemoteServices* services = RemoteServices::installed();
  if (!services) return;
  QStringList refused;
  QStringList skippedFolders;
  std::optional<ConflictAnswer> forAll;
  int queued = 0;
  QPointer<DetailViewController> self(&pane_);
  const std::shared_ptr<ServerTransferBatch> batch = ServerTransferBatch::make(pane_, move);
  for (const Url& url : urls) {
    if (folders.contains(url)) {
      skippedFolders << QStringLiteral("\u201c%1\u201d").arg(nameOfUrl(url));
      continue;
    }
    const RemoteFileProviderPtr provider = providerHolding(url, pane_.activeRemoteProvider());
    // The server's name becomes a local name: it must stay inside the folder.
    const std::optional<QString> name = safeLocalName(nameOfUrl(url));
    if (!provider || !name) {
      refused << url.toString();
      continue;
    }
    RemoteTransferEntry entry;
    entry.direction = RemoteTransferEntry::Direction::remoteToLocal;
    entry.fileName = *name;
    entry.sourceProvider = provider;
    entry.sourceRemotePath = url.path();
    entry.destLocalPath = localFolder.appendingPathComponent(*name).toLocalFile();
    entry.removeSourceWhenLanded = move;
    if (QFileInfo::exists(*entry.destLocalPath) || QFileInfo(*entry.destLocalPath).isSymLink()) {
      // The server's entry is known here by its URL alone.
      const std::optional<bool> replace = ConflictQuestion::replaceOrKeepBoth(
          *name, forAll, pane_.window(), {ConflictItem{}, ConflictItem::ofLocalPath(*entry.destLocalPath)});
      if (!replace) continue;
      entry.replaceExisting = *replace;
    }
    batch->add(entry, [self, localFolder] {
      if (self && self->currentFolder() && self->currentFolder()->url == localFolder) self->reloadFolder();
    });
    services->enqueueTransfer(std::move(entry));
    ++queued;
  }
  batch->seal();
  if (queued > 0) Q_EMIT transfersStarted(queued);
  if (!refused.isEmpty())
    pane_.showError(QStringLiteral("These items are on a server Korvale is not connected to, or have a name that "
                                   "cannot be saved here, and were not downloaded:\n") +
                    refused.join(u'\n'));
  if (!skippedFolders.isEmpty())
    pane_.showError(
        QStringLiteral("Folders are not downloaded by dragging or pasting them, so %1 %2 not copied. To bring a "
                       "folder down from the server, right-click it there and choose \u201cSync Folder with "
                       "Local\u2026\u201d.")
            .arg(skippedFolders.join(QStringLiteral(", ")),
                 skippedFolders.size() == 1 ? QStringLiteral("was") : QStringLiteral("were")));
}

// ---- Onto the server shown

void ServerTransfers::receive(const std::vector<Url>& urls, const QString& folder, bool move) {
  const RemoteFileProviderPtr provider = pane_.activeRemoteProvider();
  if (!provider || !RemoteServices::installed() || urls.empty()) return;
  QPointer<DetailViewController> self(&pane_);
  // The names the destination holds, from the server, before anything is asked.
  runInBackground([self, provider, folder, urls, move] {
    RemoteResult<QList<RemoteEntry>> listing = provider->listDirectory(folder);
    runOnMain([self, provider, folder, urls, move, listing = std::move(listing)] {
      if (!self) return;
      if (auto* error = std::get_if<RemoteFileProviderError>(&listing))
        return self->serverCommands()->showRemoteError(*error);
      QHash<QString, RemoteEntry> taken;
      for (const RemoteEntry& entry : std::get<QList<RemoteEntry>>(listing)) taken.insert(entry.name, entry);
      const RemoteServerInfo server = ServerFolderSource::serverOf(*provider);
      RemoteServices* services = RemoteServices::installed();
      if (!services) return;
      ServerTransfers& transfers = *self->commands()->parts().serverTransfers;
      std::optional<ConflictAnswer> forAll;
      QStringList refused;
      std::vector<RemoteTransferEntry> queue;
      std::vector<std::pair<QString, QString>> moves;  // on this server: from, to
      QStringList replacedByMove;
      std::vector<std::pair<QString, QString>> folders;  // local folder, server folder to make
      std::vector<Upload> uploads;
      // The destination of one item, after the question when its name is taken; empty to skip.
      const auto destination = [&](const QString& name, const ConflictItem& incoming, bool* replace) -> QString {
        *replace = false;
        const auto existing = taken.constFind(name);
        if (existing == taken.cend()) return remoteChildPath(folder, name);
        const std::optional<bool> answer = ConflictQuestion::replaceOrKeepBoth(
            name, forAll, self->window(), {incoming, ConflictItem::ofRemoteEntry(*existing)});
        if (!answer) return {};
        *replace = *answer;
        return remoteChildPath(folder, name);
      };
      for (const Url& url : urls) {
        const QString name = nameOfUrl(url);
        if (url.isLocalFile()) {
          const QFileInfo info(url.toLocalFile());
          if (!info.exists() || !safeLocalName(name)) {
            refused << url.toLocalFile();
            continue;
          }
          bool replace = false;
          const QString target = destination(name, ConflictItem::ofLocalPath(info.absoluteFilePath()), &replace);
          if (target.isEmpty()) continue;
          if (info.isDir()) {
            // A folder goes up as its files, into folders made first; a taken folder is merged.
            folders.emplace_back(info.absoluteFilePath(), target);
            continue;
          }
          RemoteTransferEntry entry;
          entry.direction = RemoteTransferEntry::Direction::localToRemote;
          entry.fileName = name;
          entry.sourceLocalPath = info.absoluteFilePath();
          entry.destProvider = provider;
          entry.destRemotePath = target;
          entry.replaceExisting = replace;
          queue.push_back(std::move(entry));
        } else if (DropRouter::isServerEntry(url)) {
          const RemoteFileProviderPtr source = transfers.providerHolding(url, provider);
          if (!source || !safeLocalName(name)) {
            refused << url.toString();
            continue;
          }
          const bool sameServer = server.holds(url);
          // Already where it would go.
          if (sameServer && remoteParentPath(url.path()) == folder) continue;
          bool replace = false;
          // Another server's entry is known here by its URL alone.
          const QString target = destination(name, ConflictItem{}, &replace);
          if (target.isEmpty()) continue;
          if (sameServer && move) {
            // A rename on the server: one it asked about before replacing.
            if (replace) replacedByMove << target;
            moves.emplace_back(url.path(), target);
            continue;
          }
          RemoteTransferEntry entry;
          entry.direction = RemoteTransferEntry::Direction::remoteToRemote;
          entry.fileName = name;
          entry.sourceProvider = source;
          entry.sourceRemotePath = url.path();
          entry.destProvider = provider;
          entry.destRemotePath = target;
          entry.replaceExisting = replace;
          queue.push_back(std::move(entry));
        } else {
          // A cloud item or a web address has no file here to send.
          refused << url.toString();
        }
      }
      if (!refused.isEmpty())
        self->showError(QStringLiteral("These items cannot be copied to the server:\n") + refused.join(u'\n'));
      // The connection may have been deleted while the questions were open.
      if (!self->serverCommands()->connectionKept(*provider, QStringLiteral("Copy to the server failed"))) return;
      const int count = int(queue.size() + moves.size() + folders.size());
      // One batch with the files of the folders, which are queued once their folders are made.
      const std::shared_ptr<ServerTransferBatch> batch = ServerTransferBatch::make(*self);
      for (RemoteTransferEntry& entry : queue) {
        batch->add(entry, [self, provider] {
          if (self) self->relistAfterCommand(provider);
        });
        services->enqueueTransfer(std::move(entry));
      }
      if (count > 0) Q_EMIT transfers.transfersStarted(count);
      if (moves.empty() && folders.empty()) return batch->seal();
      // Moves and folders' trees on the server, off the GUI thread; their files then go by the queue.
      runInBackground([self, provider, moves, replacedByMove, folders, batch] {
        QStringList failures;
        for (const auto& [from, to] : moves) {
          if (replacedByMove.contains(to))
            if (const RemoteOutcome failure = provider->remove(to)) {
              failures << QStringLiteral("\u201C%1\u201D: %2").arg(from.section(u'/', -1), failure->description());
              continue;
            }
          if (const RemoteOutcome failure = provider->move(from, to))
            failures << QStringLiteral("\u201C%1\u201D: %2").arg(from.section(u'/', -1), failure->description());
        }
        std::vector<Upload> files;
        for (const auto& [local, remote] : folders) {
          // Made whether or not they are there already, a folder before those inside it, all in one
          // go where the provider can; a folder that cannot be made shows in its files.
          QStringList made = {remote};
          QDirIterator walk(local, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                            QDirIterator::Subdirectories);
          while (walk.hasNext()) {
            const QString path = walk.next();
            const QString relative = path.mid(local.size() + 1);
            const QString target = remote + u'/' + relative;
            if (walk.fileInfo().isDir())
              made << target;
            else
              files.push_back({path, target});
          }
          provider->createDirectories(made);
        }
        runOnMain([self, provider, failures, files, batch] {
          if (!self) return;
          if (!failures.isEmpty())
            self->showError(QStringLiteral("Move failed: ") + ServerCommands::namedFailures(failures));
          RemoteServices* remote = RemoteServices::installed();
          for (const Upload& file : files) {
            if (!remote) break;
            RemoteTransferEntry entry;
            entry.direction = RemoteTransferEntry::Direction::localToRemote;
            entry.fileName = QFileInfo(file.local).fileName();
            entry.sourceLocalPath = file.local;
            entry.destProvider = provider;
            entry.destRemotePath = file.remote;
            batch->add(entry, [self, provider] {
              if (self) self->relistAfterCommand(provider);
            });
            remote->enqueueTransfer(std::move(entry));
          }
          batch->seal();
          self->relistAfterCommand(provider);
        });
      });
    });
  });
}

std::vector<Url> ServerTransfers::clipboardUrls(bool* cut) {
  *cut = false;
  std::vector<Url> urls;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasUrls()) return urls;
  QByteArray listed;
  for (const QUrl& url : data->urls()) {
    urls.push_back(Url::fromQUrl(url));
    listed += url.toEncoded() + '\n';
  }
  // Cloud items travel beside the URLs: they are named and left, never taken for local files.
  for (const Url& cloudItem : FileClipboard::read().cloudUrls) urls.push_back(cloudItem);
  // A mark left from another content never makes a move.
  *cut = data->hasFormat(FileClipboard::cutMarkerType) && data->data(FileClipboard::cutMarkerType) == listed;
  return urls;
}

void ServerTransfers::paste() {
  if (!pane_.activeRemoteProvider()) return;
  bool cut = false;
  const std::vector<Url> urls = clipboardUrls(&cut);
  if (urls.empty()) return;
  // A Cut of this server's entries moves them.
  receive(urls, pane_.activeRemotePath(), cut);
  if (cut) FileClipboard::write({}, false);
}

bool ServerTransfers::pasteDownloads(const Url& localFolder) {
  bool cut = false;
  std::vector<Url> entries = clipboardUrls(&cut);
  std::erase_if(entries, [](const Url& url) { return !DropRouter::isServerEntry(url); });
  if (entries.empty()) return false;
  download(entries, localFolder, cut);
  // A Cut is used up: a second paste must not try to move the same files again.
  if (cut) FileClipboard::write({}, false);
  return true;
}

void ServerTransfers::copyToClipboard(bool cut) {
  std::vector<Url> urls;
  for (const FileItemPtr& item : pane_.selectedItems()) urls.push_back(item->url);
  if (urls.empty()) return;
  FileClipboard::write(urls, cut);
}

}  // namespace korvale

#include "moc_ServerTransfers.cpp"
