// The Dropbox v2 client: lists folders with their cursor pages, renames, deletes, copies and creates
// items of the one signed-in account, its requests sent through CloudRestCall. Item URLs carry
// Dropbox ids ("id:…"); rename, copy and create folder need lower-case paths, found in the path
// cache or looked up with get_metadata.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <memory>
#include <mutex>

#include "cloud/CloudHttp.h"
#include "files/seams/CloudTypes.h"
#include "files/seams/StorageProvider.h"

namespace korvale {

class DropboxProvider : public StorageProvider, public std::enable_shared_from_this<DropboxProvider> {
 public:
  static constexpr CloudProvider kProvider = CloudProvider::dropbox;
  static constexpr auto kErrorDomain = "Dropbox";

  // apiBase: e.g. "https://api.dropboxapi.com".
  explicit DropboxProvider(QString apiBase);
  static std::shared_ptr<DropboxProvider> makeDefault();

  // The item's "path_lower", looked up and cached; nothing when the service does not say.
  void resolvePath(const QString& itemID, const QString& token, std::function<void(std::optional<QString>)> completion);

  std::optional<QString> cachedPath(const QString& itemID);

  static FileItemPtr toFileItem(const QJsonObject& entry, const QString& accountID);
  // The value of a "Dropbox-API-Arg" header: compact JSON with every non-ASCII character written as
  // \uXXXX, since HTTP header values carry ASCII only.
  static QByteArray apiArgHeader(const QJsonObject& argument);

 protected:
  void doListFolder(const Url& folderURL, ListCompletion completion) override;
  void doRename(const FileItemPtr& item, const QString& newName, ItemCompletion completion) override;
  void doDeleteItem(const FileItemPtr& item, Completion completion) override;
  void doCreateFolder(const QString& name, const Url& parentURL, ItemCompletion completion) override;
  void doCopy(const FileItemPtr& item, const Url& destinationFolderURL, ItemCompletion completion) override;

 private:
  CloudRequest apiRequest(const QString& path, const QJsonObject& body, const QString& token) const;
  // The path of an id from the cache, else from the service.
  void pathOf(const QString& itemID, const QString& token, std::function<void(std::optional<QString>)> completion);
  void storePath(const QString& itemID, const QString& pathLower);
  // After a rename: the item and everything below it move to the new path.
  void movePaths(const QString& oldPath, const QString& newPath);
  // The item a copy or a new folder's metadata describes, its path learnt.
  FileItemPtr learnNewItem(const QJsonObject& metadata, bool isDirectory, const QString& kind,
                           std::optional<qint64> size);
  // After a delete: the item and everything below it are gone.
  void forgetPaths(const QString& itemID);

  const QString apiBase_;
  std::mutex pathCacheLock_;
  QHash<QString, QString> pathCache_;
};

}  // namespace korvale
