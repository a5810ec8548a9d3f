#include "files/seams/CloudServices.h"

#include <atomic>

namespace korvale {

namespace {
std::atomic<CloudServices*> g_installedCloud{nullptr};
}

CloudServices* CloudServices::installed() {
  return g_installedCloud.load();
}

void CloudServices::install(CloudServices* services) {
  g_installedCloud.store(services);
}

}  // namespace korvale
