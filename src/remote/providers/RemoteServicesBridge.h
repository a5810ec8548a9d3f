// The remote subsystem as the panes and the sidebar see it (RemoteServices): the saved connections
// of the RemoteConnectionManager and the shared providers of the RemoteProviderManager, whose
// factory this bridge installs.
#pragma once

#include <QHash>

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
  RemoteFileProviderPtr provider(const QUuid& connectionId) override;
  void connect(const QUuid& connectionId, ConnectCompletion completion) override;
  void disconnect(const QUuid& connectionId) override;
  QList<RemoteBookmarkInfo> bookmarks(const QUuid& connectionId) override;
  void addBookmark(const QUuid& connectionId, const QString& label, const QString& path) override;
  QString openTerminal(const QUuid& connectionId) override;

  // The command of the terminal setting (empty: look for one).
  void setTerminalCommand(const QString& command) { terminalCommand_ = command; }

 private:
  // Keeps a connection's state and tells the sidebar (RemoteConnectionStateDidChange) when it changed.
  void setState(const QUuid& connectionId, RemoteConnectionStatus status, const QString& reason = {});

  QHash<QUuid, std::pair<RemoteConnectionStatus, QString>> states_;  // main thread
  QString terminalCommand_;
};

}  // namespace korvale
