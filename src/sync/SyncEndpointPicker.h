// One side of the folder-sync panel's endpoint row ("Left" or "Right"): a button showing the
// endpoint, whose menu offers a local folder (a folder chooser), the start folder or any folder of
// each saved server connection, and the top folder or any folder of each signed-in cloud drive.
// The menu is built when it opens: the drives' tokens are looked up then, once per drive, never
// while painting.
#pragma once

#include <QToolButton>
#include <optional>

#include "sync/CloudFolderPickerSheet.h"
#include "sync/ServerFolderPickerSheet.h"
#include "sync/SyncEndpoint.h"

namespace korvale {

class SyncEndpointPicker : public QToolButton {
  Q_OBJECT
 public:
  SyncEndpointPicker(const QString& label, QWidget* parent = nullptr);

  const QString& label() const { return label_; }
  const SyncEndpoint& endpoint() const { return endpoint_; }
  void setEndpoint(const SyncEndpoint& endpoint);
  // The endpoint as the button shows it: a local folder by its path ("~/Work/Projects"), so that
  // two folders of one name stay apart; a server folder with its connection's name ("R&D Web:
  // /srv/site", "R&D Web: ~" for the login's own folder); a drive's as SyncEndpoint::displayName.
  QString shownName() const;

  // Fills the menu as it is now (done each time it opens).
  void rebuildMenu();

  QSize sizeHint() const override;

 Q_SIGNALS:
  void endpointChosen(const korvale::SyncEndpoint& endpoint);
  // "Browse Folders…": the panel shows the cloud folder picker for this request.
  void cloudPickRequested(const korvale::CloudPickerConfig& config);
  // "Browse Folders…" of a server: the panel shows the server folder picker for this request.
  void serverPickRequested(const korvale::ServerPickerConfig& config);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The folder chooser; nothing when the user cancels.
  virtual std::optional<QString> chooseLocalFolder();

 private:
  QString label_;
  SyncEndpoint endpoint_;
};

}  // namespace korvale
