// The broadcasts between subsystems: one typed signal each, on one process-wide object. A broadcast
// is for news whose listeners the sender cannot know (any pane, the sidebar, the settings window);
// inside one subsystem objects connect each other's signals directly. Senders and listeners use the
// helpers of NotificationNames.h rather than this object, so that each broadcast reads the same at
// every call site. Each signal's comment gives the broadcast's name, the one word to search for when
// following a broadcast from its senders to its listeners.
#pragma once

#include <QObject>
#include <QUuid>

#include "files/model/FileItem.h"
#include "files/seams/CloudTypes.h"
#include "files/seams/ConnectionState.h"
#include "platform/Url.h"

namespace korvale {

class NotificationHub : public QObject {
  Q_OBJECT
 public:
  // Lives as long as the process; main thread. A signal emitted on the main thread has reached
  // every listener when the emit returns.
  static NotificationHub& shared();

 Q_SIGNALS:
  // "ToggleHiddenFiles"
  void toggleHiddenFiles();
  // "FileSystemDidUpdate", with the folder whose entries changed
  void fileSystemDidUpdate(const korvale::Url& folder);
  // "com.korvale.AppThemeDidChange"
  void appThemeDidChange();
  // "TransferTasksChanged"
  void transferTasksChanged();
  // "TransferProgressUpdated"
  void transferProgressUpdated();
  // "CloudTransferDidComplete", with the destination folder of the finished transfer
  void cloudTransferDidComplete(const korvale::Url& destinationFolder);
  // "CloudDownloadDidComplete", with the downloaded item's remote id
  void cloudDownloadDidComplete(const QString& remoteID);
  // "RemoteConnectionsDidChange"
  void remoteConnectionsDidChange();
  // "RemoteConnectionStateDidChange", with the connection's id and its new state
  void remoteConnectionStateDidChange(const QUuid& connectionID, const korvale::ConnectionState& state);
  // "RemoteEntryDidChange", with a server file as its server lists it after Korvale wrote it
  void remoteEntryDidChange(const korvale::FileItemPtr& entry);
  // "CloudAccountsDidUpdate"
  void cloudAccountsDidUpdate();
  // A drive asked Korvale to slow down: its request is sent again after that many seconds
  void cloudRequestWaiting(korvale::CloudProvider provider, int seconds);

 private:
  NotificationHub() = default;
};

}  // namespace korvale
