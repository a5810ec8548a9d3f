// Cloud files fetched into the download cache: the context menu's Download, and opening a cloud file
// that has no downloaded copy yet. The status line counts the running downloads with their progress.
#include <QPointer>

#include "browser/DetailViewController.h"
#include "browser/SelectionSizeCalculator.h"
#include "files/model/IconCache.h"
#include "files/seams/CloudTypes.h"
#include "platform/Dispatch.h"
#include "platform/widgets/Workspace.h"
#include "ui/ElidedLabel.h"

namespace korvale {

namespace {

constexpr int kDownloadsDoneMessageMs = 3000;

}  // namespace

void DetailViewController::downloadSelectedCloudFiles() {
  CloudServices* cloud = CloudServices::installed();
  if (!cloud) return;
  for (const FileItemPtr& item : selectedItems())
    if (isCloudLocation(item->url) && !cloud->cachedFileURL(*item)) startCloudDownload(item, false);
}

void DetailViewController::startCloudDownload(const FileItemPtr& item, bool openWhenDone) {
  CloudServices* cloud = CloudServices::installed();
  // A download of this record is running already: it goes on with its own plan.
  if (!cloud || activeDownloads_.contains(item->id)) return;
  activeDownloads_.insert(item->id, DownloadTaskInfo{item->name, 0});
  // Shown at once: the user chose this a moment ago.
  showDownloadStatus();
  QPointer<DetailViewController> self(this);
  const QUuid id = item->id;
  cloud->download(
      item,
      [self, id](double fraction) {
        runOnMain([self, id, fraction] {
          if (!self) return;
          if (auto entry = self->activeDownloads_.find(id); entry != self->activeDownloads_.end())
            entry->progress = fraction;
          self->updateDownloadStatus();
        });
      },
      [self, item, openWhenDone](CloudServices::DownloadResult result) {
        runOnMain([self, item, openWhenDone, result = std::move(result)] {
          if (self) self->cloudDownloadFinished(result, item, openWhenDone);
        });
      });
}

void DetailViewController::cloudDownloadFinished(const CloudServices::DownloadResult& result, const FileItemPtr& item,
                                                 bool openWhenDone) {
  activeDownloads_.remove(item->id);
  showDownloadStatus();
  if (const Error* error = std::get_if<Error>(&result)) {
    showError(QStringLiteral("Download failed for %1: %2").arg(item->name, error->message));
    return;
  }
  // The icon is made again from the downloaded copy.
  sharedIconCache().removeObject(item->url.toString());
  item->cachedIcon.reset();
  item->isIconLoading = false;
  view_->currentView()->viewport()->update();
  if (openWhenDone) {
    // A file from a drive is opened as a document only: a script or program in it never runs.
    Workspace::openFetchedFile(std::get<Url>(result).toLocalFile(), window(), item->name);
    return;
  }
  if (!activeDownloads_.isEmpty()) return;
  // The message stands on its own for a while: no size sum may write over it.
  sizeCalculator_->cancel();
  statusLabel_->setText(QStringLiteral("All downloads completed successfully."));
  QPointer<DetailViewController> self(this);
  runOnMainAfter(kDownloadsDoneMessageMs, [self] {
    if (self && self->activeDownloads_.isEmpty()) self->updateSelectionStatus();
  });
}

void DetailViewController::updateDownloadStatus() {
  // Progress reports come in bursts: each refresh shows the state when it runs.
  QPointer<DetailViewController> self(this);
  runOnMain([self] {
    // With none left, the end of the last download has written the status line already.
    if (self && !self->activeDownloads_.isEmpty()) self->showDownloadStatus();
  });
}

void DetailViewController::showDownloadStatus() {
  if (activeDownloads_.isEmpty()) return updateSelectionStatus();
  if (activeDownloads_.size() == 1) {
    const DownloadTaskInfo& only = activeDownloads_.cbegin().value();
    statusLabel_->setText(
        QStringLiteral("Downloading %1... %2%").arg(only.name).arg(static_cast<int>(only.progress * 100)));
    return;
  }
  double sum = 0;
  for (const DownloadTaskInfo& entry : activeDownloads_) sum += entry.progress;
  statusLabel_->setText(QStringLiteral("Downloading %1 items... %2%")
                            .arg(activeDownloads_.size())
                            .arg(static_cast<int>(sum / activeDownloads_.size() * 100)));
}

}  // namespace korvale
