// The broadcasts that subsystems send each other: one typed pair of helpers per broadcast, so that
// every sender and every listener reads the same. A listener's callback runs as long as its
// receiver lives (connected with the receiver as context); a broadcast sent on the main thread has
// reached every listener when the helper returns. Within a subsystem objects use their own signals;
// a broadcast is for news whose listeners the sender cannot know (any pane, the sidebar, the
// settings window).
#pragma once

#include <QObject>
#include <functional>

#include "files/seams/NotificationHub.h"
#include "platform/Url.h"

namespace korvale::Notifications {

namespace detail {
// A null receiver listens for the rest of the process.
template <class Signal, class Callback>
QMetaObject::Connection listen(Signal signal, QObject* receiver, Callback callback) {
  NotificationHub& hub = NotificationHub::shared();
  return QObject::connect(&hub, signal, receiver ? receiver : &hub, std::move(callback));
}
}  // namespace detail

// Ends every observation of `receiver`, for an owner whose destructor body runs before QObject's
// own clean-up would end them.
inline void stopObserving(QObject* receiver) {
  QObject::disconnect(&NotificationHub::shared(), nullptr, receiver, nullptr);
}

// The "show hidden files" setting changed: panes list their folders again.
inline void postToggleHiddenFiles() {
  Q_EMIT NotificationHub::shared().toggleHiddenFiles();
}
inline QMetaObject::Connection observeToggleHiddenFiles(QObject* receiver, std::function<void()> callback) {
  return detail::listen(&NotificationHub::toggleHiddenFiles, receiver, std::move(callback));
}

// Entries of a local folder were made, renamed or removed by Korvale.
inline void postFileSystemDidUpdate(const Url& folder) {
  Q_EMIT NotificationHub::shared().fileSystemDidUpdate(folder);
}
inline QMetaObject::Connection observeFileSystemDidUpdate(QObject* receiver,
                                                          std::function<void(const Url& folder)> callback) {
  return detail::listen(&NotificationHub::fileSystemDidUpdate, receiver, std::move(callback));
}

// The application's theme changed.
inline void postAppThemeDidChange() {
  Q_EMIT NotificationHub::shared().appThemeDidChange();
}
inline QMetaObject::Connection observeAppThemeDidChange(QObject* receiver, std::function<void()> callback) {
  return detail::listen(&NotificationHub::appThemeDidChange, receiver, std::move(callback));
}

// The transfer list changed (a task added, finished or removed).
inline void postTransferTasksChanged() {
  Q_EMIT NotificationHub::shared().transferTasksChanged();
}
inline QMetaObject::Connection observeTransferTasksChanged(QObject* receiver, std::function<void()> callback) {
  return detail::listen(&NotificationHub::transferTasksChanged, receiver, std::move(callback));
}

// The bytes or speed of a transfer changed.
inline void postTransferProgressUpdated() {
  Q_EMIT NotificationHub::shared().transferProgressUpdated();
}
inline QMetaObject::Connection observeTransferProgressUpdated(QObject* receiver, std::function<void()> callback) {
  return detail::listen(&NotificationHub::transferProgressUpdated, receiver, std::move(callback));
}

// An upload, a download or a cloud copy into a cloud folder finished: a pane that shows that folder
// lists it again.
inline void postCloudTransferDidComplete(const Url& destinationFolder) {
  Q_EMIT NotificationHub::shared().cloudTransferDidComplete(destinationFolder);
}
inline QMetaObject::Connection observeCloudTransferDidComplete(
    QObject* receiver, std::function<void(const Url& destinationFolder)> callback) {
  return detail::listen(&NotificationHub::cloudTransferDidComplete, receiver, std::move(callback));
}

// A queued download is in the download cache, with the cloud item's remote id.
inline void postCloudDownloadDidComplete(const QString& remoteID) {
  Q_EMIT NotificationHub::shared().cloudDownloadDidComplete(remoteID);
}
inline QMetaObject::Connection observeCloudDownloadDidComplete(QObject* receiver,
                                                               std::function<void(const QString& remoteID)> callback) {
  return detail::listen(&NotificationHub::cloudDownloadDidComplete, receiver, std::move(callback));
}

// The saved server connections changed.
inline void postRemoteConnectionsDidChange() {
  Q_EMIT NotificationHub::shared().remoteConnectionsDidChange();
}
inline QMetaObject::Connection observeRemoteConnectionsDidChange(QObject* receiver, std::function<void()> callback) {
  return detail::listen(&NotificationHub::remoteConnectionsDidChange, receiver, std::move(callback));
}

// The live state of a saved connection changed: its id and the new state. Sent on the main thread,
// once per change, after the remote subsystem's state of record holds the new state.
inline void postRemoteConnectionStateDidChange(const QUuid& connectionID, const ConnectionState& state) {
  Q_EMIT NotificationHub::shared().remoteConnectionStateDidChange(connectionID, state);
}
inline QMetaObject::Connection observeRemoteConnectionStateDidChange(
    QObject* receiver, std::function<void(const QUuid& connectionID, const ConnectionState& state)> callback) {
  return detail::listen(&NotificationHub::remoteConnectionStateDidChange, receiver, std::move(callback));
}

// A live edit's upload replaced or made a server file: a pane that shows the file's folder shows
// the entry as the server now lists it (its size and date). The entry's URL names the server as
// a pane's items do (login, host and port).
inline void postRemoteEntryDidChange(const FileItemPtr& entry) {
  Q_EMIT NotificationHub::shared().remoteEntryDidChange(entry);
}
inline QMetaObject::Connection observeRemoteEntryDidChange(QObject* receiver,
                                                           std::function<void(const FileItemPtr& entry)> callback) {
  return detail::listen(&NotificationHub::remoteEntryDidChange, receiver, std::move(callback));
}

// A cloud account was signed in or out.
inline void postCloudAccountsDidUpdate() {
  Q_EMIT NotificationHub::shared().cloudAccountsDidUpdate();
}
inline QMetaObject::Connection observeCloudAccountsDidUpdate(QObject* receiver, std::function<void()> callback) {
  return detail::listen(&NotificationHub::cloudAccountsDidUpdate, receiver, std::move(callback));
}

// A drive refused a request for now (too many requests, or busy); it is sent again after `seconds`.
inline void postCloudRequestWaiting(CloudProvider provider, int seconds) {
  Q_EMIT NotificationHub::shared().cloudRequestWaiting(provider, seconds);
}
inline QMetaObject::Connection observeCloudRequestWaiting(QObject* receiver,
                                                          std::function<void(CloudProvider, int seconds)> callback) {
  return detail::listen(&NotificationHub::cloudRequestWaiting, receiver, std::move(callback));
}

}  // namespace korvale::Notifications
