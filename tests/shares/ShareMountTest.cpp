// Real shares mounted through gio and gvfs: smbd and apache2 (WebDAV, WebDAVS) on 127.0.0.1, in the
// private session of tests/servers/share-session, which starts everything once for this program.
#include <dirent.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "files/seams/NotificationNames.h"
#include "platform/Clock.h"
#include "platform/GioShareMounter.h"
#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteMountManager.h"
#include "remote/ServerTrust.h"
#include "support/TestSupport.h"

using namespace korvale;

namespace {

struct Share {
  const char* name;
  NetworkProtocol protocol;
  const char* portVariable;
  const char* path;
  const char* folderVariable;  // where the server keeps the share's files
  const char* hello;           // the contents of its hello.txt
};

const Share kSMB{"SMB",    NetworkProtocol::smb,    "KORVALE_SHARE_SMB_PORT",
                 "/share", "KORVALE_SHARE_SMB_DIR", "hello over SMB\n"};
const Share kWebDAV{"WebDAV", NetworkProtocol::webdav, "KORVALE_SHARE_DAV_PORT",
                    "/dav",   "KORVALE_SHARE_DAV_DIR", "hello over WebDAV\n"};
const Share kWebDAVS{"WebDAVS", NetworkProtocol::webdavs, "KORVALE_SHARE_DAVS_PORT",
                     "/dav",    "KORVALE_SHARE_DAV_DIR",  "hello over WebDAV\n"};

QString password() {
  QFile file(qEnvironmentVariable("KORVALE_SHARE_PASSWORD_FILE"));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The processes whose arguments or environment hold these bytes.
QStringList processesHolding(const QByteArray& secret) {
  QStringList found;
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    if (pid.toInt() <= 0) continue;
    for (const char* part : {"cmdline", "environ"}) {
      QFile file(QStringLiteral("/proc/%1/%2").arg(pid, QLatin1String(part)));
      if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret)) found << pid + QLatin1Char('/') + part;
    }
  }
  return found;
}

// The gio processes still at work on a location with this port.
QStringList gioRunsFor(qint64 port) {
  QStringList found;
  const QByteArray needle = ":" + QByteArray::number(port) + "/";
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = file.readAll();
    if (line.startsWith(QByteArrayView("gio\0mount", 9)) && line.contains(needle)) found << pid;
  }
  return found;
}

// A folder's names, or the reason it cannot be read.
QString listing(const QString& folder) {
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (!dir) return QStringLiteral("error: ") + QString::fromLocal8Bit(strerror(errno));
  QStringList names;
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    const QString name = QFile::decodeName(entry->d_name);
    if (name != QLatin1String(".") && name != QLatin1String("..")) names << name;
  }
  const int error = errno;
  ::closedir(dir);
  if (error) return QStringLiteral("error: ") + QString::fromLocal8Bit(strerror(error));
  names.sort();
  return names.join(QLatin1Char(','));
}

// tests/servers/tcp-relay: a port that leads to another (a host that can vanish) or nowhere.
class Relay {
 public:
  explicit Relay(qint64 target = 0) {
    QStringList arguments{test::sourceDir() + QStringLiteral("/tests/servers/tcp-relay"), dir_.filePath("port")};
    if (target) arguments << QString::number(target);
    // The system's Python, not the first python3 in PATH: through a version manager's shim a start
    // took 2.6 s at a load of 25, and more than ten under the whole suite. Still waited for as long
    // as the relay runs, not a guessed span.
    process_.start(QStringLiteral("/usr/bin/python3"), arguments);
    test::waitUntil([this] { return QFile::exists(dir_.filePath("port")) || process_.state() == QProcess::NotRunning; },
                    60000);
    QFile file(dir_.filePath("port"));
    if (file.open(QIODevice::ReadOnly)) port_ = file.readAll().toLongLong();
  }
  ~Relay() { vanish(); }
  qint64 port() const { return port_; }
  void vanish() {
    process_.kill();
    process_.waitForFinished(5000);
  }

 private:
  QTemporaryDir dir_;
  QProcess process_;
  qint64 port_ = 0;
};

class ShareTier : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString missing = qEnvironmentVariable("KORVALE_SHARE_MISSING");
    if (!missing.isEmpty()) GTEST_FAIL() << "the share tier cannot run: " << missing.toStdString();
    if (qEnvironmentVariableIsEmpty("KORVALE_SHARE_RUNTIME_DIR"))
      GTEST_FAIL() << "run through tests/servers/share-session, which starts the shares";
    // gvfsd-fuse mounts in the session's runtime folder; gio clients look for gvfsd there too.
    qputenv("XDG_RUNTIME_DIR", qgetenv("KORVALE_SHARE_RUNTIME_DIR"));
    RemoteConnectionManager::resetSharedForTesting();
    Notifications::observeRemoteConnectionStateDidChange(
        &receiver_, [this](const QUuid& id, const ConnectionState& state) { told_[id] << state; });
  }

  void TearDown() override {
    // Every test starts without mounts, whatever the last one left.
    QProcess list;
    list.start(QStringLiteral("gio"), {QStringLiteral("mount"), QStringLiteral("-l")});
    list.waitForFinished(10000);
    for (const QString& uri : GioShareMounter::rootURIsOfListing(QString::fromUtf8(list.readAllStandardOutput())))
      QProcess::execute(QStringLiteral("gio"), {QStringLiteral("mount"), QStringLiteral("-u"), uri});
    RemoteConnectionManager::resetSharedForTesting();
  }

  RemoteConnection saved(const Share& share, qint64 port = 0) {
    RemoteConnection c;
    c.displayName = QString::fromUtf8(share.name);
    c.protocol = share.protocol;
    c.host = QStringLiteral("127.0.0.1");
    c.port = port ? port : qEnvironmentVariable(share.portVariable).toLongLong();
    c.remotePath = QString::fromUtf8(share.path);
    c.username = qEnvironmentVariable("KORVALE_SHARE_USER");
    // A retry that should not happen would come quickly.
    c.reconnectDelaySeconds = 0.2;
    c.connectTimeoutSeconds = 30;
    RemoteConnectionManager::shared().addConnection(c);
    return c;
  }

  bool waitFor(const QUuid& id, ConnectionState::Kind kind, int ms = 40000) {
    return test::waitUntil([&] { return manager_.state(id).kind == kind; }, ms);
  }
  QString stateText(const QUuid& id) const {
    const ConnectionState s = manager_.state(id);
    return QStringLiteral("state %1 %2").arg(static_cast<int>(s.kind)).arg(s.reason);
  }

  GioShareMounter mounter_;
  RemoteMountManager manager_{Clock::system(), mounter_};
  QObject receiver_;
  QHash<QUuid, QList<ConnectionState>> told_;
};

}  // namespace

// Each share mounts with the keychain password, shows its files in its local folder and takes
// new ones; no process shows the password; Disconnect unmounts it for good, though the connection
// reconnects by itself after a loss.
TEST_F(ShareTier, MountsListsAndStaysUnmountedAfterDisconnect) {
  const QString secret = password();
  ASSERT_FALSE(secret.isEmpty());
  for (const Share& share : {kSMB, kWebDAV, kWebDAVS}) {
    SCOPED_TRACE(share.name);
    const RemoteConnection c = saved(share);
    RemoteConnectionManager::shared().savePassword(secret, c.id);
    manager_.mount(c.id);
    ASSERT_TRUE(waitFor(c.id, ConnectionState::Kind::connected)) << stateText(c.id).toStdString();
    const QString folder = manager_.mountedFolder(c.id);
    ASSERT_TRUE(folder.startsWith(qEnvironmentVariable("KORVALE_SHARE_RUNTIME_DIR") + QStringLiteral("/gvfs/")))
        << folder.toStdString();
    EXPECT_TRUE(listing(folder).split(QLatin1Char(',')).contains(QStringLiteral("hello.txt")))
        << listing(folder).toStdString();
    QFile hello(folder + QStringLiteral("/hello.txt"));
    ASSERT_TRUE(hello.open(QIODevice::ReadOnly));
    EXPECT_EQ(hello.readAll(), QByteArray(share.hello));
    const QString written = QStringLiteral("from-korvale-%1.txt").arg(QLatin1String(share.name));
    EXPECT_FALSE(test::writeFile(folder + QLatin1Char('/') + written, "written through the mount").isEmpty());
    // WebDAV sends the file when FUSE lets it go, a moment after the close.
    const QString onServer = qEnvironmentVariable(share.folderVariable) + QLatin1Char('/') + written;
    EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(onServer); }));
    EXPECT_EQ(processesHolding(secret.toUtf8()), QStringList());

    QString failure = QStringLiteral("no answer");
    manager_.unmount(c.id, [&](const QString& f) { failure = f; });
    ASSERT_TRUE(waitFor(c.id, ConnectionState::Kind::disconnected)) << stateText(c.id).toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return failure.isEmpty(); }));
    EXPECT_TRUE(test::waitUntil([&] { return !mounter_.mounts().size(); }));
    // Well past the retry delay: nothing comes back.
    QTest::qWait(1500);
    EXPECT_EQ(manager_.state(c.id), ConnectionState::disconnected());
    EXPECT_TRUE(mounter_.mounts().isEmpty());
    EXPECT_EQ(told_.value(c.id), (QList<ConnectionState>{ConnectionState::connecting(), ConnectionState::connected(),
                                                         ConnectionState::disconnected()}));
  }
}

// A wrong password fails at once with its reason (gio gives none for SMB), and is not tried again.
TEST_F(ShareTier, AWrongPasswordFailsWithItsReason) {
  for (const Share& share : {kSMB, kWebDAV}) {
    SCOPED_TRACE(share.name);
    const RemoteConnection c = saved(share);
    RemoteConnectionManager::shared().savePassword(QStringLiteral("not-") + password(), c.id);
    manager_.mount(c.id);
    ASSERT_TRUE(waitFor(c.id, ConnectionState::Kind::failed)) << stateText(c.id).toStdString();
    EXPECT_EQ(manager_.state(c.id).reason, QStringLiteral("Authentication failed: wrong user name or password"));
    EXPECT_EQ(told_.value(c.id).size(), 2);
    EXPECT_TRUE(mounter_.mounts().isEmpty());
  }
}

// A host that takes the connection and never answers: Korvale's own time-out ends the attempt
// (gvfs would wait for ever), and no gio is left waiting.
TEST_F(ShareTier, AHostThatNeverAnswersTimesOut) {
  Relay silent;
  ASSERT_GT(silent.port(), 0);
  RemoteConnection c = saved(kWebDAV, silent.port());
  c.connectTimeoutSeconds = 1;  // five seconds, the least there is
  c.maxReconnectAttempts = 0;
  RemoteConnectionManager::shared().updateConnection(c);
  RemoteConnectionManager::shared().savePassword(password(), c.id);
  manager_.mount(c.id);
  ASSERT_TRUE(waitFor(c.id, ConnectionState::Kind::failed, 30000)) << stateText(c.id).toStdString();
  EXPECT_EQ(manager_.state(c.id).reason, QStringLiteral("Connection timed out"));
  EXPECT_TRUE(test::waitUntil([&] { return gioRunsFor(silent.port()).isEmpty(); }));
}

// A host that vanishes while its share is mounted: reading the folder fails with an error, not a
// hang, and Disconnect still takes the share away.
TEST_F(ShareTier, AHostThatVanishesWhileMounted) {
  Relay relay(qEnvironmentVariable("KORVALE_SHARE_DAV_PORT").toLongLong());
  ASSERT_GT(relay.port(), 0);
  const RemoteConnection c = saved(kWebDAV, relay.port());
  RemoteConnectionManager::shared().savePassword(password(), c.id);
  manager_.mount(c.id);
  ASSERT_TRUE(waitFor(c.id, ConnectionState::Kind::connected)) << stateText(c.id).toStdString();
  const QString folder = manager_.mountedFolder(c.id);
  EXPECT_TRUE(listing(folder).contains(QStringLiteral("hello.txt")));
  relay.vanish();
  EXPECT_TRUE(listing(folder + QStringLiteral("/")).startsWith(QStringLiteral("error: ")));
  manager_.unmount(c.id);
  EXPECT_TRUE(waitFor(c.id, ConnectionState::Kind::disconnected)) << stateText(c.id).toStdString();
  EXPECT_TRUE(test::waitUntil([&] { return mounter_.mounts().isEmpty(); }));
}

// The SHA-256 fingerprint of a certificate file, as openssl shows it ("AB:CD:...").
QString certificateFingerprint(const QString& file) {
  QProcess openssl;
  openssl.start(QStringLiteral("openssl"),
                {QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                 QStringLiteral("-sha256"), QStringLiteral("-in"), file});
  openssl.waitForFinished(10000);
  return QString::fromUtf8(openssl.readAllStandardOutput()).section(QLatin1Char('='), 1).trimmed();
}

// A user who answers the certificate questions in turn (cancel when the answers run out), and
// a store that keeps a trusted fingerprint with its connection, as the application's does.
class CertificateUser {
 public:
  explicit CertificateUser(QList<ServerTrustAnswer> answers) : answers_(std::move(answers)) {
    ServerTrust::setAsker([this](const ServerTrustQuestion& question) {
      asked << question;
      return answers_.isEmpty() ? ServerTrustAnswer::cancel : answers_.takeFirst();
    });
    ServerTrust::setCertificateKeeper([](const QUuid& id, const QString& fingerprint) {
      std::optional<RemoteConnection> c = RemoteConnectionManager::shared().connection(id);
      if (!c) return;
      c->trustedCertificateSHA256 = fingerprint;
      RemoteConnectionManager::shared().updateConnection(*c);
    });
  }
  ~CertificateUser() {
    ServerTrust::setAsker({});
    ServerTrust::setCertificateKeeper({});
  }
  QList<ServerTrustQuestion> asked;

 private:
  QList<ServerTrustAnswer> answers_;
};

// A certificate that the system does not trust and the user does not either is refused at once,
// before gio is asked (and gio's own question is answered "no"; closing the pipe there would
// accept it): nothing is mounted, no retry follows, and the reason says why.
TEST_F(ShareTier, ACertificateThatDoesNotVerifyIsRefused) {
  CertificateUser user({ServerTrustAnswer::cancel});
  const RemoteConnection c = saved(kWebDAVS, qEnvironmentVariable("KORVALE_SHARE_UNTRUSTED_PORT").toLongLong());
  RemoteConnectionManager::shared().savePassword(password(), c.id);
  manager_.mount(c.id);
  ASSERT_TRUE(waitFor(c.id, ConnectionState::Kind::failed, 10000)) << stateText(c.id).toStdString();
  EXPECT_TRUE(manager_.state(c.id).reason.contains(QStringLiteral("is not trusted"))) << stateText(c.id).toStdString();
  EXPECT_EQ(told_.value(c.id).size(), 2) << "retried";
  EXPECT_EQ(user.asked.size(), 1);
  EXPECT_TRUE(mounter_.mounts().isEmpty());
  EXPECT_TRUE(RemoteConnectionManager::shared().connection(c.id)->trustedCertificateSHA256.isEmpty());
}

// The user sees an untrusted certificate whole (subject, issuer, validity, SHA-256) and trusts it
// for this connection: the share mounts, the fingerprint is kept with the connection, and the
// next mount asks nothing. A connection that trusted another certificate asks again.
TEST_F(ShareTier, AnUntrustedCertificateIsShownAndTrustedForThisConnection) {
  const QString fingerprint = certificateFingerprint(qEnvironmentVariable("KORVALE_SHARE_UNTRUSTED_CERT"));
  ASSERT_EQ(fingerprint.size(), 95) << fingerprint.toStdString();
  const qint64 port = qEnvironmentVariable("KORVALE_SHARE_UNTRUSTED_PORT").toLongLong();
  CertificateUser user({ServerTrustAnswer::trust});
  const RemoteConnection c = saved(kWebDAVS, port);
  RemoteConnectionManager::shared().savePassword(password(), c.id);
  manager_.mount(c.id);
  ASSERT_TRUE(waitFor(c.id, ConnectionState::Kind::connected)) << stateText(c.id).toStdString();
  ASSERT_EQ(user.asked.size(), 1);
  const ServerTrustQuestion& asked = user.asked.front();
  EXPECT_EQ(asked.kind, ServerTrustQuestion::Kind::untrustedCertificate);
  EXPECT_EQ(asked.fingerprint, fingerprint);
  EXPECT_EQ(asked.subject, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(asked.issuer, QStringLiteral("127.0.0.1"));
  EXPECT_TRUE(asked.validFrom.isValid() && asked.validUntil > asked.validFrom);
  EXPECT_FALSE(asked.reason.isEmpty());
  EXPECT_EQ(RemoteConnectionManager::shared().connection(c.id)->trustedCertificateSHA256, fingerprint);
  EXPECT_TRUE(listing(manager_.mountedFolder(c.id)).split(QLatin1Char(',')).contains(QStringLiteral("hello.txt")));

  manager_.unmount(c.id);
  ASSERT_TRUE(waitFor(c.id, ConnectionState::Kind::disconnected)) << stateText(c.id).toStdString();
  ASSERT_TRUE(test::waitUntil([&] { return mounter_.mounts().isEmpty(); }));
  manager_.mount(c.id);
  ASSERT_TRUE(waitFor(c.id, ConnectionState::Kind::connected)) << stateText(c.id).toStdString();
  EXPECT_EQ(user.asked.size(), 1);
  manager_.unmount(c.id);
  ASSERT_TRUE(waitFor(c.id, ConnectionState::Kind::disconnected)) << stateText(c.id).toStdString();
  ASSERT_TRUE(test::waitUntil([&] { return mounter_.mounts().isEmpty(); }));

  // The server presents another certificate than the one this connection trusted.
  RemoteConnection other = saved(kWebDAVS, port);
  other.trustedCertificateSHA256 = QString(fingerprint).replace(0, 2, QStringLiteral("00"));
  RemoteConnectionManager::shared().updateConnection(other);
  RemoteConnectionManager::shared().savePassword(password(), other.id);
  manager_.mount(other.id);
  ASSERT_TRUE(waitFor(other.id, ConnectionState::Kind::failed, 10000)) << stateText(other.id).toStdString();
  ASSERT_EQ(user.asked.size(), 2);
  EXPECT_EQ(user.asked[1].kind, ServerTrustQuestion::Kind::changedCertificate);
  EXPECT_EQ(user.asked[1].previousFingerprint, other.trustedCertificateSHA256);
  EXPECT_EQ(user.asked[1].fingerprint, fingerprint);
  EXPECT_TRUE(manager_.state(other.id).reason.contains(QStringLiteral("changed"))) << stateText(other.id).toStdString();
  EXPECT_TRUE(mounter_.mounts().isEmpty());
}
