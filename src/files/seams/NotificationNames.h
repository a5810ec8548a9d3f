// Names of the notifications that subsystems post to each other.
#pragma once

#include <QString>

namespace korvale::NotificationNames {

inline const QString toggleHiddenFiles = QStringLiteral("ToggleHiddenFiles");
inline const QString fileSystemDidUpdate = QStringLiteral("FileSystemDidUpdate");
inline const QString appThemeDidChange = QStringLiteral("com.korvale.AppThemeDidChange");
inline const QString transferTasksChanged = QStringLiteral("TransferTasksChanged");
inline const QString transferProgressUpdated = QStringLiteral("TransferProgressUpdated");
inline const QString remoteConnectionsDidChange = QStringLiteral("RemoteConnectionsDidChange");
inline const QString remoteConnectionStateDidChange = QStringLiteral("RemoteConnectionStateDidChange");

}  // namespace korvale::NotificationNames
