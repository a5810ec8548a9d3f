#include "files/seams/RemoteServices.h"

#include <atomic>

namespace korvale {

namespace {
std::atomic<RemoteServices*> g_installedRemote{nullptr};
}

RemoteServices* RemoteServices::installed() {
  return g_installedRemote.load();
}

void RemoteServices::install(RemoteServices* services) {
  g_installedRemote.store(services);
}

}  // namespace korvale
