// The cloud services as the file model sees them: the clients of the StorageRouter, the accounts of
// the KeychainManager and the download cache of the CloudTempFileManager.
#pragma once

#include "files/seams/CloudServices.h"

namespace korvale {

class CloudServicesBridge : public CloudServices {
 public:
  StorageProvider* provider(CloudProvider provider) override;
  std::optional<Url> cachedFileURL(const FileItem& item) override;
  QString accountID(CloudProvider provider) override;
  bool hasAccessToken(CloudProvider provider) override;
  bool isDriveDocument(const Url& itemURL) override;
  bool isInAnotherPersonsDrive(const Url& itemURL) override;
  void isAnotherPersonsFolder(const Url& folderURL, std::function<void(OwnerResult)> completion) override;
  void download(const FileItemPtr& item, std::function<void(double)> progress,
                std::function<void(DownloadResult)> completion) override;
  void prefetch(const FileItemPtr& item) override;
  void signIn(CloudProvider provider, SignInCompletion completion, SignInWaitingHandler waiting = {}) override;
  void cancelSignIn() override;
  std::optional<Error> signOut(CloudProvider provider) override;
  QString redirectToRegister(CloudProvider provider) override;
  bool isSignedOut(CloudProvider provider) override;
  void uploadFile(const QString& localPath, const Url& folderURL, const QString& name,
                  const std::optional<SeenItem>& replacing, std::function<void(double)> progress,
                  std::function<void(UploadResult)> completion) override;
  void deleteSeenItem(const SeenItem& item, std::function<void(std::optional<Error>)> completion) override;
  void downloadFile(const Url& itemURL, const QString& localPath, std::function<void(double)> progress,
                    std::function<void(std::optional<Error>)> completion) override;
};

}  // namespace korvale
