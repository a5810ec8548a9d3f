// The Google Drive v3 client: lists folders page by page and copies, renames, deletes and creates
// items of the one signed-in account. A request refused with HTTP 401 asks the refresh gate once
// and is sent again with the new token.
#pragma once

#include <QJsonObject>
#include <memory>
#include <vector>

#include "cloud/CloudHttp.h"
#include "files/seams/StorageProvider.h"

namespace korvale {

class GoogleDriveProvider : public StorageProvider, public std::enable_shared_from_this<GoogleDriveProvider> {
 public:
  static constexpr auto kErrorDomain = "GoogleDrive";
  static constexpr auto kFolderMimeType = "application/vnd.google-apps.folder";

  // baseURL: the files collection, e.g. "https://www.googleapis.com/drive/v3/files".
  explicit GoogleDriveProvider(QString baseURL);
  static std::shared_ptr<GoogleDriveProvider> makeDefault();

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

  // One Drive file record as a listed item; nullptr when it has no id.
  static FileItemPtr toFileItem(const QJsonObject& record, const QString& accountID);

 private:
  struct ListingState {
    QString folderID;
    std::optional<QString> pageToken;
    std::vector<QJsonObject> records;
    bool isRetry = false;
    QString token;
    ListCompletion completion;
  };
  void fetchPage(std::shared_ptr<ListingState> state);
  void handlePage(std::shared_ptr<ListingState> state, const CloudResponse& response);
  void finishListing(ListingState& state);

  // Sends an item operation; `answer` gets every response but a first 401, which refreshes and re-runs.
  void sendOperation(CloudRequest request, bool isRetry, std::function<void()> rerun, std::function<void(Error)> fail,
                     std::function<void(const CloudResponse&)> answer);

  const QString baseURL_;
};

}  // namespace korvale
