// What the copy and move engine asks of the transfer queue. transfers/TransferManager implements it
// and installs itself; the file model never includes the queue itself.
#pragma once

#include <QString>
#include <optional>

#include "files/seams/CloudTypes.h"
#include "files/seams/TransferTypes.h"
#include "platform/Url.h"

namespace korvale {

class TransferQueueService {
 public:
  virtual ~TransferQueueService() = default;

  // Both run on the main thread and answer whether the queue took the task (it refuses new tasks
  // while it holds its maximum).
  virtual bool enqueue(const Url& localURL, TransferType type, const std::optional<Url>& destinationFolderURL,
                       const QString& remoteID, CloudProvider provider, const QString& accountID, qint64 totalSize) = 0;
  virtual bool enqueueCrossCloudCopy(const QString& fileName, const QString& sourceRemoteID,
                                     CloudProvider sourceProvider, const QString& sourceAccountID,
                                     const Url& destinationFolderURL, const QString& destinationRemoteID,
                                     CloudProvider destinationProvider, const QString& destinationAccountID) = 0;

  static TransferQueueService* installed();
  static void install(TransferQueueService* service);
};

}  // namespace korvale
