#include "files/seams/CloudServices.h"

#include <atomic>

namespace korvale {

namespace {
std::atomic<CloudServices*> g_installedCloud{nullptr};
}

void CloudServices::uploadFile(const QString&, const Url&, const QString&, const std::optional<SeenItem>&,
                               std::function<void(double)>, std::function<void(UploadResult)> completion) {
  completion(Error::make(QStringLiteral("CloudServices"), -1, QStringLiteral("Cloud uploads are not available.")));
}

void CloudServices::deleteSeenItem(const SeenItem&, std::function<void(std::optional<Error>)> completion) {
  completion(Error::make(QStringLiteral("CloudServices"), -1, QStringLiteral("Cloud drives are not available.")));
}

void CloudServices::downloadFile(const Url&, const QString&, std::function<void(double)>,
                                 std::function<void(std::optional<Error>)> completion) {
  completion(Error::make(QStringLiteral("CloudServices"), -1, QStringLiteral("Cloud downloads are not available.")));
}

CloudServices* CloudServices::installed() {
  return g_installedCloud.load();
}

void CloudServices::signIn(CloudProvider, SignInCompletion completion, SignInWaitingHandler) {
  if (completion) completion(false, QStringLiteral("Cloud drives are not available in this copy of Korvale."));
}

std::optional<Error> CloudServices::signOut(CloudProvider) {
  return std::nullopt;
}

bool CloudServices::isDriveDocument(const Url&) {
  return false;
}

bool CloudServices::isInAnotherPersonsDrive(const Url&) {
  return false;
}

void CloudServices::isAnotherPersonsFolder(const Url& folderURL, std::function<void(OwnerResult)> completion) {
  completion(isInAnotherPersonsDrive(folderURL));
}

bool CloudServices::isSignedOut(CloudProvider) {
  return false;
}

QString CloudServices::redirectToRegister(CloudProvider) {
  return {};
}

void CloudServices::install(CloudServices* services) {
  g_installedCloud.store(services);
}

}  // namespace korvale
