#include "files/seams/TransferQueueService.h"

#include <atomic>

namespace korvale {

namespace {
std::atomic<TransferQueueService*> g_installedQueue{nullptr};
}

std::vector<TransferQueueService::QueuedUpload> TransferQueueService::queuedUploadsInto(const Url&) const {
  return {};
}

TransferQueueService* TransferQueueService::installed() {
  return g_installedQueue.load();
}

void TransferQueueService::install(TransferQueueService* service) {
  g_installedQueue.store(service);
}

}  // namespace korvale
