// Share mounting with a mounter and a clock of the test's own: the states a connection goes
// through, what each attempt asks of the mounter, and which arriving or departing shares count.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <ostream>
#include <thread>

#include "files/seams/NotificationNames.h"
#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteMountManager.h"
#include "support/FakeShareMounter.h"
#include "support/TestSupport.h"

using namespace korvale;
using korvale::test::FakeClock;
using korvale::test::FakeShareMounter;

namespace korvale {
// "reconnecting(2)", "failed(Connection timed out)" in failure messages.
void PrintTo(const ConnectionState& state, std::ostream* os) {
  const char* names[] = {"connecting", "connected", "disconnected", "reconnecting", "failed"};
  *os << names[static_cast<int>(state.kind)];
  if (state.kind == ConnectionState::Kind::reconnecting) *os << '(' << state.attempt << ')';
  if (state.kind == ConnectionState::Kind::failed) *os << '(' << state.reason.toStdString() << ')';
}
}  // namespace korvale

namespace {

// Every state broadcast, with its connection id.
struct Announcements {
  QObject receiver;
  QList<std::pair<QUuid, ConnectionState>> told;
  Announcements() {
    Notifications::observeRemoteConnectionStateDidChange(&receiver,
                                                         [this](const QUuid& id, const ConnectionState& state) {
                                                           told.append({id, state});
                                                         });
  }
  QList<ConnectionState> of(const QUuid& id) const {
    QList<ConnectionState> states;
    for (const auto& [who, state] : told)
      if (who == id) states << state;
    return states;
  }
};

RemoteConnection smbShare(qint64 port = 4455, const QString& path = QStringLiteral("/share")) {
  RemoteConnection c;
  c.displayName = QStringLiteral("NAS");
  c.protocol = NetworkProtocol::smb;
  c.host = QStringLiteral("127.0.0.1");
  c.port = port;
  c.remotePath = path;
  c.username = QStringLiteral("kvshare");
  return c;
}

class RemoteMountTest : public ::testing::Test {
 protected:
  void SetUp() override { RemoteConnectionManager::resetSharedForTesting(); }
  void TearDown() override { RemoteConnectionManager::resetSharedForTesting(); }

  RemoteConnection save(RemoteConnection c) {
    RemoteConnectionManager::shared().addConnection(c);
    return c;
  }

  FakeClock clock;
  FakeShareMounter mounter;
  RemoteMountManager manager{clock, mounter};
  Announcements announced;
};

}  // namespace

// The time-out is the connection's, but never less than five seconds; it gives the attempt up.
TEST_F(RemoteMountTest, AnAttemptTimesOutAfterItsSettingButNotBeforeFiveSeconds) {
  struct Case {
    double setting;
    double timeout;
  };
  for (const Case& c : {Case{2, 5}, Case{5, 5}, Case{7.5, 7.5}, Case{30, 30}}) {
    SCOPED_TRACE(c.setting);
    RemoteConnection share = smbShare();
    share.connectTimeoutSeconds = c.setting;
    share = save(share);
    manager.mount(share.id);
    EXPECT_EQ(manager.state(share.id), ConnectionState::connecting());
    clock.advance(c.timeout - 0.01);
    EXPECT_EQ(manager.state(share.id), ConnectionState::connecting());
    clock.advance(0.02);
    EXPECT_EQ(manager.state(share.id), ConnectionState::reconnecting(1));
    EXPECT_TRUE(mounter.asked.last().cancelled);  // the mount tool is ended, not left waiting
    manager.unmount(share.id);
  }
}

// Retries wait reconnectDelaySeconds x 2^n, at most maxReconnectAttempts of them, and the last
// failure's reason stays. Each change is announced once, with the connection's id.
TEST_F(RemoteMountTest, RetriesDoubleTheirWaitUntilTheyRunOut) {
  struct Case {
    const char* what;
    bool autoReconnect;
    qint64 attempts;
    double delay;
    QList<double> waits;
  };
  const Case cases[] = {
      {"the defaults", true, 5, 2.0, {2, 4, 8, 16, 32}},
      {"fractions kept", true, 3, 0.5, {0.5, 1, 2}},
      {"no retries", true, 0, 2.0, {}},
      {"no reconnecting", false, 5, 2.0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoteConnection share = smbShare();
    share.autoReconnect = c.autoReconnect;
    share.maxReconnectAttempts = c.attempts;
    share.reconnectDelaySeconds = c.delay;
    share = save(share);
    const qsizetype askedBefore = mounter.asked.size();
    manager.mount(share.id);
    QList<ConnectionState> expected{ConnectionState::connecting()};
    for (qsizetype n = 0; n < c.waits.size(); ++n) {
      clock.advance(share.connectTimeoutSeconds);
      expected << ConnectionState::reconnecting(n + 1);
      const double wait = c.waits[n];
      clock.advance(wait - 0.001);
      EXPECT_EQ(manager.state(share.id), ConnectionState::reconnecting(n + 1)) << "wait " << wait;
      clock.advance(0.001);
      EXPECT_EQ(manager.state(share.id), ConnectionState::connecting()) << "wait " << wait;
      expected << ConnectionState::connecting();
    }
    clock.advance(share.connectTimeoutSeconds);
    expected << ConnectionState::failed(QStringLiteral("Connection timed out"));
    EXPECT_EQ(announced.of(share.id), expected);
    EXPECT_EQ(mounter.asked.size() - askedBefore, c.waits.size() + 1);
    EXPECT_EQ(mounter.live(), 0);
    clock.advance(1000);  // nothing more follows a final failure
    EXPECT_EQ(announced.of(share.id).size(), expected.size());
  }
}

// A share that arrives ends the run of failures: a later loss starts again at attempt 1. The
// connection is stamped and its server recorded as recent; its folder is the mount's.
TEST_F(RemoteMountTest, ASuccessResetsTheAttemptsAndStampsTheConnection) {
  const RemoteConnection share = save(smbShare(4455, QStringLiteral("/share/sub dir")));
  manager.mount(share.id);
  clock.advance(15);
  clock.advance(2);
  ASSERT_EQ(manager.state(share.id), ConnectionState::connecting());
  EXPECT_TRUE(manager.mountedFolder(share.id).isEmpty());
  mounter.arrive(QStringLiteral("smb://kvshare@127.0.0.1:4455/share/"), QStringLiteral("/run/gvfs/smb-share"));
  EXPECT_EQ(manager.state(share.id), ConnectionState::connected());
  EXPECT_EQ(manager.mountedFolder(share.id), QStringLiteral("/run/gvfs/smb-share/sub dir"));
  const RemoteConnectionManager& store = RemoteConnectionManager::shared();
  EXPECT_TRUE(store.connection(share.id)->lastConnectedAt.has_value());
  ASSERT_FALSE(store.recentServers().isEmpty());
  EXPECT_EQ(store.recentServers().first().port, 4455);

  clock.advance(100);  // the attempt's time-out is over with
  EXPECT_EQ(manager.state(share.id), ConnectionState::connected());
  mounter.leave(QStringLiteral("smb://kvshare@127.0.0.1:4455/share/"));
  EXPECT_EQ(manager.state(share.id), ConnectionState::reconnecting(1));
  EXPECT_TRUE(manager.mountedFolder(share.id).isEmpty());
  clock.advance(2);
  EXPECT_EQ(manager.state(share.id), ConnectionState::connecting());
}

// A time-out belongs to the attempt that armed it: one left over from a failed attempt does not
// end the retry that is connecting when it falls due.
TEST_F(RemoteMountTest, AnEarlierAttemptsTimeOutEndsNothing) {
  const RemoteConnection share = save(smbShare());
  manager.mount(share.id);
  clock.advance(1);
  mounter.fail(mounter.asked.last().attempt, QStringLiteral("Failed to mount Windows share: Connection refused"));
  EXPECT_EQ(manager.state(share.id), ConnectionState::reconnecting(1));
  clock.advance(2);  // t = 3: the retry
  ASSERT_EQ(manager.state(share.id), ConnectionState::connecting());
  clock.advance(12.5);  // t = 15.5: the first attempt's time-out has passed
  EXPECT_EQ(manager.state(share.id), ConnectionState::connecting());
  EXPECT_FALSE(mounter.asked.last().cancelled);
  clock.advance(3);  // t = 18.5: the retry's own
  EXPECT_EQ(manager.state(share.id), ConnectionState::reconnecting(2));
  // A failure reported for an attempt given up already changes nothing.
  mounter.fail(mounter.asked.first().attempt, QStringLiteral("late"));
  EXPECT_EQ(manager.state(share.id), ConnectionState::reconnecting(2));
}

// The user's Disconnect holds until the next Connect, whether the share was mounted, being
// mounted or waiting for a retry; Connect then works as before, losses retried again.
TEST_F(RemoteMountTest, DisconnectStaysDisconnected) {
  const RemoteConnection share = save(smbShare());
  const QString root = QStringLiteral("smb://kvshare@127.0.0.1:4455/share/");
  manager.mount(share.id);
  mounter.arrive(root);
  ASSERT_EQ(manager.state(share.id), ConnectionState::connected());
  QString failure = QStringLiteral("unset");
  manager.unmount(share.id, [&](const QString& f) { failure = f; });
  EXPECT_TRUE(failure.isEmpty());
  EXPECT_EQ(mounter.unmountsAsked.size(), 1);
  EXPECT_EQ(manager.state(share.id), ConnectionState::disconnected());
  clock.advance(600);
  EXPECT_EQ(mounter.asked.size(), 1);
  EXPECT_EQ(announced.of(share.id), (QList<ConnectionState>{ConnectionState::connecting(), ConnectionState::connected(),
                                                            ConnectionState::disconnected()}));

  // While connecting: the attempt is given up.
  manager.mount(share.id);
  manager.unmount(share.id);
  EXPECT_TRUE(mounter.asked.last().cancelled);
  EXPECT_EQ(manager.state(share.id), ConnectionState::disconnected());
  // While waiting for a retry: the retry is called off.
  manager.mount(share.id);
  clock.advance(15);
  ASSERT_EQ(manager.state(share.id), ConnectionState::reconnecting(1));
  manager.unmount(share.id);
  clock.advance(600);
  EXPECT_EQ(manager.state(share.id), ConnectionState::disconnected());
  EXPECT_EQ(mounter.asked.size(), 3);

  // Connect again: a loss is retried as before.
  manager.mount(share.id);
  mounter.arrive(root);
  mounter.leave(root);
  EXPECT_EQ(manager.state(share.id), ConnectionState::reconnecting(1));
}

// An eject that fails is no Disconnect: the share stays connected, and the caller hears why.
TEST_F(RemoteMountTest, AFailedEjectIsReportedAndTheShareStaysConnected) {
  const RemoteConnection share = save(smbShare());
  manager.mount(share.id);
  mounter.arrive(QStringLiteral("smb://kvshare@127.0.0.1:4455/share/"), QStringLiteral("/run/gvfs/s"));
  const qsizetype told = announced.told.size();
  mounter.unmountFailure = QStringLiteral("Device or resource busy");
  QString failure;
  manager.unmount(share.id, [&](const QString& f) { failure = f; });
  EXPECT_EQ(failure, QStringLiteral("Device or resource busy"));
  EXPECT_EQ(manager.state(share.id), ConnectionState::connected());
  EXPECT_EQ(manager.mountedFolder(share.id), QStringLiteral("/run/gvfs/s"));
  EXPECT_EQ(announced.told.size(), told);
  // Lost later, it is retried like any lost share.
  mounter.leave(QStringLiteral("smb://kvshare@127.0.0.1:4455/share/"));
  EXPECT_EQ(manager.state(share.id), ConnectionState::reconnecting(1));
}

// Two mounts under way on one host: an arriving share goes only to the one of its port.
TEST_F(RemoteMountTest, TwoPendingMountsOnOneHostWithDifferentPorts) {
  const RemoteConnection first = save(smbShare(4455));
  const RemoteConnection second = save(smbShare(4456));
  manager.mount(first.id);
  manager.mount(second.id);
  mounter.arrive(QStringLiteral("smb://kvshare@127.0.0.1:4456/share/"));
  EXPECT_EQ(manager.state(first.id), ConnectionState::connecting());
  EXPECT_EQ(manager.state(second.id), ConnectionState::connected());
  mounter.arrive(QStringLiteral("smb://kvshare@127.0.0.1:4455/share/"));
  EXPECT_EQ(manager.state(first.id), ConnectionState::connected());
  // Each goes with its own share only.
  mounter.leave(QStringLiteral("smb://kvshare@127.0.0.1:4456/share/"));
  EXPECT_EQ(manager.state(first.id), ConnectionState::connected());
  EXPECT_EQ(manager.state(second.id), ConnectionState::reconnecting(1));
}

// Mounts that are not the connection's share, however alike, neither complete its mount nor,
// going away, start its retries. The share itself counts whatever the case of its host or name.
TEST_F(RemoteMountTest, LookAlikeSharesMatchNothing) {
  const RemoteConnection pending = save(smbShare());
  RemoteConnection mountedShare = smbShare();
  mountedShare.remotePath = QStringLiteral("/other");
  mountedShare = save(mountedShare);
  manager.mount(mountedShare.id);
  mounter.arrive(QStringLiteral("smb://kvshare@127.0.0.1:4455/other/"));
  ASSERT_EQ(manager.state(mountedShare.id), ConnectionState::connected());
  manager.mount(pending.id);

  const char* hostile[] = {
      "smb://127.0.0.1:4456/share/",               // another port
      "smb://127.0.0.1/share/",                    // the protocol's own port
      "smb://127.0.0.1:4455/sharex/",              // a share whose name begins the same
      "smb://127.0.0.1:4455/",                     // the server, not a share
      "smb://127.0.0.1:4455/share/../other/",      // a path that steps out
      "http://127.0.0.1:4455/share/",              // another scheme
      "smb://127.0.0.1.evil.example:4455/share/",  // a look-alike host
      "smb://evil.example/127.0.0.1:4455/share/",  // the host's text in the path
      "smb:///127.0.0.1/share/",                   // no host at all
      "file:///run/gvfs/smb-share:server=127.0.0.1,share=share",
      "not a url at all",
  };
  for (const char* root : hostile) {
    SCOPED_TRACE(root);
    mounter.arrive(QString::fromUtf8(root));
    EXPECT_EQ(manager.state(pending.id), ConnectionState::connecting());
    mounter.leave(QString::fromUtf8(root));
    EXPECT_EQ(manager.state(mountedShare.id), ConnectionState::connected());
  }
  mounter.arrive(QStringLiteral("smb://KVSHARE@127.0.0.1:4455/SHARE/"));
  EXPECT_EQ(manager.state(pending.id), ConnectionState::connected());
}

// The keychain password goes to the mounter beside the URL, never inside it; a guest or an
// anonymous login gives none, and asks for a guest login instead.
TEST_F(RemoteMountTest, ThePasswordTravelsOnlyBesideTheURL) {
  const RemoteConnection share = save(smbShare());
  RemoteConnectionManager::shared().savePassword(QStringLiteral("p@ss:w/rd"), share.id);
  manager.mount(share.id);
  ASSERT_EQ(mounter.asked.size(), 1);
  ShareMountRequest request = mounter.asked.last().request;
  EXPECT_EQ(request.location.toString(), QStringLiteral("smb://kvshare@127.0.0.1:4455/share"));
  EXPECT_TRUE(request.location.password().isEmpty());
  EXPECT_EQ(request.password, QStringLiteral("p@ss:w/rd"));
  EXPECT_FALSE(request.anonymous);

  RemoteConnection guest = smbShare(4456);
  guest.guestAccess = true;
  guest = save(guest);
  RemoteConnectionManager::shared().savePassword(QStringLiteral("unused"), guest.id);
  manager.mount(guest.id);
  request = mounter.asked.last().request;
  EXPECT_EQ(request.location.toString(), QStringLiteral("smb://127.0.0.1:4456/share"));
  EXPECT_TRUE(request.password.isEmpty());
  EXPECT_TRUE(request.anonymous);
}

// A refused login is final: the same name and password would only be refused again.
TEST_F(RemoteMountTest, ARefusedLoginFailsAtOnceWithItsReason) {
  const RemoteConnection share = save(smbShare());
  manager.mount(share.id);
  const QString reason = QStringLiteral("Authentication failed: wrong user name or password");
  mounter.fail(mounter.asked.last().attempt, reason, true);
  EXPECT_EQ(manager.state(share.id), ConnectionState::failed(reason));
  clock.advance(600);
  EXPECT_EQ(mounter.asked.size(), 1);
}

// What cannot be mounted fails at once, without asking the mounter and without retries; AFP goes
// through the mounter like the other shares.
TEST_F(RemoteMountTest, ProtocolsThatCannotBeMountedFailAtOnce) {
  RemoteConnection sftp = smbShare();
  sftp.protocol = NetworkProtocol::sftp;
  RemoteConnection nfs = smbShare();
  nfs.protocol = NetworkProtocol::nfs;
  nfs.host = QStringLiteral("nas");
  nfs.port = 2049;
  nfs.remotePath.clear();
  RemoteConnection badHost = smbShare();
  badHost.host = QStringLiteral("bad host");
  struct Case {
    RemoteConnection connection;
    QString reason;
  };
  const Case cases[] = {
      {sftp, QStringLiteral("SFTP servers are not mounted as shares: Korvale opens them in a pane itself.")},
      {nfs, QStringLiteral("Korvale does not mount NFS exports. Mount this one as root (or with an /etc/fstab entry), "
                           "then open its folder in Korvale:\nmount -t nfs nas:/ /mnt/nas")},
      {badHost, QStringLiteral("Cannot build mount URL for SMB")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason.toStdString());
    save(c.connection);
    manager.mount(c.connection.id);
    EXPECT_EQ(announced.of(c.connection.id),
              (QList<ConnectionState>{ConnectionState::connecting(), ConnectionState::failed(c.reason)}));
  }
  clock.advance(600);
  EXPECT_TRUE(mounter.asked.isEmpty());

  RemoteConnection afp = smbShare(548, QStringLiteral("/Volume"));
  afp.protocol = NetworkProtocol::afp;
  afp = save(afp);
  manager.mount(afp.id);
  ASSERT_EQ(mounter.asked.size(), 1);
  EXPECT_EQ(mounter.asked.last().request.location.toString(), QStringLiteral("afp://kvshare@127.0.0.1/Volume"));
  mounter.arrive(QStringLiteral("afp://kvshare@127.0.0.1/Volume/"));
  EXPECT_EQ(manager.state(afp.id), ConnectionState::connected());
  // An id that is not saved: mounting does nothing, unmounting records disconnected.
  const QUuid unknown = QUuid::createUuid();
  manager.mount(unknown);
  EXPECT_TRUE(announced.of(unknown).isEmpty());
  manager.unmount(unknown);
  EXPECT_EQ(manager.state(unknown), ConnectionState::disconnected());
}

// A share mounted before (by an earlier run or another program) is used as it is, and a share
// that goes away outside Korvale starts the retries of the connection it belongs to.
TEST_F(RemoteMountTest, SharesMountedElsewhereCount) {
  const RemoteConnection share = save(smbShare());
  mounter.current << ShareMount{QUrl(QStringLiteral("smb://127.0.0.1:4455/share/")), QStringLiteral("/run/gvfs/x")};
  manager.mount(share.id);
  EXPECT_EQ(manager.state(share.id), ConnectionState::connected());
  EXPECT_TRUE(mounter.asked.isEmpty());

  const RemoteConnection other = save(smbShare(4455, QStringLiteral("/music")));
  mounter.arrive(QStringLiteral("smb://127.0.0.1:4455/music/"));
  EXPECT_EQ(manager.state(other.id), ConnectionState::disconnected());  // nobody asked for it
  mounter.leave(QStringLiteral("smb://127.0.0.1:4455/music/"));
  EXPECT_EQ(manager.state(other.id), ConnectionState::reconnecting(1));
}

// A state set on another thread is recorded and announced on the main thread, once.
TEST_F(RemoteMountTest, AStateFromAnotherThreadIsAnnouncedOnTheMainThread) {
  const QUuid id = QUuid::createUuid();
  bool onMain = false;
  QObject receiver;
  Notifications::observeRemoteConnectionStateDidChange(&receiver, [&](const QUuid&, const ConnectionState&) {
    onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
  });
  std::thread worker([&] { manager.setState(ConnectionState::connecting(), id); });
  worker.join();
  EXPECT_EQ(manager.state(id), ConnectionState::disconnected());
  ASSERT_TRUE(test::waitUntil([&] { return manager.state(id) == ConnectionState::connecting(); }));
  EXPECT_TRUE(onMain);
  manager.setState(ConnectionState::connecting(), id);
  EXPECT_EQ(announced.of(id), QList<ConnectionState>{ConnectionState::connecting()});
}
