#include "sync/SyncEndpoint.h"

#include <QJsonValue>

namespace korvale {

namespace {

const QString kType = QStringLiteral("type");
const QString kPath = QStringLiteral("path");
const QString kConnectionID = QStringLiteral("connectionID");
const QString kProvider = QStringLiteral("provider");
const QString kAccountID = QStringLiteral("accountID");
const QString kShownPath = QStringLiteral("shownPath");

// A key that is missing or null gives the fallback; a key of another type makes the endpoint
// unreadable.
bool readOptionalString(const QJsonObject& object, const QString& key, const QString& fallback, QString* out) {
  const QJsonValue value = object.value(key);
  if (value.isUndefined() || value.isNull()) {
    *out = fallback;
    return true;
  }
  if (!value.isString()) return false;
  *out = value.toString();
  return true;
}

}  // namespace

SyncEndpoint SyncEndpoint::local(const QString& path) {
  SyncEndpoint endpoint;
  endpoint.kind = Kind::local;
  endpoint.path = path;
  return endpoint;
}

SyncEndpoint SyncEndpoint::remote(const QUuid& connectionID, const QString& path) {
  SyncEndpoint endpoint;
  endpoint.kind = Kind::remote;
  endpoint.connectionID = connectionID;
  endpoint.path = path;
  return endpoint;
}

SyncEndpoint SyncEndpoint::cloud(CloudProvider provider, const QString& accountID, const QString& remotePath) {
  SyncEndpoint endpoint;
  endpoint.kind = Kind::cloud;
  endpoint.provider = provider;
  endpoint.accountID = accountID;
  endpoint.path = remotePath;
  return endpoint;
}

bool operator==(const SyncEndpoint& a, const SyncEndpoint& b) {
  if (a.kind != b.kind || a.path != b.path) return false;
  switch (a.kind) {
    case SyncEndpoint::Kind::local:
      return true;
    case SyncEndpoint::Kind::remote:
      return a.connectionID == b.connectionID;
    case SyncEndpoint::Kind::cloud:
      return a.provider == b.provider && a.accountID == b.accountID;
  }
  return false;
}

QString cloudServiceName(CloudProvider provider) {
  switch (provider) {
    case CloudProvider::googleDrive:
      return QStringLiteral("Google Drive");
    case CloudProvider::oneDrive:
      return QStringLiteral("OneDrive");
    case CloudProvider::dropbox:
      return QStringLiteral("Dropbox");
    case CloudProvider::mockCloud:
      return QStringLiteral("Mock Cloud");
  }
  return {};
}

QString cloudServiceIconName(CloudProvider provider) {
  switch (provider) {
    case CloudProvider::googleDrive:
      return QStringLiteral("g.circle.fill");
    case CloudProvider::oneDrive:
      return QStringLiteral("cloud.fill");
    case CloudProvider::dropbox:
      return QStringLiteral("drop.fill");
    case CloudProvider::mockCloud:
      return QStringLiteral("testtube.2");
  }
  return {};
}

QString SyncEndpoint::displayName() const {
  switch (kind) {
    case Kind::local: {
      QString trimmed = path;
      // The last component of a file path: a trailing "/" names the same folder.
      while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
      const QString last = trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
      return last.isEmpty() ? path : last;
    }
    case Kind::remote:
      return path.isEmpty() ? QStringLiteral("~") : path;
    case Kind::cloud:
      if (path.isEmpty() || path == QLatin1String("root")) return cloudServiceName(provider);
      return shownPath.isEmpty() ? cloudServiceName(provider) + QLatin1Char('/') + path
                                 : cloudServiceName(provider) + QStringLiteral(" \u203a ") + shownPath;
  }
  return {};
}

QString SyncEndpoint::iconName() const {
  switch (kind) {
    case Kind::local:
      return QStringLiteral("folder.fill");
    case Kind::remote:
      return QStringLiteral("network");
    case Kind::cloud:
      return cloudServiceIconName(provider);
  }
  return {};
}

QJsonObject SyncEndpoint::toJson() const {
  switch (kind) {
    case Kind::local:
      return {{kType, QStringLiteral("local")}, {kPath, path}};
    case Kind::remote:
      return {{kType, QStringLiteral("remote")},
              {kConnectionID, connectionID.toString(QUuid::WithoutBraces).toUpper()},
              {kPath, path}};
    case Kind::cloud: {
      QJsonObject object{
          {kType, QStringLiteral("cloud")}, {kProvider, rawValue(provider)}, {kAccountID, accountID}, {kPath, path}};
      if (!shownPath.isEmpty()) object.insert(kShownPath, shownPath);
      return object;
    }
  }
  return {};
}

std::optional<SyncEndpoint> SyncEndpoint::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  const QJsonValue type = object.value(kType);
  if (!type.isString()) return std::nullopt;
  if (type.toString() == QLatin1String("remote")) {
    const QJsonValue connection = object.value(kConnectionID);
    const QJsonValue remotePath = object.value(kPath);
    if (!connection.isString() || !remotePath.isString()) return std::nullopt;
    QUuid id = QUuid::fromString(connection.toString());
    // An id that is no UUID names no saved connection: the endpoint still reads, with a fresh id,
    // and its scan fails as "not connected".
    if (id.isNull()) id = QUuid::createUuid();
    return remote(id, remotePath.toString());
  }
  if (type.toString() == QLatin1String("cloud")) {
    QString providerText, account, remotePath, shown;
    if (!readOptionalString(object, kProvider, QStringLiteral("gdrive"), &providerText) ||
        !readOptionalString(object, kAccountID, QString(), &account) ||
        !readOptionalString(object, kPath, QStringLiteral("root"), &remotePath) ||
        !readOptionalString(object, kShownPath, QString(), &shown))
      return std::nullopt;
    // A drive this version does not know is not read as another drive: a sync must never reach a
    // folder of a service the user did not choose.
    const std::optional<CloudProvider> provider = cloudProviderFromRawValue(providerText);
    if (!provider) return std::nullopt;
    SyncEndpoint endpoint = cloud(*provider, account, remotePath);
    endpoint.shownPath = shown;
    return endpoint;
  }
  QString localPath;
  if (!readOptionalString(object, kPath, QString(), &localPath)) return std::nullopt;
  return local(localPath);
}

}  // namespace korvale
