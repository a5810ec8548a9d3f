#include "files/seams/TransferQueueService.h"

#include <atomic>

namespace korvale {

namespace {
std::atomic<TransferQueueService*> g_installed{nullptr};
}

TransferQueueService* TransferQueueService::installed() {
  return g_installed.load();
}

void TransferQueueService::install(TransferQueueService* service) {
  g_installed.store(service);
}

}  // namespace korvale
