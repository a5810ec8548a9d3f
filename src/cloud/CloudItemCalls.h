// The item operations that the Google Drive and OneDrive clients send alike: both services rename
// an item with a PATCH of its name, delete it with a DELETE, and answer a new folder with its id and
// name. Each client finds the account's token and the item's id and builds the address; what is sent
// and how the answer is read is here, once. Requests go through CloudRestCall.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <functional>

#include "files/seams/CloudTypes.h"
#include "files/seams/StorageProvider.h"

namespace korvale {

struct CloudItemCalls {
  // Renames the item at `url`: HTTP 200 ends it with the item under its new name, dated now.
  static void rename(CloudProvider provider, const QString& token, const QUrl& url, const FileItemPtr& item,
                     const QString& newName, StorageProvider::ItemCompletion completion);
  // Deletes the item at `url`: HTTP 204 ends it.
  static void remove(CloudProvider provider, const QString& token, const QUrl& url,
                     StorageProvider::Completion completion);
  // Makes a folder by sending `body` to `url`: an answer that names the new item ("id" and "name",
  // both texts) ends it with that folder, its id made the drive's item id by `itemID`.
  static void createFolder(CloudProvider provider, const QString& token, const QUrl& url, const QJsonObject& body,
                           std::function<QString(const QString&)> itemID, StorageProvider::ItemCompletion completion);
};

}  // namespace korvale
