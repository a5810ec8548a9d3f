// What the copy and move engine asks of the transfer queue. transfers/TransferManager implements it
// and installs itself; the file model never includes the queue itself.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "files/model/FileItem.h"
#include "files/seams/CloudTypes.h"
#include "files/seams/TransferTypes.h"
#include "platform/Url.h"

namespace korvale {

class TransferQueueService {
 public:
  virtual ~TransferQueueService() = default;

  // Where an upload lands in its folder: under `fileName` (empty: the local file's own name) and,
  // with `replacingRemoteID`, over that file of the folder, whose old content the drive keeps
  // until the new content has arrived whole (the user's Replace).
  struct UploadPlacement {
    QString fileName;
    QString replacingRemoteID;
  };

  // Both run on the main thread and answer whether the queue took the task (it refuses new tasks
  // while it holds its maximum).
  virtual bool enqueue(const Url& localURL, TransferType type, const std::optional<Url>& destinationFolderURL,
                       const QString& remoteID, CloudProvider provider, const QString& accountID, qint64 totalSize,
                       const UploadPlacement& placement = {}) = 0;
  // totalSize: the source's size when the caller knows it, else 0 (the download then tells it).
  // placement: as an upload's, its fileName in place of crossCloudCopyName's.
  virtual bool enqueueCrossCloudCopy(const QString& fileName, const QString& sourceRemoteID,
                                     CloudProvider sourceProvider, const QString& sourceAccountID,
                                     const Url& destinationFolderURL, const QString& destinationRemoteID,
                                     CloudProvider destinationProvider, const QString& destinationAccountID,
                                     qint64 totalSize, const UploadPlacement& placement = {}) = 0;
  // The name a copy of the cloud file goes by in another drive (a Google Workspace file's export
  // bears its format's extension). Any thread.
  virtual QString crossCloudCopyName(const QString& fileName, const QString& sourceRemoteID,
                                     CloudProvider sourceProvider) const = 0;

  // The uploads and cross-drive copies into that cloud folder that the queue holds unfinished
  // (waiting, running or paused): each name is one the folder is about to hold, and a second upload
  // of it must be asked about as a listed file's is. Any thread (the main thread answers).
  struct QueuedUpload {
    QString fileName;
    qint64 totalSize = 0;
  };
  virtual std::vector<QueuedUpload> queuedUploadsInto(const Url& folderURL) const;

  // Saves a cloud file into a folder of the disk as `localFile`: downloaded by the queue, then put
  // there whole, with the mode of any new file of the user, under the first free name beside that
  // one unless `replaceExisting`. Main thread; answers whether the queue took it.
  virtual bool enqueueDownload(const FileItem& item, const Url& localFile, bool replaceExisting) = 0;

  // The transfer that concerns a shown item, for its overlay: the first queued task that downloads
  // into it (a local item), fetches or sends it (a cloud item by its id), or uploads a file of its
  // name into its folder. Main thread.
  struct TaskState {
    TransferStatus status = TransferStatus::pending;
    double progress = 0;  // 0 to 1; 0 while the size is unknown
    TransferType type = TransferType::upload;
  };
  virtual std::optional<TaskState> transferState(const FileItem& item) const = 0;

  static TransferQueueService* installed();
  static void install(TransferQueueService* service);
};

}  // namespace korvale
