// The sheet in which the user walks the folders of a saved server connection and picks the folder
// a sync endpoint names, by its path on the server. It opens at the login's own folder, and goes
// up from there as far as the server's top. A connection that is not connected is connected first.
#pragma once

#include <QUuid>
#include <functional>

#include "files/seams/RemoteFileProvider.h"
#include "sync/FolderPickerSheet.h"

namespace korvale {

// One pending request of the panel for a server folder pick.
struct ServerPickerConfig {
  QUuid id;
  QUuid connectionID;
  QString serverName;  // as the menus show the connection
  std::function<void(const QString& path)> onSelect;
};

class ServerFolderPickerSheet : public FolderPickerSheet {
  Q_OBJECT
 public:
  explicit ServerFolderPickerSheet(const ServerPickerConfig& config, QWidget* parent = nullptr);

  // The server path of the folder shown.
  QString pathText() const override;

 protected:
  void list(const Folder& folder, std::function<void(Listing)> done) override;
  void choose(const Folder& folder) override;

 private:
  // Lists the folder shown on a connected provider; the first time, the walk is put at the
  // login's folder first.
  void listConnected(const RemoteFileProviderPtr& provider, std::function<void(Listing)> done);

  ServerPickerConfig config_;
  bool atLogin_ = false;
};

}  // namespace korvale
