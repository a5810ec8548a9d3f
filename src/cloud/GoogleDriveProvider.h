// The Google Drive v3 client: lists folders page by page and copies, renames, deletes and creates
// items of the one signed-in account. Requests go through CloudRestCall, which refreshes the token
// once when the service refuses one with HTTP 401; this client knows only the service's addresses
// and records.
#pragma once

#include <QJsonObject>
#include <memory>

#include "cloud/CloudHttp.h"
#include "files/seams/CloudTypes.h"
#include "files/seams/StorageProvider.h"

namespace korvale {

class GoogleDriveProvider : public StorageProvider, public std::enable_shared_from_this<GoogleDriveProvider> {
 public:
  static constexpr CloudProvider kProvider = CloudProvider::googleDrive;
  static constexpr auto kErrorDomain = "GoogleDrive";
  static constexpr auto kFolderMimeType = "application/vnd.google-apps.folder";

  // baseURL: the files collection, e.g. "https://www.googleapis.com/drive/v3/files".
  explicit GoogleDriveProvider(QString baseURL);
  static std::shared_ptr<GoogleDriveProvider> makeDefault();

  // One Drive file record as a listed item; nullptr when it has no id.
  static FileItemPtr toFileItem(const QJsonObject& record, const QString& accountID);

 protected:
  void doListFolder(const Url& folderURL, ListCompletion completion) override;
  void doRename(const FileItemPtr& item, const QString& newName, ItemCompletion completion) override;
  void doDeleteItem(const FileItemPtr& item, Completion completion) override;
  void doCreateFolder(const QString& name, const Url& parentURL, ItemCompletion completion) override;
  void doCopy(const FileItemPtr& item, const Url& destinationFolderURL, ItemCompletion completion) override;

 private:
  // The listing request of one page of the folder (the first without a page token).
  std::optional<CloudRequest> pageRequest(const QString& folderID, const std::optional<QString>& pageToken) const;

  const QString baseURL_;
};

}  // namespace korvale
