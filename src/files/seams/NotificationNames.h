// The broadcasts that subsystems send each other through the notification centre: their names and
// one typed pair of helpers per broadcast, so that no sender builds a user-info map by hand and no
// observer reads one. Within a subsystem objects use signals; a broadcast is for news whose
// listeners the sender cannot know (any pane, the sidebar, the settings window).
#pragma once

#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <functional>

#include "files/seams/ConnectionState.h"
#include "platform/NotificationCenter.h"
#include "platform/Url.h"

namespace korvale::NotificationNames {

inline const QString toggleHiddenFiles = QStringLiteral("ToggleHiddenFiles");
inline const QString fileSystemDidUpdate = QStringLiteral("FileSystemDidUpdate");
inline const QString appThemeDidChange = QStringLiteral("com.korvale.AppThemeDidChange");
inline const QString transferTasksChanged = QStringLiteral("TransferTasksChanged");
inline const QString transferProgressUpdated = QStringLiteral("TransferProgressUpdated");
inline const QString remoteConnectionsDidChange = QStringLiteral("RemoteConnectionsDidChange");
inline const QString remoteConnectionStateDidChange = QStringLiteral("RemoteConnectionStateDidChange");
inline const QString cloudAccountsDidUpdate = QStringLiteral("CloudAccountsDidUpdate");

}  // namespace korvale::NotificationNames

namespace korvale::Notifications {

namespace detail {
inline NotificationCenter::Token observePlain(const QString& name, QObject* receiver, std::function<void()> callback) {
  return NotificationCenter::defaultCenter().observe(
      name, receiver, [callback = std::move(callback)](const Notification&) { callback(); });
}
}  // namespace detail

// The "show hidden files" setting changed: panes list their folders again.
inline void postToggleHiddenFiles() {
  NotificationCenter::defaultCenter().post(NotificationNames::toggleHiddenFiles);
}
inline NotificationCenter::Token observeToggleHiddenFiles(QObject* receiver, std::function<void()> callback) {
  return detail::observePlain(NotificationNames::toggleHiddenFiles, receiver, std::move(callback));
}

// Entries of a local folder were made, renamed or removed by Korvale.
inline void postFileSystemDidUpdate(const Url& folder) {
  NotificationCenter::defaultCenter().post(NotificationNames::fileSystemDidUpdate, nullptr,
                                           {{QStringLiteral("url"), folder.toString()}});
}
inline NotificationCenter::Token observeFileSystemDidUpdate(QObject* receiver,
                                                            std::function<void(const Url& folder)> callback) {
  return NotificationCenter::defaultCenter().observe(
      NotificationNames::fileSystemDidUpdate, receiver, [callback = std::move(callback)](const Notification& note) {
        callback(Url::parse(note.userInfo.value(QStringLiteral("url")).toString()));
      });
}

// The application's theme changed.
inline void postAppThemeDidChange() {
  NotificationCenter::defaultCenter().post(NotificationNames::appThemeDidChange);
}
inline NotificationCenter::Token observeAppThemeDidChange(QObject* receiver, std::function<void()> callback) {
  return detail::observePlain(NotificationNames::appThemeDidChange, receiver, std::move(callback));
}

// The transfer list changed (a task added, finished or removed).
inline void postTransferTasksChanged() {
  NotificationCenter::defaultCenter().post(NotificationNames::transferTasksChanged);
}
inline NotificationCenter::Token observeTransferTasksChanged(QObject* receiver, std::function<void()> callback) {
  return detail::observePlain(NotificationNames::transferTasksChanged, receiver, std::move(callback));
}

// The bytes or speed of a transfer changed.
inline void postTransferProgressUpdated() {
  NotificationCenter::defaultCenter().post(NotificationNames::transferProgressUpdated);
}
inline NotificationCenter::Token observeTransferProgressUpdated(QObject* receiver, std::function<void()> callback) {
  return detail::observePlain(NotificationNames::transferProgressUpdated, receiver, std::move(callback));
}

// The saved server connections changed.
inline void postRemoteConnectionsDidChange() {
  NotificationCenter::defaultCenter().post(NotificationNames::remoteConnectionsDidChange);
}
inline NotificationCenter::Token observeRemoteConnectionsDidChange(QObject* receiver, std::function<void()> callback) {
  return detail::observePlain(NotificationNames::remoteConnectionsDidChange, receiver, std::move(callback));
}

// The live state of a saved connection changed: its id and the new state. Posted on the main
// thread, once per change, after the remote subsystem's state of record holds the new state.
inline void postRemoteConnectionStateDidChange(const QUuid& connectionID, const ConnectionState& state) {
  NotificationCenter::defaultCenter().post(
      NotificationNames::remoteConnectionStateDidChange, nullptr,
      {{QStringLiteral("connectionID"), connectionID}, {QStringLiteral("state"), QVariant::fromValue(state)}});
}
inline NotificationCenter::Token observeRemoteConnectionStateDidChange(
    QObject* receiver, std::function<void(const QUuid& connectionID, const ConnectionState& state)> callback) {
  return NotificationCenter::defaultCenter().observe(
      NotificationNames::remoteConnectionStateDidChange, receiver,
      [callback = std::move(callback)](const Notification& note) {
        callback(note.userInfo.value(QStringLiteral("connectionID")).toUuid(),
                 note.userInfo.value(QStringLiteral("state")).value<ConnectionState>());
      });
}

// A cloud account was signed in or out.
inline void postCloudAccountsDidUpdate() {
  NotificationCenter::defaultCenter().post(NotificationNames::cloudAccountsDidUpdate);
}
inline NotificationCenter::Token observeCloudAccountsDidUpdate(QObject* receiver, std::function<void()> callback) {
  return detail::observePlain(NotificationNames::cloudAccountsDidUpdate, receiver, std::move(callback));
}

}  // namespace korvale::Notifications
