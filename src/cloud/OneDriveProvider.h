// The OneDrive client over Microsoft Graph ("/v1.0/me/drive"): lists folders by following
// "@odata.nextLink", and copies, renames, deletes and creates items of the one signed-in account. A
// copy the service runs in the background is followed through its status monitor. Requests go
// through CloudRestCall; this client knows only the service's addresses and records.
#pragma once

#include <QJsonObject>
#include <memory>

#include "cloud/CloudHttp.h"
#include "files/seams/CloudTypes.h"
#include "files/seams/StorageProvider.h"

namespace korvale {

class OneDriveProvider : public StorageProvider, public std::enable_shared_from_this<OneDriveProvider> {
 public:
  static constexpr CloudProvider kProvider = CloudProvider::oneDrive;
  static constexpr auto kErrorDomain = "OneDrive";
  static constexpr int kMonitorAttempts = 10;

  // graphBase: e.g. "https://graph.microsoft.com".
  explicit OneDriveProvider(QString graphBase);
  static std::shared_ptr<OneDriveProvider> makeDefault();

  // Tests shorten the pause between two polls of a copy monitor (2 s).
  void setMonitorIntervalForTesting(int milliseconds) { monitorIntervalMs_ = milliseconds; }

  static FileItemPtr toFileItem(const QJsonObject& record, const QString& accountID);

 protected:
  void doListFolder(const Url& folderURL, ListCompletion completion) override;
  void doRename(const FileItemPtr& item, const QString& newName, ItemCompletion completion) override;
  void doDeleteItem(const FileItemPtr& item, Completion completion) override;
  void doCreateFolder(const QString& name, const Url& parentURL, ItemCompletion completion) override;
  void doCopy(const FileItemPtr& item, const Url& destinationFolderURL, ItemCompletion completion) override;

 private:
  // A page address as a request, when it leads to the service it came from: it carries the token.
  std::optional<CloudRequest> pageRequest(const QString& address) const;
  void pollCopyMonitor(const QUrl& monitor, FileItemPtr source, int attemptsLeft,
                       std::shared_ptr<ItemCompletion> completion, bool first);

  const QString graphBase_;
  int monitorIntervalMs_ = 2000;
};

}  // namespace korvale
