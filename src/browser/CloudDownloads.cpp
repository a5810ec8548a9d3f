#include "browser/CloudDownloads.h"

#include <QPointer>
#include <QWidget>

#include "files/model/IconCache.h"
#include "files/seams/CloudTypes.h"
#include "platform/Dispatch.h"
#include "platform/widgets/Workspace.h"

namespace korvale {

CloudDownloads::CloudDownloads(QWidget* pane) : QObject(pane), pane_(pane) {}

void CloudDownloads::download(const FileItemList& items) {
  CloudServices* cloud = CloudServices::installed();
  if (!cloud) return;
  for (const FileItemPtr& item : items)
    if (isCloudLocation(item->url) && !cloud->cachedFileURL(*item)) start(item, false);
}

void CloudDownloads::downloadAndOpen(const FileItemPtr& item) {
  start(item, true);
}

void CloudDownloads::start(const FileItemPtr& item, bool openWhenDone) {
  CloudServices* cloud = CloudServices::installed();
  // A download of this record is running already: it goes on with its own plan.
  if (!cloud || running_.contains(item->id)) return;
  running_.insert(item->id);
  Q_EMIT started(item->id, item->name);
  QPointer<CloudDownloads> self(this);
  const QUuid id = item->id;
  cloud->download(
      item,
      [self, id](double fraction) {
        runOnMain([self, id, fraction] {
          if (self) Q_EMIT self->progressed(id, fraction);
        });
      },
      [self, item, openWhenDone](CloudServices::DownloadResult result) {
        runOnMain([self, item, openWhenDone, result = std::move(result)] {
          if (self) self->finished(result, item, openWhenDone);
        });
      });
}

void CloudDownloads::finished(const CloudServices::DownloadResult& result, const FileItemPtr& item, bool openWhenDone) {
  running_.remove(item->id);
  Q_EMIT ended(item->id);
  if (const Error* error = std::get_if<Error>(&result)) {
    Q_EMIT failed(QStringLiteral("Download failed for %1: %2").arg(item->name, error->message));
    return;
  }
  // The icon is made again from the downloaded copy.
  sharedIconCache().removeObject(item->url.toString());
  item->cachedIcon.reset();
  item->isIconLoading = false;
  Q_EMIT fetched(item);
  if (openWhenDone) {
    // A file from a drive is opened as a document only: a script or program in it never runs.
    Workspace::openFetchedFile(std::get<Url>(result).toLocalFile(), pane_->window(), item->name);
    return;
  }
  Q_EMIT completed();
}

}  // namespace korvale

#include "moc_CloudDownloads.cpp"
