#include "remote/servers/providers/KnownHostsFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <algorithm>

#include "platform/NativeFileSystem.h"
#include "remote/servers/providers/ToolProcess.h"

namespace korvale {

namespace {

// ssh's own order of preference among the key types a server offers.
int hostKeyPreference(const QString& type) {
  if (type == QLatin1String("ssh-ed25519")) return 0;
  if (type.startsWith(QLatin1String("ecdsa-"))) return 1;
  if (type == QLatin1String("ssh-rsa")) return 2;
  return 3;
}

// One pattern of a line's comma-separated host list: a plain name, or "|1|salt|hash", the
// HMAC-SHA1 of the name under the salt.
bool hostPatternNames(const QString& pattern, const QString& name) {
  if (!pattern.startsWith(QLatin1String("|1|"))) return pattern == name;
  const QStringList parts = pattern.mid(3).split(u'|');
  if (parts.size() != 2) return false;
  const QByteArray salt = QByteArray::fromBase64(parts[0].toLatin1());
  const QByteArray hash = QByteArray::fromBase64(parts[1].toLatin1());
  return QMessageAuthenticationCode::hash(name.toUtf8(), salt, QCryptographicHash::Sha1) == hash;
}

bool lineNames(const QString& hosts, const QString& name) {
  for (const QString& pattern : hosts.split(u','))
    if (hostPatternNames(pattern, name)) return true;
  return false;
}

// "hosts type base64 [comment]": the key of a line that holds one (not a @revoked or
// @cert-authority line, nor a comment).
std::optional<std::pair<QString, SshHostKey>> parsedLine(const QString& line) {
  const QStringList fields = line.simplified().split(u' ');
  if (fields.size() < 3 || fields[0].startsWith(u'#') || fields[0].startsWith(u'@')) return std::nullopt;
  SshHostKey key{fields[1], QByteArray::fromBase64(fields[2].toLatin1())};
  if (key.blob.isEmpty()) return std::nullopt;
  return std::pair{fields[0], key};
}

}  // namespace

QString SshHostKey::fingerprint() const {
  QByteArray digest = QCryptographicHash::hash(blob, QCryptographicHash::Sha256).toBase64();
  while (digest.endsWith('=')) digest.chop(1);
  return QStringLiteral("SHA256:") + QString::fromLatin1(digest);
}

QString SshHostKey::kindLabel() const {
  if (type == QLatin1String("ssh-ed25519")) return QStringLiteral("ED25519");
  if (type.startsWith(QLatin1String("ecdsa-"))) return QStringLiteral("ECDSA");
  if (type.startsWith(QLatin1String("ssh-rsa")) || type.startsWith(QLatin1String("rsa-"))) return QStringLiteral("RSA");
  return type;
}

QString KnownHostsFile::hostName(const QString& host, qint64 port) {
  return port == 22 ? host : QStringLiteral("[%1]:%2").arg(host).arg(port);
}

QList<SshHostKey> KnownHostsFile::keysFor(const QString& name) const {
  QList<SshHostKey> keys;
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) return keys;
  for (const QByteArray& bytes : file.readAll().split('\n'))
    if (const auto entry = parsedLine(QString::fromUtf8(bytes)); entry && lineNames(entry->first, name))
      keys << entry->second;
  return keys;
}

bool KnownHostsFile::add(const QString& name, const SshHostKey& key, QString* error) const {
  const QString folder = QFileInfo(path_).absolutePath();
  if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
    *error = QStringLiteral("The folder of the known-hosts file could not be made.");
    return false;
  }
  QFile file(path_);
  const bool fresh = !file.exists();
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
    *error = QStringLiteral("The known-hosts file could not be written: %1").arg(file.errorString());
    return false;
  }
  if (fresh) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const QByteArray line = name.toUtf8() + ' ' + key.type.toUtf8() + ' ' + key.blob.toBase64() + '\n';
  if (file.write(line) != line.size() || !file.flush()) {
    *error = QStringLiteral("The known-hosts file could not be written: %1").arg(file.errorString());
    return false;
  }
  return true;
}

bool KnownHostsFile::forget(const QString& name, QString* error) const {
  QFile file(path_);
  if (!file.exists()) return true;
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("The known-hosts file could not be read: %1").arg(file.errorString());
    return false;
  }
  const QList<QByteArray> lines = file.readAll().split('\n');
  file.close();
  QByteArray kept;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const auto entry = parsedLine(QString::fromUtf8(lines[i]));
    if (entry && lineNames(entry->first, name)) continue;
    if (i + 1 < lines.size() || !lines[i].isEmpty()) kept += lines[i] + '\n';
  }
  // Written beside it and renamed over it: a crash or a full disk never leaves half a file of
  // trusted keys, nor an empty one.
  if (const int failure = NativeFileSystem::replaceWhole(QFile::encodeName(path_), kept, {})) {
    *error = QStringLiteral("The known-hosts file could not be written: %1").arg(qt_error_string(failure));
    return false;
  }
  return true;
}

const QStringList KnownHostsFile::kScanKinds = {QStringLiteral("ed25519"), QStringLiteral("ecdsa"),
                                                QStringLiteral("rsa")};

QStringList KnownHostsFile::scanKindsOf(const QList<SshHostKey>& keys) {
  QStringList kinds;
  for (const QString& kind : kScanKinds) {
    const bool held = std::any_of(keys.begin(), keys.end(), [&kind](const SshHostKey& key) {
      return key.kindLabel().compare(kind, Qt::CaseInsensitive) == 0;
    });
    if (held) kinds << kind;
  }
  return kinds;
}

QList<SshHostKey> KnownHostsFile::scan(const QString& host, qint64 port, qint64 timeoutSeconds,
                                       const QStringList& kinds, QString* error, bool* reached) {
  if (reached) *reached = false;
  ToolRun run;
  run.program = QStringLiteral("/usr/bin/ssh-keyscan");
  // "--" is not taken by ssh-keyscan; the host was checked to start with no "-" by the caller.
  run.arguments = {QStringLiteral("-p"),
                   QString::number(port),
                   QStringLiteral("-T"),
                   QString::number(timeoutSeconds),
                   QStringLiteral("-t"),
                   kinds.join(u','),
                   host};
  QList<SshHostKey> keys;
  RemoteResult<ToolResult> result = runTool(run);
  if (auto* failed = std::get_if<RemoteFileProviderError>(&result)) {
    *error = failed->detail();
    return keys;
  }
  const ToolResult& done = std::get<ToolResult>(result);
  for (const QString& line : done.standardOutput.split(u'\n'))
    if (const auto entry = parsedLine(line)) keys << entry->second;
  std::stable_sort(keys.begin(), keys.end(), [](const SshHostKey& a, const SshHostKey& b) {
    return hostKeyPreference(a.type) < hostKeyPreference(b.type);
  });
  // ssh-keyscan writes the server's greeting ("# host:port SSH-2.0-...") on its error output for
  // every connection the server answered, whether or not it then showed a key of the kind asked.
  if (reached)
    *reached =
        !keys.isEmpty() || done.standardError.startsWith(u'#') || done.standardError.contains(QLatin1String("\n#"));
  if (keys.isEmpty()) *error = done.standardError.trimmed();
  return keys;
}

}  // namespace korvale
