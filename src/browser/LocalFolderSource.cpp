#include "browser/LocalFolderSource.h"

#include <pthread.h>

#include <QFile>
#include <QPointer>
#include <memory>
#include <thread>

#include "files/model/TrashedItem.h"
#include "platform/Dispatch.h"
#include "platform/Trash.h"

namespace korvale {

LocalFolderSource::LocalFolderSource(QObject* parent) : FolderSource(parent) {
  connect(&monitor_, &DirectoryMonitor::directoryChanged, this, &LocalFolderSource::changed);
}

void LocalFolderSource::list(Request request) {
  const quint64 generation = ++generation_;
  QPointer<LocalFolderSource> self(this);
  if (request.head) {
    request.head->deliver = [self, generation](FileItemList first, size_t total) {
      runOnMain([self, generation, first = std::move(first), total]() mutable {
        if (self && self->generation_ == generation) Q_EMIT self->firstRowsListed(std::move(first), total);
      });
    };
  }
  const Url folder = request.folder;
  // A folder whose reading failed is told as failed: its empty answer that follows is no listing.
  auto failedAlready = std::make_shared<bool>(false);
  auto failure = [self, generation, folder, failedAlready](const Error& error) {
    *failedAlready = true;
    if (self && self->generation_ == generation) Q_EMIT self->failed(folder, error.message);
  };
  FolderListing::ListCallback success = [self, generation, folder, trash = request.trash,
                                         failedAlready](FileItemList items) {
    if (*failedAlready || !self || self->generation_ != generation) return;
    if (!trash) return self->deliver(folder, std::move(items));
    // The Trash's entries carry where they came from and when they left: their records are
    // read off the main thread.
    runInBackground("read trash", [self, generation, folder, items = std::move(items)] {
      FileItemList trashed = TrashedItem::fromListing(items);
      runOnMain([self, generation, folder, trashed = std::move(trashed)]() mutable {
        if (self && self->generation_ == generation) self->deliver(folder, std::move(trashed));
      });
    });
  };
  auto listing = [folder, showHidden = request.showHiddenFiles, failure = std::move(failure),
                  success = std::move(success),
                  head = std::move(request.head)](std::optional<FolderListing::WatchMeeting> watch) mutable {
    FolderListing::loadChildren(folder, showHidden, std::move(failure), std::move(success), std::move(head),
                                std::move(watch));
  };
  if (request.watched) return listing(std::nullopt);
  // The folder is read while its watch is being added, on a thread of the listing's own: a pool
  // worker waiting for another one could wait long when the pool is busy.
  auto adding = std::make_shared<std::jthread>();
  auto startAdding = [adding, add = monitor_.watchAdder(folder, {})] {
    if (!add) return;
    *adding = std::jthread([add] {
      pthread_setname_np(pthread_self(), "watch folder");
      add();
    });
  };
  auto awaitAdding = [adding] {
    if (adding->joinable()) adding->join();
  };
  listing(FolderListing::WatchMeeting{std::move(startAdding), std::move(awaitAdding)});
}

void LocalFolderSource::forget() {
  ++generation_;
}

FileItemPtr LocalFolderSource::recordOf(const Url& place) const {
  const bool trash = Trash::isTrashFilesFolder(QFile::encodeName(place.path()));
  if (FileItemPtr item =
          FileItem::fromLocalURL(place, true, trash ? std::optional(QStringLiteral("Trash")) : std::nullopt))
    return item;
  return FileItem::make(place, place.lastPathComponent(), true, std::nullopt, QStringLiteral("Folder"), std::nullopt,
                        std::nullopt, std::nullopt);
}

void LocalFolderSource::watch(const Url& folder) {
  monitor_.startMonitoring(folder);
}

void LocalFolderSource::stopWatching() {
  monitor_.stopMonitoring();
}

}  // namespace korvale

#include "moc_LocalFolderSource.cpp"
