// The sheet in which the user walks down the folders of one signed-in cloud drive and picks the
// folder a sync endpoint names (by the drive's item id, "root" at the top).
#pragma once

#include <QUuid>
#include <functional>

#include "files/seams/CloudTypes.h"
#include "platform/Url.h"
#include "sync/FolderPickerSheet.h"

namespace korvale {

// One pending request of the panel for a cloud folder pick.
struct CloudPickerConfig {
  QUuid id;
  CloudProvider provider = CloudProvider::googleDrive;
  QString accountID;
  // The chosen folder's item id and its path text ("Photos › 2024", "Root").
  std::function<void(const QString& folderID, const QString& pathText)> onSelect;
};

class CloudFolderPickerSheet : public FolderPickerSheet {
  Q_OBJECT
 public:
  explicit CloudFolderPickerSheet(const CloudPickerConfig& config, QWidget* parent = nullptr);

  // The top folder's URL: the drive, the account, "root".
  Url rootURL() const;
  // The folder shown: the last one entered, or the top.
  Url currentURL() const;

 protected:
  void list(const Folder& folder, std::function<void(Listing)> done) override;
  void choose(const Folder& folder) override;

 private:
  CloudPickerConfig config_;
};

}  // namespace korvale
