// The value types of the remote-connection subsystem: protocols, login methods, the live state of a
// connection and the saved connection itself, with its stored JSON form.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

#include "files/seams/ConnectionState.h"

namespace korvale {

enum class NetworkProtocol { ftp, ftps, sftp, webdav, webdavs, smb, afp, nfs };

// "FTP", "FTPS", "SFTP", "WebDAV", "WebDAVS", "SMB", "AFP", "NFS".
QString rawValue(NetworkProtocol protocol);
// Exactly one of the eight raw values (case included), else nothing.
std::optional<NetworkProtocol> networkProtocolFromRawValue(const QString& text);
QList<NetworkProtocol> allNetworkProtocols();
qint64 defaultPort(NetworkProtocol protocol);
QString iconName(NetworkProtocol protocol);
// FTP, FTPS and SFTP are served by a live file provider; the others are mounted.
bool isProviderProtocol(NetworkProtocol protocol);

enum class RemoteAuthMethod { password, sshKey, anonymous, kerberos };
QString rawValue(RemoteAuthMethod method);  // "Password", "SSH Key", "Anonymous", "Kerberos / SSO"
std::optional<RemoteAuthMethod> remoteAuthMethodFromRawValue(const QString& text);
QList<RemoteAuthMethod> allRemoteAuthMethods();
// Whether the method logs in with the connection's keychain secret: the password of a Password
// login, the key passphrase of an SSH Key login. Anonymous and Kerberos / SSO use none.
bool usesSecret(RemoteAuthMethod method);

// A typed host without the blanks around it (tabs and the Unicode space separators; line breaks
// are not blanks here). A host with a leading blank would make every address built from it invalid.
QString trimmedHost(const QString& typed);
// TCP ports run from 1 to 65535.
bool isValidPort(qint64 port);

// One saved server. Holds no password: the store keeps it in the keychain under `id`.
struct RemoteConnection {
  QUuid id = QUuid::createUuid();
  QString displayName;
  NetworkProtocol protocol = NetworkProtocol::sftp;
  QString host;
  qint64 port = 22;
  QString remotePath;
  RemoteAuthMethod authMethod = RemoteAuthMethod::password;
  QString username;
  QString sshKeyPath;
  bool autoReconnect = true;
  qint64 maxReconnectAttempts = 5;
  double reconnectDelaySeconds = 2.0;
  double connectTimeoutSeconds = 15.0;
  bool passiveMode = true;
  bool mountAsVolume = false;
  bool guestAccess = false;
  qint64 bandwidthLimitKBps = 0;
  // FTPS: TLS asked for on the plain connection (AUTH TLS) or from the first byte. Unset, it
  // follows the port as it always did: explicit on 21, implicit on any other.
  std::optional<bool> explicitTLS;
  // FTPS and WebDAVS: the SHA-256 fingerprint of a certificate the system does not trust but the
  // user trusted for this connection ("AB:CD:..."); empty when none was.
  QString trustedCertificateSHA256;
  QDateTime createdAt = QDateTime::currentDateTimeUtc();
  std::optional<QDateTime> lastConnectedAt;

  // The address at which the share of a WebDAV ("http"), WebDAVS ("https"), SMB ("smb"), AFP
  // ("afp") or NFS ("nfs") connection is mounted: the port only when it is not the protocol's own,
  // the remote path (with a leading "/"), and the user name when a password is due
  // (`credentialsInMountURL`). Never a password: that goes to the mount service's prompt, since a
  // URL ends up in process arguments and logs. Nothing for FTP, FTPS and SFTP, or when the parts
  // make no valid URL.
  std::optional<QUrl> mountURL() const;
  // A password login with a user name and without guest access: the only case in which a mount
  // names the user and gives the keychain password.
  bool credentialsInMountURL() const;
  // The name it is shown by: its own when it has one, else what it connects to, "user@host", with
  // ":port" when the port is not the protocol's own (so that logins or servers on one host are
  // told apart); without a user name, the host alone.
  QString shownName() const;
  // Whether an FTPS connection asks for TLS on the plain connection (see explicitTLS).
  bool usesExplicitTLS() const { return explicitTLS.value_or(port == 21); }

  // The stored form: every key required except "lastConnectedAt", "explicitTLS" and
  // "trustedCertificateSHA256" (written only when set, so older files read as they did); nothing
  // for a malformed object.
  QJsonObject toJson() const;
  static std::optional<RemoteConnection> fromJson(const QJsonObject& object);

  friend bool operator==(const RemoteConnection& a, const RemoteConnection& b);
};

// A named server path of one saved connection.
struct RemoteBookmark {
  QUuid id = QUuid::createUuid();
  QUuid connectionID;
  QString label;
  QString path;
  QDateTime createdAt = QDateTime::currentDateTimeUtc();

  QJsonObject toJson() const;
  static std::optional<RemoteBookmark> fromJson(const QJsonObject& object);
  friend bool operator==(const RemoteBookmark&, const RemoteBookmark&) = default;
};

// One recently used server: the same server when host (exact text), protocol and port agree.
struct RecentServer {
  QUuid id = QUuid::createUuid();
  QString host;
  NetworkProtocol protocol = NetworkProtocol::sftp;
  qint64 port = 22;
  QDateTime lastUsed = QDateTime::currentDateTimeUtc();
  // The login it was last reached with, and for FTPS its kind of TLS, so that choosing it again
  // reaches it the same way. Stored only when set: lists written before read as they did.
  QString username;
  std::optional<bool> explicitTLS;

  QJsonObject toJson() const;
  static std::optional<RecentServer> fromJson(const QJsonObject& object);
  friend bool operator==(const RecentServer&, const RecentServer&) = default;
};

// "8-4-4-4-12" in upper case, no braces: the stored form of every UUID.
QString uuidString(const QUuid& id);

}  // namespace korvale

Q_DECLARE_METATYPE(korvale::RemoteConnection)
