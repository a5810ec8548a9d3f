// The remote subsystem as the panes and the sidebar see it (RemoteServices): the saved connections
// of the RemoteConnectionManager, the shared providers of the RemoteProviderManager, whose factory
// this bridge installs, and the shares and live states of the RemoteMountManager.
#pragma once

#include "files/seams/RemoteServices.h"

namespace korvale {

class RemoteServicesBridge : public RemoteServices {
 public:
  // Installs the provider factory and these services. Main thread, at start-up.
  static void installAsRemoteServices();
  // Korvale's own known-hosts file, beside its other data.
  static QString knownHostsPath();

  RemoteServicesBridge();

  QList<RemoteServerInfo> connections() override;
  QList<RemoteServerInfo> sessionConnections() override;
  std::optional<RemoteServerInfo> connection(const QUuid& connectionId) override;
  RemoteFileProviderPtr provider(const QUuid& connectionId) override;
  void connect(const QUuid& connectionId, ConnectCompletion completion) override;
  void disconnect(const QUuid& connectionId) override;
  QList<RemoteBookmarkInfo> bookmarks(const QUuid& connectionId) override;
  void addBookmark(const QUuid& connectionId, const QString& label, const QString& path) override;
  QString openTerminal(const QUuid& connectionId, const QString& folder) override;
  ConnectionState state(const QUuid& connectionId) override;
  void mount(const QUuid& connectionId) override;
  void unmount(const QUuid& connectionId, UnmountCompletion completion = {}) override;
  QString mountedFolder(const QUuid& connectionId) override;
  std::optional<MountedShareInfo> shareHolding(const QString& localPath) override;
  void serverUnreachable(const QUuid& connectionId, const QString& reason) override;
  void shareReachable(const QUuid& connectionId) override;
  void enqueueTransfer(RemoteTransferEntry entry) override;
  void startLiveEditing(const QUuid& connectionId, const QString& remotePath, const RemoteFileProviderPtr& provider,
                        StatusCallback onStatus, QWidget* window) override;
  bool isLiveEditing(const QUuid& connectionId, const QString& remotePath) override;
  void showPermissionsSheet(QWidget* parent, const QString& itemName, const std::optional<QString>& permissions,
                            std::function<void(const QString& mode)> onApply) override;
  void showDirectorySync(const QUuid& connectionId, const QString& remoteFolder, const QString& localFolder) override;
};

}  // namespace korvale
