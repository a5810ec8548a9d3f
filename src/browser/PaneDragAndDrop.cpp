#include "browser/PaneDragAndDrop.h"

#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include "browser/DetailViewController.h"
#include "browser/PaneCommands.h"
#include "browser/ServerTransfers.h"
#include "files/seams/CloudServices.h"
#include "files/seams/CloudTypes.h"
#include "navigation/SpecialFolderGuard.h"
#include "platform/widgets/Alert.h"

namespace korvale {

PaneDragAndDrop::PaneDragAndDrop(DetailViewController* pane) : QObject(pane), pane_(pane) {}

QMimeData* PaneDragAndDrop::dragData(const FileItemList& items) {
  QList<QUrl> urls;
  QList<Url> local;
  CloudServices* cloud = CloudServices::installed();
  bool missingCloudCopy = false;
  for (const FileItemPtr& item : items) {
    if (isCloudLocation(item->url)) {
      // A cloud file leaves as its downloaded copy; one without a copy is fetched now for a later
      // drag. The copy is looked for first: a fetch finishing on its worker before the look would
      // make the same drag carry the file or not by the threads' timing.
      const std::optional<Url> cached = cloud ? cloud->cachedFileURL(*item) : std::nullopt;
      if (!cached) {
        if (cloud) cloud->prefetch(item);
        missingCloudCopy = true;
        continue;
      }
      urls << QUrl::fromLocalFile(cached->toLocalFile());
    } else if (item->url.isLocalFile()) {
      local << item->url;
      urls << QUrl::fromLocalFile(item->url.toLocalFile());
    } else if (const QUrl url = item->url.toQUrl(); url.isValid()) {
      // A server entry whose address cannot be written (a host saved with a blank) stays behind.
      urls << url;
    }
  }
  if (missingCloudCopy) {
    // Shown once the drag has been given up, not in the middle of the mouse gesture.
    QTimer::singleShot(0, this, &PaneDragAndDrop::showCloudDownloadRequiredAlert);
    return nullptr;
  }
  if (urls.isEmpty()) return nullptr;
  // A drag can move what it carries: the user's well-known folders are asked about first.
  if (!confirmSpecialFolderAction(local, QStringLiteral("move"), pane_)) return nullptr;
  auto* carried = new QMimeData;
  carried->setUrls(urls);
  return carried;
}

void PaneDragAndDrop::showCloudDownloadRequiredAlert() {
  if (showingDownloadAlert_) return;
  showingDownloadAlert_ = true;
  Alert alert(QStringLiteral("Cloud Download Required"),
              QStringLiteral("One or more selected files are still stored in the cloud and cannot be dragged "
                             "directly.\n\nPlease download them first by double-clicking or right-clicking and "
                             "selecting 'Download'."),
              {QStringLiteral("OK")}, Alert::Style::Informational);
  alert.runModal(pane_->window());
  showingDownloadAlert_ = false;
}

DropDecision PaneDragAndDrop::decideDrop(const DropRequest& request) {
  if (pane_->activeRemoteProvider()) return ServerTransfers::decideDrop(request, *pane_);
  // Recents and search results list no folder of the disk or a cloud to drop into.
  std::optional<Url> shown;
  if (pane_->currentFolder() && !pane_->isSearching()) shown = pane_->currentFolder()->url;
  return DropRouter::route(request, shown);
}

bool PaneDragAndDrop::performDrop(const DropRequest& request) {
  const DropDecision decision = decideDrop(request);
  switch (decision.road) {
    case DropDecision::Road::refuse:
      return false;
    case DropDecision::Road::copyOrMove: {
      if (pane_->activeRemoteProvider()) {
        QPointer<DetailViewController> pane(pane_);
        QTimer::singleShot(0, this, [pane, decision] {
          if (pane)
            pane->commands()->parts().serverTransfers->receive(decision.urls, decision.destination.path(),
                                                               decision.move);
        });
        return true;
      }
      // A drag from Korvale asked about the well-known folders when it began; one from another
      // program that the user turned into a move is asked about here.
      if (decision.move && request.source == DropRequest::Source::otherApplication &&
          !confirmSpecialFolderAction(QList<Url>(decision.urls.begin(), decision.urls.end()), QStringLiteral("move"),
                                      pane_))
        return false;
      // After the drop has been answered: the run's questions and sheet must not open inside the
      // drag's own event handling.
      QPointer<DetailViewController> pane(pane_);
      QTimer::singleShot(0, this, [pane, decision] {
        if (!pane) return;
        pane->commands()->copyOrMoveURLs(decision.urls, decision.destination, decision.move);
        if (decision.rejected.empty()) return;
        QStringList names;
        for (const Url& url : decision.rejected) names << url.toString();
        pane->showError(QStringLiteral("These items are not files on this computer and were not %1:\n%2")
                            .arg(decision.move ? QStringLiteral("moved") : QStringLiteral("copied"),
                                 names.join(QLatin1Char('\n'))));
      });
      return true;
    }
    case DropDecision::Road::download: {
      // Through the server queue, after the conflict question, never inside the drag's handling.
      QPointer<DetailViewController> pane(pane_);
      QTimer::singleShot(0, this, [pane, decision] {
        if (pane) pane->commands()->parts().serverTransfers->download(decision.urls, decision.destination);
      });
      return true;
    }
  }
  return false;
}

}  // namespace korvale

#include "moc_PaneDragAndDrop.cpp"
