#include "files/seams/CloudServices.h"

#include <atomic>

namespace korvale {

namespace {
std::atomic<CloudServices*> g_installed{nullptr};
}

CloudServices* CloudServices::installed() {
  return g_installed.load();
}

void CloudServices::install(CloudServices* services) {
  g_installed.store(services);
}

}  // namespace korvale
