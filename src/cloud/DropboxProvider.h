// The Dropbox v2 client: lists folders with their cursor pages, renames, deletes, copies and creates
// items of the one signed-in account. Item URLs carry Dropbox ids ("id:…"); rename, copy and create
// folder need lower-case paths, found in the path cache or looked up with get_metadata.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <memory>
#include <mutex>
#include <vector>

#include "cloud/CloudHttp.h"
#include "files/seams/StorageProvider.h"

namespace korvale {

class DropboxProvider : public StorageProvider, public std::enable_shared_from_this<DropboxProvider> {
 public:
  static constexpr auto kErrorDomain = "Dropbox";

  // apiBase: e.g. "https://api.dropboxapi.com".
  explicit DropboxProvider(QString apiBase);
  static std::shared_ptr<DropboxProvider> makeDefault();

  void listFolder(const Url& folderURL, ListCompletion completion) override {
    listFolder(folderURL, false, std::move(completion));
  }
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

  void listFolder(const Url& folderURL, bool isRetry, ListCompletion completion);
  void rename(const FileItemPtr& item, const QString& newName, bool isRetry, ItemCompletion completion);
  void deleteItem(const FileItemPtr& item, bool isRetry, Completion completion);
  void copy(const FileItemPtr& item, const Url& destinationFolderURL, bool isRetry, ItemCompletion completion);
  void createFolder(const QString& name, const Url& parentURL, bool isRetry, ItemCompletion completion);
  // The item's "path_lower", looked up and cached; nothing when the service does not say.
  void resolvePath(const QString& itemID, const QString& token, std::function<void(std::optional<QString>)> completion);

  std::optional<QString> cachedPath(const QString& itemID);

  static FileItemPtr toFileItem(const QJsonObject& entry, const QString& accountID);
  // The value of a "Dropbox-API-Arg" header: compact JSON with every non-ASCII character written as
  // \uXXXX, since HTTP header values carry ASCII only.
  static QByteArray apiArgHeader(const QJsonObject& argument);

 private:
  struct ListingState {
    QString path;  // the request path of the current page
    QByteArray body;
    std::vector<QJsonObject> entries;
    bool isRetry = false;
    QString token;
    ListCompletion completion;
  };
  void fetchPage(std::shared_ptr<ListingState> state);
  void handlePage(std::shared_ptr<ListingState> state, const CloudResponse& response);
  CloudRequest apiRequest(const QString& path, const QJsonObject& body, const QString& token) const;
  void sendOperation(CloudRequest request, bool isRetry, std::function<void()> rerun, std::function<void(Error)> fail,
                     std::function<void(const CloudResponse&)> answer);
  // The path of an id from the cache, else from the service.
  void pathOf(const QString& itemID, const QString& token, std::function<void(std::optional<QString>)> completion);
  void storePath(const QString& itemID, const QString& pathLower);
  // After a rename: the item and everything below it move to the new path.
  void movePaths(const QString& oldPath, const QString& newPath);
  // After a delete: the item and everything below it are gone.
  void forgetPaths(const QString& itemID);

  const QString apiBase_;
  std::mutex pathCacheLock_;
  QHash<QString, QString> pathCache_;
};

}  // namespace korvale
