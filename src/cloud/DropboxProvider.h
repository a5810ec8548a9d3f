// The Dropbox v2 client: lists folders with their cursor pages, renames, deletes, copies and creates
// items of the one signed-in account, its requests sent through CloudRestCall. Item URLs carry
// Dropbox ids ("id:…"), and the items acted on are named by them; where a request needs a path (the
// target of a rename or copy, a new folder's parent) it is found in the path cache or looked up
// with get_metadata.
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
  // After a delete: the item and everything below it are gone, and a later write into one of them
  // must not land at the path it had (where another item may be now).
  void forgetPaths(const QString& itemID);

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
  void doParentFolder(const Url& folderURL, ItemCompletion completion) override;

 private:
  CloudRequest apiRequest(const QString& path, const QJsonObject& body, const QString& token) const;
  // Moves the item to `toPath` (never onto a taken one); `moved` ends the operation after a 200,
  // `failed` gets any other outcome.
  void move(const QString& itemID, const QString& toPath, const QString& token, ItemCompletion failed,
            std::function<void(const ItemCompletion&)> moved);
  // The path of an id from the cache, else from the service.
  void pathOf(const QString& itemID, const QString& token, std::function<void(std::optional<QString>)> completion);
  void storePath(const QString& itemID, const QString& pathLower);
  // After a rename: the item and everything below it move to the new path.
  void movePaths(const QString& oldPath, const QString& newPath);
  // The item a copy or a new folder's metadata describes, its path learnt.
  FileItemPtr learnNewItem(const QJsonObject& metadata, bool isDirectory, const QString& kind,
                           std::optional<qint64> size);

  const QString apiBase_;
  std::mutex pathCacheLock_;
  QHash<QString, QString> pathCache_;
};

}  // namespace korvale
