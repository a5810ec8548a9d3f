// The OneDrive client over Microsoft Graph ("/v1.0/me/drive"): lists folders by following
// "@odata.nextLink", and copies, renames, deletes and creates items of the one signed-in account. A
// copy the service runs in the background is followed through its status monitor.
#pragma once

#include <QJsonObject>
#include <memory>
#include <vector>

#include "cloud/CloudHttp.h"
#include "files/seams/StorageProvider.h"

namespace korvale {

class OneDriveProvider : public StorageProvider, public std::enable_shared_from_this<OneDriveProvider> {
 public:
  static constexpr auto kErrorDomain = "OneDrive";
  static constexpr int kMonitorAttempts = 10;

  // graphBase: e.g. "https://graph.microsoft.com".
  explicit OneDriveProvider(QString graphBase);
  static std::shared_ptr<OneDriveProvider> makeDefault();

  void listFolder(const Url& folderURL, ListCompletion completion) override;
  void rename(const FileItemPtr& item, const QString& newName, ItemCompletion completion) override {
    rename(item, newName, false, std::move(completion));
  }
  void deleteItem(const FileItemPtr& item, Completion completion) override {
    deleteItem(item, false, std::move(completion));
  }
  void createFolder(const QString& name, const Url& parentURL, ItemCompletion completion) override {
    createFolder(name, parentURL, false, std::move(completion));
  }
  void copy(const FileItemPtr& item, const Url& destinationFolderURL, ItemCompletion completion) override {
    copy(item, destinationFolderURL, false, std::move(completion));
  }

  void copy(const FileItemPtr& item, const Url& destinationFolderURL, bool isRetry, ItemCompletion completion);
  void rename(const FileItemPtr& item, const QString& newName, bool isRetry, ItemCompletion completion);
  void deleteItem(const FileItemPtr& item, bool isRetry, Completion completion);
  void createFolder(const QString& name, const Url& parentURL, bool isRetry, ItemCompletion completion);

  // Tests shorten the pause between two polls of a copy monitor (2 s).
  void setMonitorIntervalForTesting(int milliseconds) { monitorIntervalMs_ = milliseconds; }

  static FileItemPtr toFileItem(const QJsonObject& record, const QString& accountID);

 private:
  struct ListingState {
    QString pageAddress;
    std::vector<QJsonObject> records;
    bool isRetry = false;
    QString token;
    ListCompletion completion;
  };
  void fetchPage(std::shared_ptr<ListingState> state);
  void handlePage(std::shared_ptr<ListingState> state, const CloudResponse& response);
  void pollCopyMonitor(const QUrl& monitor, FileItemPtr source, int attemptsLeft,
                       std::shared_ptr<ItemCompletion> completion, bool first);
  void sendOperation(CloudRequest request, bool isRetry, std::function<void()> rerun, std::function<void(Error)> fail,
                     std::function<void(const CloudResponse&)> answer);

  const QString graphBase_;
  int monitorIntervalMs_ = 2000;
};

}  // namespace korvale
