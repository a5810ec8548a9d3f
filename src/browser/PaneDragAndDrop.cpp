#include "browser/PaneDragAndDrop.h"

#include <QFile>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <iterator>

#include "browser/CloudFileCommands.h"
#include "browser/DetailViewController.h"
#include "browser/FolderModel.h"
#include "browser/PaneCommands.h"
#include "browser/ServerTransfers.h"
#include "browser/ViewDragDrop.h"
#include "files/seams/CloudServices.h"
#include "files/seams/CloudTypes.h"
#include "navigation/SpecialFolderGuard.h"
#include "platform/Trash.h"

namespace korvale {

PaneDragAndDrop::PaneDragAndDrop(DetailViewController* pane) : QObject(pane), pane_(pane) {}

QMimeData* PaneDragAndDrop::dragData(const FileItemList& items) {
  // Rows of the place the pane has left are not dragged away.
  if (pane_->folderModel()->showsRowsOfPlaceBefore()) return nullptr;
  QList<QUrl> urls;
  QList<Url> local;
  QByteArray entries;
  CloudServices* cloud = CloudServices::installed();
  for (const FileItemPtr& item : items) {
    if (isCloudLocation(item->url)) {
      // Korvale's own drops take the cloud item itself (a folder of the disk downloads it through
      // the queue); other programs get its downloaded copy when there is one, and one without a
      // copy is fetched now for a later drag.
      entries += item->url.toString().toUtf8() + '\n';
      if (const std::optional<Url> cached = cloud ? cloud->cachedFileURL(*item) : std::nullopt)
        urls << QUrl::fromLocalFile(cached->toLocalFile());
      else if (cloud)
        cloud->prefetch(item);
    } else if (item->url.isLocalFile()) {
      local << item->url;
      urls << QUrl::fromLocalFile(item->url.toLocalFile());
      entries += item->url.toString().toUtf8() + '\n';
    } else if (const QUrl url = item->url.toQUrl(); url.isValid()) {
      // A server entry whose address cannot be written (a host saved with a blank) stays behind.
      urls << url;
      entries += item->url.toString().toUtf8() + '\n';
    }
  }
  if (entries.isEmpty()) return nullptr;
  // A drag can move what it carries: the user's well-known folders are asked about first.
  if (!confirmSpecialFolderAction(local, QStringLiteral("move"), pane_)) return nullptr;
  CloudFileCommands::rememberDragged(items);
  auto* carried = new QMimeData;
  carried->setUrls(urls);
  carried->setData(ViewDragDrop::kDraggedEntriesType, entries);
  return carried;
}

DropDecision PaneDragAndDrop::decideDrop(const DropRequest& given) {
  // A row of the place the pane has left names no folder of the place shown: the drop goes into
  // the place the window names.
  DropRequest request = given;
  if (pane_->folderModel()->showsRowsOfPlaceBefore()) {
    request.placement = DropRequest::Placement::background;
    request.item.reset();
  }
  if (pane_->activeRemoteProvider()) return ServerTransfers::decideDrop(request, *pane_);
  // A drop on the Trash moves the items to the Trash, each with its record of where it was; nothing
  // is put into it otherwise, nor moved around inside it.
  if (pane_->folderModel()->isShowingTrash() && !pane_->isSearching() && pane_->currentFolder()) {
    DropDecision decision;
    const bool trashable = request.source != DropRequest::Source::thisView && !request.urls.empty() &&
                           std::all_of(request.urls.begin(), request.urls.end(), [](const Url& url) {
                             return url.isLocalFile() && !Trash::isInsideTrash(QFile::encodeName(url.toLocalFile()));
                           });
    if (!trashable) return decision;
    decision.road = DropDecision::Road::copyOrMove;
    decision.move = true;
    decision.destination = pane_->currentFolder()->url;
    decision.urls = request.urls;
    return decision;
  }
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
      if (pane_->folderModel()->isShowingTrash() && !pane_->activeRemoteProvider()) {
        // As the Delete command trashes, after the drag's own event handling.
        QPointer<DetailViewController> pane(pane_);
        QTimer::singleShot(0, this, [pane, urls = decision.urls] {
          if (pane) pane->commands()->moveItemsToTrash(urls);
        });
        return true;
      }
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
        std::vector<Url> urls = decision.urls;
        // Cloud items go through the transfer queue, after the question for a name the folder holds:
        // down into a folder of the disk, or copied into a drive's folder. The copy engine takes the rest.
        std::vector<Url> cloudItems;
        std::copy_if(urls.begin(), urls.end(), std::back_inserter(cloudItems), &isCloudLocation);
        if (!cloudItems.empty() && decision.destination.isLocalFile()) {
          std::erase_if(urls, &isCloudLocation);
          pane->commands()->parts().cloud->downloadInto(CloudFileCommands::rememberedFor(cloudItems),
                                                        decision.destination);
        } else if (!cloudItems.empty() && isCloudLocation(decision.destination)) {
          std::erase_if(urls, &isCloudLocation);
          pane->commands()->parts().cloud->performCrossProviderCloudCopy(CloudFileCommands::rememberedFor(cloudItems),
                                                                         decision.destination);
        }
        if (!urls.empty()) pane->commands()->copyOrMoveURLs(urls, decision.destination, decision.move);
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
