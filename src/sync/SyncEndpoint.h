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
  // local: the folder's absolute path; remote: the folder's path on the server (empty, or "~" and
  // what follows it: below the login's own folder); cloud: the folder's item id ("root" for the top
  // folder), the `remotePath` of the stored form.
  QString path;
  // cloud only: the folder's names as the user walked to it ("Photos › 2024"), for the panel to
  // show; empty for the top folder and for a folder known by its id alone. Stored as "shownPath".
  QString shownPath;
  QUuid connectionID;                                   // remote only
  CloudProvider provider = CloudProvider::googleDrive;  // cloud only
  QString accountID;                                    // cloud only

  static SyncEndpoint local(const QString& path);
  static SyncEndpoint remote(const QUuid& connectionID, const QString& path);
  static SyncEndpoint cloud(CloudProvider provider, const QString& accountID, const QString& remotePath);
  // A side with no folder yet: a local endpoint without a path. It is never scanned.
  static SyncEndpoint none() { return local(QString()); }
  bool isNone() const { return kind == Kind::local && path.isEmpty(); }

  // The short text the panel shows: a local folder's name, a server path ("~" for the login's own
  // folder), or the drive's name with the folder's names ("Google Drive › Photos › 2024"; its id
  // when its names are not known). Neither the connection nor the account is named.
  QString displayName() const;
  // The symbol the panel shows for it.
  QString iconName() const;

  QJsonObject toJson() const;
  // nullopt when the object cannot be read: a key of the wrong type, a remote endpoint without its
  // connection or path, or a cloud provider that names no drive.
  static std::optional<SyncEndpoint> fromJson(const QJsonValue& value);

  // Same case, same payload (the shown path aside: it only names the same folder).
  friend bool operator==(const SyncEndpoint& a, const SyncEndpoint& b);
};

// The drive's name as the panel shows it: "Google Drive", "OneDrive", "Dropbox", "Mock Cloud".
QString cloudServiceName(CloudProvider provider);
// The drive's symbol: "g.circle.fill", "cloud.fill", "drop.fill", "testtube.2".
QString cloudServiceIconName(CloudProvider provider);

}  // namespace korvale
