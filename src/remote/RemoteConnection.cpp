#include "remote/RemoteConnection.h"

namespace korvale {

QString rawValue(NetworkProtocol) { return {}; }
std::optional<NetworkProtocol> networkProtocolFromRawValue(const QString&) { return std::nullopt; }
QList<NetworkProtocol> allNetworkProtocols() { return {}; }
qint64 defaultPort(NetworkProtocol) { return 0; }
QString iconName(NetworkProtocol) { return {}; }
bool isProviderProtocol(NetworkProtocol) { return false; }
QString rawValue(RemoteAuthMethod) { return {}; }
std::optional<RemoteAuthMethod> remoteAuthMethodFromRawValue(const QString&) { return std::nullopt; }
QJsonObject RemoteConnection::toJson() const { return {}; }
std::optional<RemoteConnection> RemoteConnection::fromJson(const QJsonObject&) { return std::nullopt; }
bool operator==(const RemoteConnection& a, const RemoteConnection& b) { return a.id == b.id; }
QString uuidString(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

}  // namespace korvale
