#include "remote_servers/TestServers.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHostAddress>
#include <QMap>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <memory>

#include "remote/ServerTrust.h"
#include "support/TestSupport.h"

namespace korvale::test {

namespace {

struct Running {
  TestServer server;
  std::unique_ptr<QTemporaryDir> dir;
  QString script;
  QStringList startArguments;
};

QMap<QString, std::shared_ptr<Running>>& running() {
  static QMap<QString, std::shared_ptr<Running>> servers;
  return servers;
}

qint64 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

QString script(const QString& name) {
  return sourceDir() + QStringLiteral("/tests/servers/") + name;
}

// Stops every server when the test program ends.
class ServersEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { trustNewHostKeysOnly(); }
  void TearDown() override {
    for (const std::shared_ptr<Running>& r : std::as_const(running())) {
      QProcess::execute(r->script, {QStringLiteral("stop"), r->server.stateDir});
    }
    running().clear();
  }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ServersEnvironment);

}  // namespace

const TestServer& testServer(const QString& name) {
  if (auto it = running().find(name); it != running().end()) return it.value()->server;
  auto r = std::make_shared<Running>();
  r->dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/korvale-server-XXXXXX"));
  r->server.name = name;
  r->server.stateDir = r->dir->path();
  r->server.rootDir = r->dir->path() + QStringLiteral("/root");
  r->server.port = freePort();
  QStringList args = {QStringLiteral("start"), r->server.stateDir, QString::number(r->server.port)};
  if (name == QLatin1String("ftp")) {
    r->script = script(QStringLiteral("ftp-server"));
    args << QStringLiteral("plain") << QStringLiteral("no");
  } else if (name == QLatin1String("ftp-chroot")) {
    r->script = script(QStringLiteral("ftp-server"));
    args << QStringLiteral("plain") << QStringLiteral("yes");
    r->server.chrooted = true;
  } else if (name == QLatin1String("ftp-slow")) {
    // Sends about 2 MB a second, so that a transfer lasts long enough to watch.
    r->script = script(QStringLiteral("ftp-server"));
    args << QStringLiteral("plain") << QStringLiteral("no") << QStringLiteral("2000000");
  } else if (name == QLatin1String("ftp-fixed-times")) {
    // Refuses to set modification times (mdtm_write=NO).
    r->script = script(QStringLiteral("ftp-server"));
    args << QStringLiteral("plain") << QStringLiteral("no") << QStringLiteral("0") << QStringLiteral("no");
  } else if (name == QLatin1String("ftps-implicit")) {
    r->script = script(QStringLiteral("ftp-server"));
    args << QStringLiteral("implicit") << QStringLiteral("no");
  } else if (name == QLatin1String("ftps-implicit-restarted")) {
    // Another implicit FTPS server, for tests that restart it (with a new certificate).
    r->script = script(QStringLiteral("ftp-server"));
    args << QStringLiteral("implicit") << QStringLiteral("no");
  } else if (name == QLatin1String("ftps-explicit")) {
    r->script = script(QStringLiteral("ftp-server"));
    args << QStringLiteral("explicit") << QStringLiteral("no");
  } else if (name == QLatin1String("sftp")) {
    r->script = script(QStringLiteral("ssh-server"));
  } else if (name == QLatin1String("sftp-restarted")) {
    // Another plain SSH server, for tests that stop it or restart it (with a new host key).
    r->script = script(QStringLiteral("ssh-server"));
  } else if (name == QLatin1String("sftp-cutting")) {
    // Every SFTP session ends after 64 KiB from the server: enough to log in and list a small folder.
    r->script = script(QStringLiteral("ssh-server"));
    args << QStringLiteral("65536");
  } else if (name == QLatin1String("sftp-stalling")) {
    // Every SFTP session stops passing data after 256 KiB either way, but stays open, its server
    // answering ssh's keep-alives: enough to log in and list a small folder.
    r->script = script(QStringLiteral("ssh-server"));
    args << QStringLiteral("262144") << QStringLiteral("shell") << QString() << QStringLiteral("internal")
         << QStringLiteral("test") << QStringLiteral("stall");
  } else if (name == QLatin1String("sftp-jail")) {
    // An account that may use SFTP and nothing else, locked into a folder of its own, which it sees
    // as "/": the jail must lie where root owns every folder on the way.
    r->script = script(QStringLiteral("ssh-server"));
    r->server.rootDir = QStringLiteral("/var/lib/korvale-test-jails/") + QFileInfo(r->server.stateDir).fileName();
    r->server.chrooted = true;
    args << QStringLiteral("0") << QStringLiteral("sftp-jail") << r->server.rootDir;
  } else if (name == QLatin1String("sftp-command")) {
    // SFTP only by a forced command: every shell command the client sends runs sftp-server instead.
    r->script = script(QStringLiteral("ssh-server"));
    args << QStringLiteral("0") << QStringLiteral("sftp-command");
  } else if (name == QLatin1String("sftp-gesftpserver")) {
    // sshd with Green End's SFTP server as its SFTP service.
    r->script = script(QStringLiteral("ssh-server"));
    args << QStringLiteral("0") << QStringLiteral("shell") << QString() << QStringLiteral("gesftpserver");
  } else if (name == QLatin1String("sftp-hangs-in-parallel")) {
    // sshd whose SFTP service hangs for good the sessions that are busy at the same time.
    r->script = script(QStringLiteral("ssh-server"));
    args << QStringLiteral("0") << QStringLiteral("shell") << QString() << QStringLiteral("hangs-in-parallel");
  } else if (name == QLatin1String("sftp-default-limits")) {
    // sshd as nearly every server runs it: at most 10 logins under way and 10 sessions a connection.
    r->script = script(QStringLiteral("ssh-server"));
    args << QStringLiteral("0") << QStringLiteral("shell") << QString() << QStringLiteral("internal")
         << QStringLiteral("default");
  } else if (name == QLatin1String("sftp-rclone")) {
    // rclone's own SFTP server: no OpenSSH, no shell.
    r->script = script(QStringLiteral("rclone-sftp-server"));
    r->server.chrooted = true;
  } else if (name == QLatin1String("pureftp") || name == QLatin1String("pureftp-tls-required")) {
    // Pure-FTPd: a third FTP family, which cuts a listing short after 100 entries; the second
    // refuses logins without TLS.
    r->script = script(QStringLiteral("pure-ftp-server"));
    args << (name == QLatin1String("pureftp") ? QStringLiteral("plain") : QStringLiteral("required"));
  } else if (name == QLatin1String("pyftp")) {
    // pyftpdlib: a second listing style, and names beginning with "cut-" stop half-way.
    r->script = script(QStringLiteral("pyftp-server"));
    r->server.chrooted = true;
  } else if (name == QLatin1String("pyftp-refusing") || name == QLatin1String("pyftp-plain-list") ||
             name == QLatin1String("pyftp-empty-list")) {
    // pyftpdlib refusing every command once logged in; or taking LIST's options for a name, which
    // it refuses or lists as matching nothing.
    r->script = script(QStringLiteral("pyftp-server"));
    r->server.chrooted = true;
    args << name.mid(QStringLiteral("pyftp-").size());
  }
  r->startArguments = args;
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(r->script, args);
  process.waitForFinished(60000);
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    r->server.startError = QStringLiteral("%1 did not start: %2").arg(name, QString::fromUtf8(process.readAll()));
  running().insert(name, r);
  return r->server;
}

ScriptedTrust::ScriptedTrust(QList<ServerTrustAnswer> answersInTurn) : answers(std::move(answersInTurn)) {
  ServerTrust::setAsker([this](const ServerTrustQuestion& question) {
    asked << question;
    return answers.isEmpty() ? ServerTrustAnswer::cancel : answers.takeFirst();
  });
  ServerTrust::setCertificateKeeper(
      [this](const QUuid&, const QString& fingerprint) { keptCertificates << fingerprint; });
}

ScriptedTrust::~ScriptedTrust() {
  trustNewHostKeysOnly();
}

QString keyFingerprint(const QString& publicKeyFile) {
  QByteArray output;
  run(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-f"), publicKeyFile}, &output);
  return QString::fromUtf8(output.split(' ').value(1));
}

void stopTestServer(const QString& name) {
  if (const auto it = running().find(name); it != running().end())
    QProcess::execute(it.value()->script, {QStringLiteral("stop"), it.value()->server.stateDir});
}

QString restartTestServer(const QString& name) {
  const auto it = running().find(name);
  if (it == running().end()) return QStringLiteral("%1 was not started").arg(name);
  const std::shared_ptr<Running> r = it.value();
  QProcess::execute(r->script, {QStringLiteral("stop"), r->server.stateDir});
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(r->script, r->startArguments);
  process.waitForFinished(60000);
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    return QStringLiteral("%1 did not start again: %2").arg(name, QString::fromUtf8(process.readAll()));
  return {};
}

TcpRelay::TcpRelay(qint64 target) : target_(target) {
  start(0);
}

TcpRelay::~TcpRelay() {
  vanish();
}

bool TcpRelay::start(qint64 listenPort) {
  const QString portFile = dir_.filePath(QStringLiteral("port"));
  QFile::remove(portFile);
  process_ = std::make_unique<QProcess>();
  // Python itself, not a version manager's shim, which took seconds to start on a loaded machine.
  process_->start(QStringLiteral("/usr/bin/python3"), {script(QStringLiteral("tcp-relay")), portFile,
                                                       QString::number(target_), QString::number(listenPort)});
  // A port just let go may be taken again only once the kernel lets it: the relay is tried again.
  for (int attempt = 0; attempt < 50; ++attempt) {
    waitUntil([&] { return QFile::exists(portFile) || process_->state() == QProcess::NotRunning; }, 60000);
    QFile file(portFile);
    if (file.open(QIODevice::ReadOnly)) {
      port_ = file.readAll().toLongLong();
      return true;
    }
    process_->waitForFinished(5000);
    QThread::msleep(100);
    process_->start(QStringLiteral("/usr/bin/python3"), {script(QStringLiteral("tcp-relay")), portFile,
                                                         QString::number(target_), QString::number(listenPort)});
  }
  return false;
}

void TcpRelay::vanish() {
  if (!process_) return;
  process_->kill();
  process_->waitForFinished(5000);
}

bool TcpRelay::comeBack() {
  vanish();
  return start(port_);
}

void trustNewHostKeysOnly() {
  ServerTrust::setAsker([](const ServerTrustQuestion& question) {
    return question.kind == ServerTrustQuestion::Kind::newHostKey ? ServerTrustAnswer::trust
                                                                  : ServerTrustAnswer::cancel;
  });
  ServerTrust::setCertificateKeeper({});
}

void giveToTestUser(const QString& path, const QString& account) {
  const passwd* user = getpwnam(account.toUtf8().constData());
  if (!user) return;
  auto own = [&](const QString& p) {
    [[maybe_unused]] const int ignored = lchown(QFile::encodeName(p).constData(), user->pw_uid, user->pw_gid);
  };
  own(path);
  QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) own(it.next());
}

QString freshServerFolder(const TestServer& server, const QString& label) {
  static int counter = 0;
  const QString local = server.rootDir + u'/' + label + u'-' + QString::number(++counter);
  QDir().mkpath(local);
  giveToTestUser(local);
  return local;
}

FileNamedInBytes::FileNamedInBytes(const QString& folder, const QByteArray& name)
    : path_(QFile::encodeName(folder) + '/' + name) {
  const int fd = ::open(path_.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0) << path_.toStdString();
  if (fd >= 0) ::close(fd);
}

FileNamedInBytes::~FileNamedInBytes() {
  ::unlink(path_.constData());
}

QString serverPath(const TestServer& server, const QString& local) {
  return server.chrooted ? local.mid(server.rootDir.size()) : local;
}

QStringList filesIn(const QString& folder) {
  QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
  files.sort();
  return files;
}

QStringList makeLinksToAFolder(const QString& folder) {
  writeFile(folder + QStringLiteral("/target/inside.txt"), "kept");
  writeFile(folder + QStringLiteral("/target/sub/deeper.txt"), "kept");
  QDir().mkpath(folder + QStringLiteral("/locked"));
  QFile::link(QStringLiteral("../target"), folder + QStringLiteral("/locked/link"));
  QFile::link(QStringLiteral("target"), folder + QStringLiteral("/link"));
  giveToTestUser(folder);
  QFile::setPermissions(folder + QStringLiteral("/locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                                QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                                QFileDevice::ReadOther | QFileDevice::ExeOther);
  return filesUnder(folder + QStringLiteral("/target"));
}

QStringList filesUnder(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
  files.sort();
  return files;
}

QList<RemoteEntry> listOrFail(RemoteFileProvider& provider, const QString& path) {
  RemoteResult<QList<RemoteEntry>> listed = provider.listDirectory(path);
  if (auto* error = std::get_if<RemoteFileProviderError>(&listed)) {
    ADD_FAILURE() << path.toStdString() << ": " << error->description().toStdString();
    return {};
  }
  return std::get<QList<RemoteEntry>>(listed);
}

QStringList sortedNames(const QList<RemoteEntry>& entries) {
  QStringList out;
  for (const RemoteEntry& e : entries) out << e.name;
  out.sort();
  return out;
}

QByteArray readBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

namespace {

// This process and every process below it: the tools its providers started and what those
// started in turn. Other processes of the machine (other test runs among them, which use the same
// test password) are none of this process's doing.
QStringList ownProcessTree() {
  QMultiMap<QString, QString> children;
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    QFile statFile(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!statFile.open(QIODevice::ReadOnly)) continue;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses, so read after its end.
    const QByteArray stat = statFile.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 1) children.insert(QString::fromLatin1(fields[1]), pid);
  }
  QStringList tree{QString::number(::getpid())};
  for (qsizetype i = 0; i < tree.size(); ++i) tree += children.values(tree[i]);
  return tree;
}

}  // namespace

QStringList processesShowing(const QByteArray& secret, const QByteArray& program, bool* sawProgram) {
  QStringList showing;
  for (const QString& pid : ownProcessTree()) {
    QFile argumentsFile(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
    if (!argumentsFile.open(QIODevice::ReadOnly)) continue;
    QByteArray arguments = argumentsFile.readAll();
    if (arguments.contains(program)) *sawProgram = true;
    QFile environmentFile(QStringLiteral("/proc/") + pid + QStringLiteral("/environ"));
    const QByteArray environment = environmentFile.open(QIODevice::ReadOnly) ? environmentFile.readAll() : QByteArray();
    const QString shown = QString::fromLocal8Bit(arguments.replace('\0', ' '));
    if (arguments.contains(secret)) showing << QStringLiteral("pid %1 cmdline: %2").arg(pid, shown);
    if (environment.contains(secret)) showing << QStringLiteral("pid %1 environ: %2").arg(pid, shown);
  }
  return showing;
}

int killToolsBelow(const QStringList& programs) {
  int killed = 0;
  const QString self = QString::number(::getpid());
  for (const QString& pid : ownProcessTree()) {
    if (pid == self) continue;
    const QString program =
        QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/") + pid + QStringLiteral("/exe"))).fileName();
    if (programs.contains(program) && ::kill(pid.toInt(), SIGKILL) == 0) ++killed;
  }
  return killed;
}

QByteArray patternBytes(qsizetype size) {
  QByteArray data(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) data[i] = static_cast<char>((i * 13 + i / 509) & 0xff);
  return data;
}

bool setModificationTime(const QString& path, qint64 secondsSinceEpoch) {
  const struct timespec times[2] = {{secondsSinceEpoch, 0}, {secondsSinceEpoch, 0}};
  return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

qint64 modificationTime(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return st.st_mtim.tv_sec;
}

RemoteConnection connectionTo(const TestServer& server, NetworkProtocol protocol) {
  RemoteConnection c;
  c.displayName = server.name;
  c.protocol = protocol;
  c.host = QStringLiteral("127.0.0.1");
  c.port = server.port;
  c.username = kTestUser;
  c.authMethod = RemoteAuthMethod::password;
  c.connectTimeoutSeconds = 10;
  return c;
}

}  // namespace korvale::test
