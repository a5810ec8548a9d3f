#include "files/seams/RemoteServices.h"

#include <atomic>

namespace korvale {

namespace {
std::atomic<RemoteServices*> g_installedRemote{nullptr};
}

bool RemoteServerInfo::isSameServer(const RemoteServerInfo& other) const {
  return scheme.compare(other.scheme, Qt::CaseInsensitive) == 0 && host.compare(other.host, Qt::CaseInsensitive) == 0 &&
         port == other.port && username == other.username;
}

QString RemoteServerInfo::authority() const {
  QString text = host;
  if (!username.isEmpty()) text = username + u'@' + text;
  if (port > 0) text += u':' + QString::number(port);
  return text;
}

Url RemoteServerInfo::urlOf(const QString& path) const {
  return Url::make(scheme.toLower(), authority(), path);
}

bool RemoteServerInfo::holds(const Url& url) const {
  return url.scheme().compare(scheme, Qt::CaseInsensitive) == 0 &&
         url.host().compare(authority(), Qt::CaseInsensitive) == 0;
}

QList<RemoteServerInfo> RemoteServices::sessionConnections() {
  return {};
}

std::optional<RemoteServerInfo> RemoteServices::connection(const QUuid& connectionId) {
  for (const RemoteServerInfo& info : connections())
    if (info.id == connectionId) return info;
  return std::nullopt;
}

std::optional<QUuid> RemoteServices::savedConnectionOfServer(const QUuid& connectionId) {
  const std::optional<RemoteServerInfo> server = connection(connectionId);
  if (!server) return std::nullopt;
  for (const RemoteServerInfo& saved : connections())
    if (saved.id == connectionId || saved.isSameServer(*server)) return saved.id;
  return std::nullopt;
}

std::optional<MountedShareInfo> RemoteServices::shareHolding(const QString&) {
  return std::nullopt;
}

void RemoteServices::serverUnreachable(const QUuid&, const QString&) {}

void RemoteServices::shareReachable(const QUuid&) {}

RemoteServices* RemoteServices::installed() {
  return g_installedRemote.load();
}

void RemoteServices::install(RemoteServices* services) {
  g_installedRemote.store(services);
}

}  // namespace korvale
