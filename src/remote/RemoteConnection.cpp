#include "remote/RemoteConnection.h"

#include <QJsonValue>

#include "platform/Json.h"

namespace korvale {

namespace {

struct ProtocolInfo {
  NetworkProtocol protocol;
  const char* raw;
  qint64 port;
  const char* icon;
};

constexpr ProtocolInfo kProtocols[] = {
    {NetworkProtocol::ftp, "FTP", 21, "arrow.up.arrow.down.circle"},
    {NetworkProtocol::ftps, "FTPS", 990, "arrow.up.arrow.down.circle"},
    {NetworkProtocol::sftp, "SFTP", 22, "lock.shield"},
    {NetworkProtocol::webdav, "WebDAV", 80, "globe"},
    {NetworkProtocol::webdavs, "WebDAVS", 443, "globe"},
    {NetworkProtocol::smb, "SMB", 445, "pc"},
    {NetworkProtocol::afp, "AFP", 548, "applelogo"},
    {NetworkProtocol::nfs, "NFS", 2049, "server.rack"},
};

const ProtocolInfo& info(NetworkProtocol protocol) {
  return kProtocols[static_cast<int>(protocol)];
}

constexpr const char* kAuthMethods[] = {"Password", "SSH Key", "Anonymous", "Kerberos / SSO"};

// Strict readers: a missing key or a value of another kind fails the whole record.
bool readString(const QJsonObject& o, const char* key, QString* out) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isString()) return false;
  *out = v.toString();
  return true;
}

bool readBool(const QJsonObject& o, const char* key, bool* out) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isBool()) return false;
  *out = v.toBool();
  return true;
}

bool readDouble(const QJsonObject& o, const char* key, double* out) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isDouble()) return false;
  *out = v.toDouble();
  return true;
}

bool readInt(const QJsonObject& o, const char* key, qint64* out) {
  double d = 0;
  if (!readDouble(o, key, &d) || d != static_cast<double>(static_cast<qint64>(d))) return false;
  *out = static_cast<qint64>(d);
  return true;
}

bool readUuid(const QJsonObject& o, const char* key, QUuid* out) {
  QString text;
  if (!readString(o, key, &text)) return false;
  const QUuid id = QUuid::fromString(text);
  if (id.isNull() || text.size() != 36) return false;
  *out = id;
  return true;
}

bool readDate(const QJsonObject& o, const char* key, QDateTime* out) {
  double seconds = 0;
  if (!readDouble(o, key, &seconds)) return false;
  *out = Json::dateFromReferenceSeconds(seconds);
  return true;
}

}  // namespace

QString rawValue(NetworkProtocol protocol) {
  return QString::fromLatin1(info(protocol).raw);
}

std::optional<NetworkProtocol> networkProtocolFromRawValue(const QString& text) {
  for (const ProtocolInfo& p : kProtocols)
    if (text == QLatin1String(p.raw)) return p.protocol;
  return std::nullopt;
}

QList<NetworkProtocol> allNetworkProtocols() {
  QList<NetworkProtocol> all;
  for (const ProtocolInfo& p : kProtocols) all.append(p.protocol);
  return all;
}

qint64 defaultPort(NetworkProtocol protocol) {
  return info(protocol).port;
}
QString iconName(NetworkProtocol protocol) {
  return QString::fromLatin1(info(protocol).icon);
}

bool isProviderProtocol(NetworkProtocol protocol) {
  return protocol == NetworkProtocol::ftp || protocol == NetworkProtocol::ftps || protocol == NetworkProtocol::sftp;
}

QString rawValue(RemoteAuthMethod method) {
  return QString::fromLatin1(kAuthMethods[static_cast<int>(method)]);
}

std::optional<RemoteAuthMethod> remoteAuthMethodFromRawValue(const QString& text) {
  for (int i = 0; i < 4; ++i)
    if (text == QLatin1String(kAuthMethods[i])) return static_cast<RemoteAuthMethod>(i);
  return std::nullopt;
}

QList<RemoteAuthMethod> allRemoteAuthMethods() {
  return {RemoteAuthMethod::password, RemoteAuthMethod::sshKey, RemoteAuthMethod::anonymous,
          RemoteAuthMethod::kerberos};
}

bool usesSecret(RemoteAuthMethod method) {
  return method == RemoteAuthMethod::password || method == RemoteAuthMethod::sshKey;
}

QString trimmedHost(const QString& typed) {
  const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
  qsizetype begin = 0;
  qsizetype end = typed.size();
  while (begin < end && blank(typed.at(begin))) ++begin;
  while (end > begin && blank(typed.at(end - 1))) --end;
  return typed.mid(begin, end - begin);
}

bool isValidPort(qint64 port) {
  return port >= 1 && port <= 65535;
}

QString RemoteConnection::shownName() const {
  if (!displayName.trimmed().isEmpty()) return displayName;
  QString name = username.isEmpty() ? host : username + u'@' + host;
  if (port != defaultPort(protocol)) name += u':' + QString::number(port);
  return name;
}

bool RemoteConnection::credentialsInMountURL() const {
  return !guestAccess && authMethod == RemoteAuthMethod::password && !username.isEmpty();
}

std::optional<QUrl> RemoteConnection::mountURL() const {
  QString scheme;
  switch (protocol) {
    case NetworkProtocol::webdav:
      scheme = QStringLiteral("http");
      break;
    case NetworkProtocol::webdavs:
      scheme = QStringLiteral("https");
      break;
    case NetworkProtocol::smb:
      scheme = QStringLiteral("smb");
      break;
    case NetworkProtocol::afp:
      scheme = QStringLiteral("afp");
      break;
    case NetworkProtocol::nfs:
      scheme = QStringLiteral("nfs");
      break;
    case NetworkProtocol::ftp:
    case NetworkProtocol::ftps:
    case NetworkProtocol::sftp:
      return std::nullopt;
  }
  QUrl url;
  url.setScheme(scheme);
  url.setHost(host, QUrl::DecodedMode);
  if (port != defaultPort(protocol)) {
    if (port < 0 || port > 65535) return std::nullopt;
    url.setPort(static_cast<int>(port));
  }
  url.setPath(remotePath.startsWith(QLatin1Char('/')) ? remotePath : QLatin1Char('/') + remotePath, QUrl::DecodedMode);
  if (credentialsInMountURL()) url.setUserName(username, QUrl::DecodedMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  return url;
}

QString uuidString(const QUuid& id) {
  return id.toString(QUuid::WithoutBraces).toUpper();
}

QJsonObject RemoteConnection::toJson() const {
  QJsonObject o;
  o.insert(QStringLiteral("id"), uuidString(id));
  o.insert(QStringLiteral("displayName"), displayName);
  o.insert(QStringLiteral("protocol"), rawValue(protocol));
  o.insert(QStringLiteral("host"), host);
  o.insert(QStringLiteral("port"), static_cast<double>(port));
  o.insert(QStringLiteral("remotePath"), remotePath);
  o.insert(QStringLiteral("authMethod"), rawValue(authMethod));
  o.insert(QStringLiteral("username"), username);
  o.insert(QStringLiteral("sshKeyPath"), sshKeyPath);
  o.insert(QStringLiteral("autoReconnect"), autoReconnect);
  o.insert(QStringLiteral("maxReconnectAttempts"), static_cast<double>(maxReconnectAttempts));
  o.insert(QStringLiteral("reconnectDelaySeconds"), reconnectDelaySeconds);
  o.insert(QStringLiteral("connectTimeoutSeconds"), connectTimeoutSeconds);
  o.insert(QStringLiteral("passiveMode"), passiveMode);
  o.insert(QStringLiteral("mountAsVolume"), mountAsVolume);
  o.insert(QStringLiteral("guestAccess"), guestAccess);
  o.insert(QStringLiteral("bandwidthLimitKBps"), static_cast<double>(bandwidthLimitKBps));
  o.insert(QStringLiteral("createdAt"), Json::referenceSecondsFromDate(createdAt));
  if (lastConnectedAt) o.insert(QStringLiteral("lastConnectedAt"), Json::referenceSecondsFromDate(*lastConnectedAt));
  if (explicitTLS) o.insert(QStringLiteral("explicitTLS"), *explicitTLS);
  if (!trustedCertificateSHA256.isEmpty())
    o.insert(QStringLiteral("trustedCertificateSHA256"), trustedCertificateSHA256);
  return o;
}

std::optional<RemoteConnection> RemoteConnection::fromJson(const QJsonObject& o) {
  RemoteConnection c;
  QString protocolText, authText;
  const bool ok =
      readUuid(o, "id", &c.id) && readString(o, "displayName", &c.displayName) &&
      readString(o, "protocol", &protocolText) && readString(o, "host", &c.host) && readInt(o, "port", &c.port) &&
      readString(o, "remotePath", &c.remotePath) && readString(o, "authMethod", &authText) &&
      readString(o, "username", &c.username) && readString(o, "sshKeyPath", &c.sshKeyPath) &&
      readBool(o, "autoReconnect", &c.autoReconnect) && readInt(o, "maxReconnectAttempts", &c.maxReconnectAttempts) &&
      readDouble(o, "reconnectDelaySeconds", &c.reconnectDelaySeconds) &&
      readDouble(o, "connectTimeoutSeconds", &c.connectTimeoutSeconds) && readBool(o, "passiveMode", &c.passiveMode) &&
      readBool(o, "mountAsVolume", &c.mountAsVolume) && readBool(o, "guestAccess", &c.guestAccess) &&
      readInt(o, "bandwidthLimitKBps", &c.bandwidthLimitKBps) && readDate(o, "createdAt", &c.createdAt);
  if (!ok) return std::nullopt;
  const auto protocol = networkProtocolFromRawValue(protocolText);
  const auto auth = remoteAuthMethodFromRawValue(authText);
  if (!protocol || !auth) return std::nullopt;
  c.protocol = *protocol;
  c.authMethod = *auth;
  const QJsonValue last = o.value(QStringLiteral("lastConnectedAt"));
  if (last.isUndefined() || last.isNull()) {
    c.lastConnectedAt = std::nullopt;
  } else {
    QDateTime date;
    if (!readDate(o, "lastConnectedAt", &date)) return std::nullopt;
    c.lastConnectedAt = date;
  }
  const QJsonValue explicitTLS = o.value(QStringLiteral("explicitTLS"));
  if (explicitTLS.isBool())
    c.explicitTLS = explicitTLS.toBool();
  else if (!explicitTLS.isUndefined() && !explicitTLS.isNull())
    return std::nullopt;
  const QJsonValue certificate = o.value(QStringLiteral("trustedCertificateSHA256"));
  if (certificate.isString())
    c.trustedCertificateSHA256 = certificate.toString();
  else if (!certificate.isUndefined() && !certificate.isNull())
    return std::nullopt;
  return c;
}

bool operator==(const RemoteConnection& a, const RemoteConnection& b) {
  return a.id == b.id && a.displayName == b.displayName && a.protocol == b.protocol && a.host == b.host &&
         a.port == b.port && a.remotePath == b.remotePath && a.authMethod == b.authMethod && a.username == b.username &&
         a.sshKeyPath == b.sshKeyPath && a.autoReconnect == b.autoReconnect &&
         a.maxReconnectAttempts == b.maxReconnectAttempts && a.reconnectDelaySeconds == b.reconnectDelaySeconds &&
         a.connectTimeoutSeconds == b.connectTimeoutSeconds && a.passiveMode == b.passiveMode &&
         a.mountAsVolume == b.mountAsVolume && a.guestAccess == b.guestAccess &&
         a.bandwidthLimitKBps == b.bandwidthLimitKBps && a.explicitTLS == b.explicitTLS &&
         a.trustedCertificateSHA256 == b.trustedCertificateSHA256 && a.createdAt == b.createdAt &&
         a.lastConnectedAt == b.lastConnectedAt;
}

QJsonObject RemoteBookmark::toJson() const {
  QJsonObject o;
  o.insert(QStringLiteral("id"), uuidString(id));
  o.insert(QStringLiteral("connectionID"), uuidString(connectionID));
  o.insert(QStringLiteral("label"), label);
  o.insert(QStringLiteral("path"), path);
  o.insert(QStringLiteral("createdAt"), Json::referenceSecondsFromDate(createdAt));
  return o;
}

std::optional<RemoteBookmark> RemoteBookmark::fromJson(const QJsonObject& o) {
  RemoteBookmark b;
  if (!(readUuid(o, "id", &b.id) && readUuid(o, "connectionID", &b.connectionID) && readString(o, "label", &b.label) &&
        readString(o, "path", &b.path) && readDate(o, "createdAt", &b.createdAt)))
    return std::nullopt;
  return b;
}

QJsonObject RecentServer::toJson() const {
  QJsonObject o;
  o.insert(QStringLiteral("id"), uuidString(id));
  o.insert(QStringLiteral("host"), host);
  o.insert(QStringLiteral("protocol"), rawValue(protocol));
  o.insert(QStringLiteral("port"), static_cast<double>(port));
  o.insert(QStringLiteral("lastUsed"), Json::referenceSecondsFromDate(lastUsed));
  if (!username.isEmpty()) o.insert(QStringLiteral("username"), username);
  if (explicitTLS) o.insert(QStringLiteral("explicitTLS"), *explicitTLS);
  return o;
}

std::optional<RecentServer> RecentServer::fromJson(const QJsonObject& o) {
  RecentServer r;
  QString protocolText;
  if (!(readUuid(o, "id", &r.id) && readString(o, "host", &r.host) && readString(o, "protocol", &protocolText) &&
        readInt(o, "port", &r.port) && readDate(o, "lastUsed", &r.lastUsed)))
    return std::nullopt;
  const auto protocol = networkProtocolFromRawValue(protocolText);
  if (!protocol) return std::nullopt;
  r.protocol = *protocol;
  if (const QJsonValue username = o.value(QStringLiteral("username")); username.isString())
    r.username = username.toString();
  if (const QJsonValue explicitTLS = o.value(QStringLiteral("explicitTLS")); explicitTLS.isBool())
    r.explicitTLS = explicitTLS.toBool();
  return r;
}

}  // namespace korvale
