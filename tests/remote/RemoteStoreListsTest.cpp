#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <array>
#include <memory>

#include "files/seams/NotificationNames.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"
#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteMountManager.h"
#include "remote/RemoteProviderManager.h"
#include "remote/TerminalLauncher.h"
#include "remote/servers/RemoteServicesBridge.h"
#include "support/FakeShareMounter.h"
#include "support/TestSupport.h"

using namespace korvale;

namespace {

class CountingProvider : public RemoteFileProvider {
 public:
  explicit CountingProvider(const RemoteConnection& c) : connection(c) {}
  QUuid connectionId() const override { return connection.id; }
  QString scheme() const override { return QStringLiteral("sftp"); }
  QString host() const override { return connection.host; }
  bool isConnected() const override { return connected; }
  RemoteOutcome connect(const std::optional<QString>& password) override {
    if (password != QStringLiteral("right")) return RemoteFileProviderError::authFailed(QStringLiteral("no"));
    connected = true;
    return std::nullopt;
  }
  void disconnect() override {
    connected = false;
    ++disconnects;
  }
  RemoteResult<QList<RemoteEntry>> listDirectory(const QString&) override { return QList<RemoteEntry>{}; }
  RemoteOutcome download(const QString&, const QString&, const Progress&, const std::atomic<bool>*) override {
    return {};
  }
  RemoteOutcome upload(const QString&, const QString&, const Progress&, const std::atomic<bool>*) override {
    return {};
  }
  RemoteOutcome remove(const QString&) override { return {}; }
  RemoteOutcome createDirectory(const QString&) override { return {}; }
  RemoteOutcome rename(const QString&, const QString&) override { return {}; }
  RemoteOutcome move(const QString&, const QString&) override { return {}; }

  RemoteConnection connection;
  std::atomic<bool> connected{false};
  int disconnects = 0;
};

// A provider whose connect waits until the test lets it go (for at most half a minute, so that a
// failing test never holds a worker for good).
class HeldProvider : public CountingProvider {
 public:
  using CountingProvider::CountingProvider;
  RemoteOutcome connect(const std::optional<QString>& password) override {
    ++connects;
    release.tryAcquire(1, 30000);
    if (refuse) return RemoteFileProviderError::connectionFailed(QStringLiteral("refused"));
    return CountingProvider::connect(password);
  }

  QSemaphore release;
  std::atomic<int> connects{0};
  std::atomic<bool> refuse{false};
};

RemoteConnection server(NetworkProtocol protocol, const QString& host) {
  RemoteConnection c;
  c.protocol = protocol;
  c.host = host;
  c.port = defaultPort(protocol);
  return c;
}

class RemoteStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoteConnectionManager::resetSharedForTesting();
    RemoteProviderManager::resetSharedForTesting();
  }
  void TearDown() override {
    RemoteProviderManager::resetSharedForTesting();
    RemoteConnectionManager::resetSharedForTesting();
  }
  // A saved SFTP connection with the password its providers take, each of which is a HeldProvider
  // put in `made`. A null id when the password could not be saved.
  static RemoteConnection savedWithHeldProviders(QList<std::shared_ptr<HeldProvider>>& made) {
    RemoteProviderManager::shared().setFactory([&made](const RemoteConnection& c) {
      auto p = std::make_shared<HeldProvider>(c);
      made.append(p);
      return p;
    });
    RemoteConnectionManager& store = RemoteConnectionManager::shared();
    RemoteConnection c = server(NetworkProtocol::sftp, QStringLiteral("h"));
    store.addConnection(c);
    if (store.savePassword(QStringLiteral("right"), c.id) != std::nullopt) c.id = QUuid();
    return c;
  }
};

}  // namespace

TEST_F(RemoteStoreTest, RecentServersMoveToTheFrontAndKeepTwenty) {
  RemoteConnectionManager& store = RemoteConnectionManager::shared();
  QObject receiver;
  int posts = 0;
  QObject::connect(&store, &RemoteConnectionManager::recentServersDidChange, &receiver, [&] { ++posts; });
  store.recordRecentServer(QStringLiteral("a"), NetworkProtocol::sftp, 22);
  store.recordRecentServer(QStringLiteral("b"), NetworkProtocol::sftp, 22);
  const QUuid firstA = store.recentServers()[1].id;
  store.recordRecentServer(QStringLiteral("a"), NetworkProtocol::sftp, 22);
  ASSERT_EQ(store.recentServers().size(), 2);
  EXPECT_EQ(store.recentServers()[0].host, QStringLiteral("a"));
  EXPECT_NE(store.recentServers()[0].id, firstA);
  store.recordRecentServer(QStringLiteral("A"), NetworkProtocol::sftp, 22);
  store.recordRecentServer(QStringLiteral("a"), NetworkProtocol::sftp, 2222);
  store.recordRecentServer(QStringLiteral("a"), NetworkProtocol::ftp, 22);
  EXPECT_EQ(store.recentServers().size(), 5);
  EXPECT_EQ(posts, 6);
  for (int i = 0; i < 30; ++i) store.recordRecentServer(QStringLiteral("h%1").arg(i), NetworkProtocol::ftp, 21);
  EXPECT_EQ(store.recentServers().size(), 20);
  EXPECT_EQ(store.recentServers().first().host, QStringLiteral("h29"));
  EXPECT_EQ(store.recentServers().last().host, QStringLiteral("h10"));

  RemoteConnectionManager::resetSharedForTesting();
  EXPECT_EQ(RemoteConnectionManager::shared().recentServers().size(), 20);
  EXPECT_EQ(RemoteConnectionManager::shared().recentServers().first().host, QStringLiteral("h29"));
}

TEST_F(RemoteStoreTest, BookmarksGoWithTheirConnectionAndRecentServersStay) {
  RemoteConnectionManager& store = RemoteConnectionManager::shared();
  const RemoteConnection c = server(NetworkProtocol::sftp, QStringLiteral("h"));
  store.addConnection(c);
  store.savePassword(QStringLiteral("pw"), c.id);
  RemoteBookmark bookmark;
  bookmark.connectionID = c.id;
  bookmark.label = QStringLiteral("logs");
  bookmark.path = QStringLiteral("/var/log");
  const QUuid callersId = bookmark.id;
  store.addBookmark(bookmark);
  store.addBookmark(bookmark);
  ASSERT_EQ(store.bookmarks().size(), 2);
  EXPECT_NE(store.bookmarks()[0].id, callersId);
  EXPECT_NE(store.bookmarks()[0].id, store.bookmarks()[1].id);
  store.recordRecentServer(c.host, c.protocol, c.port);

  RemoteConnectionManager::resetSharedForTesting();
  ASSERT_EQ(RemoteConnectionManager::shared().bookmarks().size(), 2);
  EXPECT_EQ(RemoteConnectionManager::shared().bookmarks()[0].path, QStringLiteral("/var/log"));

  RemoteConnectionManager::shared().deleteConnection(c.id);
  EXPECT_TRUE(RemoteConnectionManager::shared().bookmarks().isEmpty());
  EXPECT_FALSE(RemoteConnectionManager::shared().loadPassword(c.id).has_value());
  EXPECT_EQ(RemoteConnectionManager::shared().recentServers().size(), 1);
}

TEST_F(RemoteStoreTest, ProviderCacheSharesDropsAndStamps) {
  QList<std::shared_ptr<CountingProvider>> made;
  RemoteProviderManager& cache = RemoteProviderManager::shared();
  cache.setFactory([&](const RemoteConnection& c) {
    auto p = std::make_shared<CountingProvider>(c);
    made.append(p);
    return p;
  });
  RemoteConnectionManager& store = RemoteConnectionManager::shared();
  RemoteConnection sftp = server(NetworkProtocol::sftp, QStringLiteral("old.example"));
  const RemoteConnection ftp = server(NetworkProtocol::ftp, QStringLiteral("ftp.example"));
  const RemoteConnection smb = server(NetworkProtocol::smb, QStringLiteral("nas"));
  store.addConnection(sftp);
  store.addConnection(ftp);
  store.addConnection(smb);

  const RemoteFileProviderPtr first = cache.provider(sftp.id);
  ASSERT_TRUE(first);
  EXPECT_EQ(cache.provider(sftp.id), first);
  EXPECT_FALSE(cache.provider(smb.id));
  EXPECT_FALSE(cache.provider(QUuid::createUuid()));
  const RemoteFileProviderPtr ftpProvider = cache.provider(ftp.id);

  // A successful connect stamps the saved connection and records the server.
  bool done = false;
  cache.connect(first, QStringLiteral("right"), sftp.id, [&](RemoteResult<RemoteFileProviderPtr> result) {
    EXPECT_TRUE(std::holds_alternative<RemoteFileProviderPtr>(result));
    done = true;
  });
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  EXPECT_TRUE(store.connection(sftp.id)->lastConnectedAt.has_value());
  ASSERT_EQ(store.recentServers().size(), 1);
  EXPECT_EQ(store.recentServers()[0].host, QStringLiteral("old.example"));
  // ... and the stamp alone does not drop the provider.
  EXPECT_EQ(cache.provider(sftp.id), first);

  done = false;
  cache.connect(ftpProvider, QStringLiteral("wrong"), ftp.id, [&](RemoteResult<RemoteFileProviderPtr> result) {
    ASSERT_TRUE(std::holds_alternative<RemoteFileProviderError>(result));
    EXPECT_EQ(std::get<RemoteFileProviderError>(result).description(), QStringLiteral("Authentication failed: no"));
    done = true;
  });
  ASSERT_TRUE(test::waitUntil([&] { return done; }));
  EXPECT_EQ(store.recentServers().size(), 1);

  // Editing the host keeps the cached provider, which still talks to the old host until it is
  // dropped; the next one is made from the edited record.
  sftp = *store.connection(sftp.id);
  sftp.host = QStringLiteral("new.example");
  store.updateConnection(sftp);
  EXPECT_EQ(made[0]->disconnects, 0);
  EXPECT_EQ(cache.provider(sftp.id), first);
  EXPECT_EQ(first->host(), QStringLiteral("old.example"));
  cache.disconnect(sftp.id);
  EXPECT_EQ(made[0]->disconnects, 1);
  const RemoteFileProviderPtr second = cache.provider(sftp.id);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->host(), QStringLiteral("new.example"));

  // Deleting a connection drops its provider; the other stays.
  store.deleteConnection(ftp.id);
  EXPECT_EQ(made[1]->disconnects, 1);
  EXPECT_FALSE(cache.provider(ftp.id));
  EXPECT_EQ(cache.provider(sftp.id), second);
  cache.disconnect(sftp.id);
  EXPECT_NE(cache.provider(sftp.id), second);
}

// An edited connection keeps a connected provider (the panes work through it), but a provider that
// is not connected, only looked up (a pane listing a server step) or whose session ended, is made
// again from the edited record: the next connect reaches the server as the connection names it now.
// A connect's stamp of lastConnectedAt is no edit.
TEST_F(RemoteStoreTest, AnEditedConnectionIsConnectedAsEditedUnlessItsProviderIsConnected) {
  QList<std::shared_ptr<CountingProvider>> made;
  RemoteProviderManager::shared().setFactory([&](const RemoteConnection& c) {
    auto p = std::make_shared<CountingProvider>(c);
    made.append(p);
    return p;
  });
  RemoteConnectionManager& store = RemoteConnectionManager::shared();
  RemoteServicesBridge bridge;
  const auto connect = [&](const QUuid& id) {
    RemoteFileProviderPtr connected;
    bridge.connect(id, [&](RemoteResult<RemoteFileProviderPtr> result) {
      if (auto* provider = std::get_if<RemoteFileProviderPtr>(&result)) connected = *provider;
    });
    EXPECT_TRUE(test::waitUntil([&] { return connected != nullptr; }));
    return connected;
  };
  const auto editHost = [&](const QUuid& id, const QString& host) {
    RemoteConnection c = *store.connection(id);
    c.host = host;
    store.updateConnection(c);
  };
  RemoteConnection c = server(NetworkProtocol::sftp, QStringLiteral("old.example"));
  store.addConnection(c);
  ASSERT_EQ(store.savePassword(QStringLiteral("right"), c.id), std::nullopt);

  // Only looked up, then edited: the connect goes to the edited host.
  const RemoteFileProviderPtr looked = bridge.provider(c.id);
  ASSERT_TRUE(looked);
  editHost(c.id, QStringLiteral("new.example"));
  const RemoteFileProviderPtr first = connect(c.id);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->host(), QStringLiteral("new.example"));
  EXPECT_EQ(made.size(), 2);
  EXPECT_EQ(made[0]->disconnects, 1);

  // Connected (and stamped by its connect), then edited: it stays while connected.
  editHost(c.id, QStringLiteral("third.example"));
  EXPECT_EQ(bridge.provider(c.id), first);
  EXPECT_EQ(connect(c.id), first);
  EXPECT_EQ(made.size(), 2);
  // Its session ended on its own: the next connect is made from the edited record.
  made[1]->connected = false;
  const RemoteFileProviderPtr second = connect(c.id);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->host(), QStringLiteral("third.example"));

  // A stamp alone keeps a provider that is not connected.
  made.back()->connected = false;
  RemoteConnection stamped = *store.connection(c.id);
  stamped.lastConnectedAt = QDateTime::currentDateTimeUtc().addDays(1);
  store.updateConnection(stamped);
  EXPECT_EQ(bridge.provider(c.id), second);
}

// Openers of a connection whose provider is connecting wait for that one connect. Each is answered
// when the connect it waits for ends, also when that provider was dropped meanwhile (a disconnect)
// and a new one connects for the next opener.
TEST_F(RemoteStoreTest, OpenersWaitForTheConnectOnItsWayAndEachIsAnswered) {
  QList<std::shared_ptr<HeldProvider>> made;
  const RemoteConnection c = savedWithHeldProviders(made);
  ASSERT_FALSE(c.id.isNull());
  RemoteServicesBridge bridge;
  // Shared with the completions, which may run after a failed test has returned.
  const auto answers = std::make_shared<std::array<int, 3>>();
  const auto opener = [answers](size_t i) {
    return [answers, i](RemoteResult<RemoteFileProviderPtr> result) {
      EXPECT_TRUE(std::holds_alternative<RemoteFileProviderPtr>(result)) << "opener " << i;
      ++(*answers)[i];
    };
  };
  const auto letGo = qScopeGuard([&] {
    for (const auto& provider : made) provider->release.release();
    waitForBackgroundWork(30000);
  });

  bridge.connect(c.id, opener(0));
  bridge.connect(c.id, opener(1));
  ASSERT_EQ(made.size(), 1);
  ASSERT_TRUE(test::waitUntil([&] { return made[0]->connects == 1; }));
  // Disconnected while it connects: the next opener gets a new provider, and its own connect.
  bridge.disconnect(c.id);
  bridge.connect(c.id, opener(2));
  ASSERT_EQ(made.size(), 2);
  ASSERT_TRUE(test::waitUntil([&] { return made[1]->connects == 1; }));

  made[0]->release.release();
  EXPECT_TRUE(test::waitUntil([&] { return (*answers)[0] == 1 && (*answers)[1] == 1; }));
  made[1]->release.release();
  EXPECT_TRUE(test::waitUntil([&] { return (*answers)[2] == 1; }));
  QTest::qWait(50);
  EXPECT_EQ(*answers, (std::array<int, 3>{1, 1, 1}));
  EXPECT_EQ(made[0]->connects, 1);
  EXPECT_EQ(made[1]->connects, 1);
  EXPECT_EQ(bridge.state(c.id), ConnectionState::connected());
}

// A provider dropped while it connects (a Disconnect) and replaced by a new one for the next opener:
// its late result is its openers' alone. A late failure drops neither the new provider nor tells
// the connection failed; a late success does not tell it connected after the user's Disconnect.
TEST_F(RemoteStoreTest, ALateResultOfADroppedProviderLeavesItsSuccessorAndTheState) {
  QList<std::shared_ptr<HeldProvider>> made;
  const RemoteConnection c = savedWithHeldProviders(made);
  ASSERT_FALSE(c.id.isNull());
  RemoteServicesBridge bridge;
  const auto answered = std::make_shared<std::array<int, 4>>();
  const auto opener = [answered](size_t i) {
    return [answered, i](RemoteResult<RemoteFileProviderPtr>) { ++(*answered)[i]; };
  };
  const auto letGo = qScopeGuard([&] {
    for (const auto& provider : made) provider->release.release();
    waitForBackgroundWork(30000);
  });

  // A late failure, after the next provider connected.
  bridge.connect(c.id, opener(0));
  ASSERT_TRUE(test::waitUntil([&] { return made.size() == 1 && made[0]->connects == 1; }));
  bridge.disconnect(c.id);
  bridge.connect(c.id, opener(1));
  ASSERT_EQ(made.size(), 2);
  made[1]->release.release();
  ASSERT_TRUE(test::waitUntil([&] { return (*answered)[1] == 1; }));
  made[0]->refuse = true;
  made[0]->release.release();
  ASSERT_TRUE(test::waitUntil([&] { return (*answered)[0] == 1; }));
  EXPECT_EQ(bridge.provider(c.id), made[1]);
  EXPECT_EQ(made[1]->disconnects, 0);
  EXPECT_EQ(bridge.state(c.id), ConnectionState::connected());

  // A late success, after the user's Disconnect.
  bridge.disconnect(c.id);
  bridge.connect(c.id, opener(2));
  ASSERT_TRUE(test::waitUntil([&] { return made.size() == 3 && made[2]->connects == 1; }));
  bridge.disconnect(c.id);
  ASSERT_EQ(bridge.state(c.id), ConnectionState::disconnected());
  made[2]->release.release();
  ASSERT_TRUE(test::waitUntil([&] { return (*answered)[2] == 1; }));
  EXPECT_EQ(bridge.state(c.id), ConnectionState::disconnected());
}

// The terminal gets "-e" and ssh's own argument list, never a shell line: strict checking against
// Korvale's known hosts, the connection's key and nothing else for a key login, the port off 22,
// the login after "--", and last the command that starts the shell in the folder shown.
TEST(TerminalLauncher, RunsSshWithTheTrustedHostsTheKeyAndTheFolder) {
  RemoteConnection c = server(NetworkProtocol::sftp, QStringLiteral("h.example"));
  c.username = QStringLiteral("ana");
  const QStringList checking = {
      "-e", "ssh", "-t", "-o", "StrictHostKeyChecking=yes", "-o", "UserKnownHostsFile=/k/known_hosts"};
  TerminalLaunch launch =
      TerminalLauncher::plan(c, QString(), QStringLiteral("/opt/My Term/term"), QStringLiteral("/k/known_hosts"));
  EXPECT_EQ(launch.program, QStringLiteral("/opt/My Term/term"));
  EXPECT_EQ(launch.arguments, checking + QStringList({"--", "ana@h.example"}));

  c.port = 2222;
  c.username.clear();
  c.authMethod = RemoteAuthMethod::sshKey;
  c.sshKeyPath = QStringLiteral("/home/ana/.ssh/id work");
  launch = TerminalLauncher::plan(c, QStringLiteral("/srv/www"), QStringLiteral("t"), QStringLiteral("/k/known_hosts"));
  EXPECT_EQ(launch.arguments, checking + QStringList({"-o", "IdentitiesOnly=yes", "-i", "/home/ana/.ssh/id work", "-p",
                                                      "2222", "--", "h.example", "cd '/srv/www'; exec \"$SHELL\" -l"}));
  // A key login without a key file is ssh's usual search; a password never appears at all.
  c.sshKeyPath.clear();
  EXPECT_FALSE(TerminalLauncher::plan(c, {}, QStringLiteral("t"), {}).arguments.contains(QStringLiteral("-i")));

  // No terminal set and none installed: the message names the field of Settings that sets one.
  {
    const QByteArray path = qgetenv("PATH");
    const QByteArray chosen = qgetenv("TERMINAL");
    QTemporaryDir nothing;
    qputenv("PATH", QFile::encodeName(nothing.path()));
    qunsetenv("TERMINAL");
    const QString error = TerminalLauncher::plan(c, {}, QString(), {}).error;
    qputenv("PATH", path);
    if (!chosen.isEmpty()) qputenv("TERMINAL", chosen);
    EXPECT_EQ(
        error,
        QString::fromUtf8(
            "No terminal application was found. Set one in Settings: General, \u201CTerminal Application\u201D."));
  }

  c.host = QStringLiteral("-oProxyCommand=x");
  EXPECT_FALSE(TerminalLauncher::plan(c, {}, QStringLiteral("t"), QString()).error.isEmpty());
  EXPECT_FALSE(TerminalLauncher::plan(server(NetworkProtocol::ftp, QStringLiteral("h")), {}, QStringLiteral("t"), {})
                   .error.isEmpty());
}

// The folder reaches the server's shell as it is named, whatever characters it holds: a POSIX
// shell runs the command and the "login shell" it starts tells where it was started.
TEST(TerminalLauncher, TheFolderIsQuotedForTheServersShell) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString reporter = test::writeFile(root.path() + QStringLiteral("/report-folder"), "#!/bin/sh\npwd -P\n");
  ASSERT_TRUE(QFile::setPermissions(reporter, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  const QStringList names = {QStringLiteral("plain"),
                             QStringLiteral("it's \"odd\" $(touch pwned) `x` ; & | * \\ $HOME"),
                             QStringLiteral("-dash"), QStringLiteral("line\nbreak")};
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const QString folder = root.path() + u'/' + name;
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& given : {folder, name}) {
      QProcess shell;
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert(QStringLiteral("SHELL"), reporter);
      shell.setProcessEnvironment(environment);
      shell.setWorkingDirectory(root.path());
      shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), TerminalLauncher::remoteCommand(given)});
      ASSERT_TRUE(shell.waitForFinished(10000));
      EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()).chopped(1), QFileInfo(folder).canonicalFilePath());
      EXPECT_EQ(shell.readAllStandardError(), QByteArray());
    }
  }
  EXPECT_FALSE(QFileInfo::exists(root.path() + QStringLiteral("/pwned")));
}

// The sidebar's status dots follow RemoteConnectionStateDidChange: every change of a connection's
// state is told once, with the connection's id and the new state, and what the services then
// report is that state.
TEST_F(RemoteStoreTest, ConnectionStatesAreToldWhenTheyChange) {
  RemoteProviderManager::shared().setFactory(
      [](const RemoteConnection& c) { return std::make_shared<CountingProvider>(c); });
  RemoteConnectionManager& store = RemoteConnectionManager::shared();
  const RemoteConnection c = server(NetworkProtocol::sftp, QStringLiteral("h"));
  store.addConnection(c);
  RemoteServicesBridge bridge;
  QObject receiver;
  QList<ConnectionState> told;
  Notifications::observeRemoteConnectionStateDidChange(&receiver, [&](const QUuid& id, const ConnectionState& state) {
    EXPECT_EQ(id, c.id);
    told << state;
  });
  const auto state = [&] {
    for (const RemoteServerInfo& info : bridge.connections())
      if (info.id == c.id) {
        EXPECT_EQ(info.state, bridge.state(c.id));
        return info.state;
      }
    return ConnectionState::failed(QStringLiteral("missing"));
  };
  const auto connect = [&] {
    bool done = false;
    bridge.connect(c.id, [&](RemoteResult<RemoteFileProviderPtr>) { done = true; });
    return test::waitUntil([&] { return done; });
  };

  store.savePassword(QStringLiteral("wrong"), c.id);
  ASSERT_TRUE(connect());
  EXPECT_EQ(state().kind, ConnectionState::Kind::failed);
  EXPECT_FALSE(state().reason.isEmpty());
  ASSERT_EQ(told.size(), 2);
  EXPECT_EQ(told[0], ConnectionState::connecting());
  EXPECT_EQ(told[1], state());

  store.savePassword(QStringLiteral("right"), c.id);
  ASSERT_TRUE(connect());
  EXPECT_EQ(state(), ConnectionState::connected());
  EXPECT_EQ(told.mid(2), (QList<ConnectionState>{ConnectionState::connecting(), ConnectionState::connected()}));
  ASSERT_TRUE(connect());  // already connected: nothing changes
  EXPECT_EQ(told.size(), 4);

  bridge.disconnect(c.id);
  EXPECT_EQ(state(), ConnectionState::disconnected());
  EXPECT_EQ(told.size(), 5);
  bridge.disconnect(c.id);
  EXPECT_EQ(told.size(), 5);
}

// The panes and the sidebar reach shares through RemoteServices: a server record carries the user
// name and the live state, mount() and the state broadcast lead to the mount's folder, and the
// sidebar's Disconnect unmounts a share for good.
TEST_F(RemoteStoreTest, SharesThroughTheServicesMountShowTheirFolderAndDisconnect) {
  test::FakeClock clock;
  test::FakeShareMounter mounter;
  RemoteMountManager::resetSharedForTesting(&clock, &mounter);
  RemoteConnection share = server(NetworkProtocol::smb, QStringLiteral("nas.example"));
  share.remotePath = QStringLiteral("/media/films");
  share.username = QStringLiteral("ana");
  RemoteConnectionManager::shared().addConnection(share);
  RemoteServicesBridge bridge;
  QObject receiver;
  QString openedFolder;
  Notifications::observeRemoteConnectionStateDidChange(&receiver, [&](const QUuid& id, const ConnectionState& state) {
    if (id == share.id && state == ConnectionState::connected()) openedFolder = bridge.mountedFolder(id);
  });
  bridge.mount(share.id);
  EXPECT_EQ(bridge.state(share.id), ConnectionState::connecting());
  mounter.arrive(QStringLiteral("smb://ana@nas.example/media/"), QStringLiteral("/run/gvfs/media"));
  EXPECT_EQ(openedFolder, QStringLiteral("/run/gvfs/media/films"));
  const QList<RemoteServerInfo> servers = bridge.connections();
  ASSERT_EQ(servers.size(), 1);
  EXPECT_EQ(servers.first().username, QStringLiteral("ana"));
  EXPECT_EQ(servers.first().state, ConnectionState::connected());

  bridge.disconnect(share.id);
  EXPECT_EQ(mounter.unmountsAsked.size(), 1);
  EXPECT_EQ(bridge.state(share.id), ConnectionState::disconnected());
  clock.advance(600);
  EXPECT_EQ(mounter.asked.size(), 1);
  RemoteMountManager::resetSharedForTesting();
}
