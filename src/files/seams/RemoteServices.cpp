#include "files/seams/RemoteServices.h"

#include <atomic>

namespace korvale {

namespace {
std::atomic<RemoteServices*> g_installed{nullptr};
}

RemoteServices* RemoteServices::installed() {
  return g_installed.load();
}

void RemoteServices::install(RemoteServices* services) {
  g_installed.store(services);
}

}  // namespace korvale
