// One side of a sync profile: a local folder, a folder on a saved server connection, or a folder of
// a cloud drive account (named by the drive's item id, "root" for the top folder; never a path).
#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

#include "files/seams/CloudTypes.h"

namespace korvale {

struct SyncEndpoint {
  enum class Kind { local, remote, cloud };

  Kind kind = Kind::local;
  // local: the folder's absolute path; remote: the folder's path on the server; cloud: the folder's
  // item id ("root" for the top folder), the `remotePath` of the stored form.
  QString path;
  QUuid connectionID;                                   // remote only
  CloudProvider provider = CloudProvider::googleDrive;  // cloud only
  QString accountID;                                    // cloud only

  static SyncEndpoint local(const QString& path);
  static SyncEndpoint remote(const QUuid& connectionID, const QString& path);
  static SyncEndpoint cloud(CloudProvider provider, const QString& accountID, const QString& remotePath);

  // The short text the panel shows: a local folder's name, a server path, or the drive's name with
  // the folder id. Neither the connection nor the account is named.
  QString displayName() const;
  // The symbol the panel shows for it.
  QString iconName() const;

  QJsonObject toJson() const;
  // nullopt when the object cannot be read: a key of the wrong type, a remote endpoint without its
  // connection or path, or a cloud provider that names no drive.
  static std::optional<SyncEndpoint> fromJson(const QJsonValue& value);

  // Same case, same payload.
  friend bool operator==(const SyncEndpoint& a, const SyncEndpoint& b);
};

// The drive's name as the panel shows it: "Google Drive", "OneDrive", "Dropbox", "Mock Cloud".
QString cloudServiceName(CloudProvider provider);
// The drive's symbol: "g.circle.fill", "cloud.fill", "drop.fill", "testtube.2".
QString cloudServiceIconName(CloudProvider provider);

}  // namespace korvale
