#include "files/seams/CloudServices.h"

#include <atomic>

namespace korvale {

namespace {
std::atomic<CloudServices*> g_installedCloud{nullptr};
}

CloudServices* CloudServices::installed() {
  return g_installedCloud.load();
}

void CloudServices::signIn(CloudProvider, SignInCompletion completion) {
  if (completion) completion(false, QStringLiteral("Cloud drives are not available in this copy of Korvale."));
}

std::optional<Error> CloudServices::signOut(CloudProvider) {
  return std::nullopt;
}

void CloudServices::install(CloudServices* services) {
  g_installedCloud.store(services);
}

}  // namespace korvale
