// Drag and drop on the pane: what a drag out carries, and where a drop goes. The decision is the
// DropRouter's; the work is the pane's copy and move run (conflict questions, progress, undo) or, for
// entries of a server, a download through the server's provider.
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include "browser/DetailViewController.h"
#include "files/seams/CloudServices.h"
#include "files/seams/CloudTypes.h"
#include "files/seams/RemoteServices.h"
#include "navigation/SpecialFolderGuard.h"
#include "platform/Dispatch.h"
#include "platform/widgets/Alert.h"

namespace korvale {

namespace {

// The local file a server entry is downloaded to: its own name in the folder, or, when that is
// taken, the first free "name N.ext", so that a download never replaces a file of the user's.
QString freeDownloadPath(const Url& folder, const QString& name) {
  const Url first = folder.appendingPathComponent(name);
  if (!QFileInfo(first.toLocalFile()).exists() && !QFileInfo(first.toLocalFile()).isSymLink())
    return first.toLocalFile();
  const Url plain = Url::fromLocalFile(name);
  const QString base = plain.deletingPathExtension().lastPathComponent();
  const QString extension = plain.pathExtension();
  for (int counter = 2;; ++counter) {
    QString candidate = base + QLatin1Char(' ') + QString::number(counter);
    if (!extension.isEmpty()) candidate += QLatin1Char('.') + extension;
    const QString path = folder.appendingPathComponent(candidate).toLocalFile();
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink()) return path;
  }
}

// The live provider of the server a dropped entry comes from, found by its host.
RemoteFileProviderPtr dropProviderForHost(const QString& host) {
  RemoteServices* services = RemoteServices::installed();
  if (!services || host.isEmpty()) return nullptr;
  for (const RemoteServerInfo& server : services->connections()) {
    if (!server.hasProvider || server.state.kind != ConnectionState::Kind::connected) continue;
    if (server.host.compare(host, Qt::CaseInsensitive) != 0) continue;
    if (RemoteFileProviderPtr provider = services->provider(server.id)) return provider;
  }
  return nullptr;
}

}  // namespace

QMimeData* DetailViewController::dragData(const FileItemList& items) {
  QList<QUrl> urls;
  QList<Url> local;
  CloudServices* cloud = CloudServices::installed();
  bool missingCloudCopy = false;
  for (const FileItemPtr& item : items) {
    if (isCloudLocation(item->url)) {
      // A cloud file leaves as its downloaded copy; one without a copy is fetched now for a later drag.
      if (cloud) cloud->prefetch(item);
      const std::optional<Url> cached = cloud ? cloud->cachedFileURL(*item) : std::nullopt;
      if (!cached) {
        missingCloudCopy = true;
        continue;
      }
      urls << QUrl::fromLocalFile(cached->toLocalFile());
    } else if (item->url.isLocalFile()) {
      local << item->url;
      urls << QUrl::fromLocalFile(item->url.toLocalFile());
    } else {
      urls << item->url.toQUrl();
    }
  }
  if (missingCloudCopy) {
    // Shown once the drag has been given up, not in the middle of the mouse gesture.
    QTimer::singleShot(0, this, &DetailViewController::showCloudDownloadRequiredAlert);
    return nullptr;
  }
  if (urls.isEmpty()) return nullptr;
  // A drag can move what it carries: the user's well-known folders are asked about first.
  if (!confirmSpecialFolderAction(local, QStringLiteral("move"), this)) return nullptr;
  auto* carried = new QMimeData;
  carried->setUrls(urls);
  return carried;
}

void DetailViewController::showCloudDownloadRequiredAlert() {
  if (showingDownloadAlert_) return;
  showingDownloadAlert_ = true;
  Alert alert(QStringLiteral("Cloud Download Required"),
              QStringLiteral("One or more selected files are still stored in the cloud and cannot be dragged "
                             "directly.\n\nPlease download them first by double-clicking or right-clicking and "
                             "selecting 'Download'."),
              {QStringLiteral("OK")}, Alert::Style::Informational);
  alert.runModal(window());
  showingDownloadAlert_ = false;
}

DropDecision DetailViewController::decideDrop(const DropRequest& request) {
  // Recents, search results and servers list no folder of the disk or a cloud to drop into.
  std::optional<Url> shown;
  if (currentFolder_ && !isSearching() && !activeRemoteProvider_) shown = currentFolder_->url;
  return DropRouter::route(request, shown);
}

bool DetailViewController::performDrop(const DropRequest& request) {
  const DropDecision decision = decideDrop(request);
  switch (decision.road) {
    case DropDecision::Road::refuse:
      return false;
    case DropDecision::Road::copyOrMove: {
      // A drag from Korvale asked about the well-known folders when it began; one from another
      // program that the user turned into a move is asked about here.
      if (decision.move && request.source == DropRequest::Source::otherApplication &&
          !confirmSpecialFolderAction(QList<Url>(decision.urls.begin(), decision.urls.end()), QStringLiteral("move"),
                                      this))
        return false;
      // After the drop has been answered: the run's questions and sheet must not open inside the
      // drag's own event handling.
      QPointer<DetailViewController> self(this);
      QTimer::singleShot(0, this, [self, decision] {
        if (!self) return;
        self->copyOrMoveURLs(decision.urls, decision.destination, decision.move);
        if (decision.rejected.empty()) return;
        QStringList names;
        for (const Url& url : decision.rejected) names << url.toString();
        self->showError(QStringLiteral("These items are not files on this computer and were not %1:\n%2")
                            .arg(decision.move ? QStringLiteral("moved") : QStringLiteral("copied"),
                                 names.join(QLatin1Char('\n'))));
      });
      return true;
    }
    case DropDecision::Road::download:
      for (const Url& url : decision.urls) downloadDroppedEntry(url, decision.destination);
      return true;
  }
  return false;
}

void DetailViewController::downloadDroppedEntry(const Url& url, const Url& folder) {
  // Entries of servers Korvale is not connected to are left alone, as are entries without a host.
  const RemoteFileProviderPtr provider = dropProviderForHost(url.host());
  if (!provider) return;
  const QString name = url.lastPathComponent();
  if (name.isEmpty() || name == QLatin1String("..") || name == QLatin1String(".")) return;
  const QString localPath = freeDownloadPath(folder, name);
  QPointer<DetailViewController> self(this);
  runInBackground([self, provider, remotePath = url.path(), localPath] {
    const RemoteOutcome failure = provider->download(remotePath, localPath);
    runOnMain([self, failure] {
      if (!self) return;
      if (failure)
        self->showError(QStringLiteral("Download failed: ") + failure->description());
      else
        self->reloadFolder();
    });
  });
}

}  // namespace korvale
