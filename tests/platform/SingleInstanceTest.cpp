#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QtEndian>
#include <chrono>
#include <thread>

#include "platform/SingleInstance.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using korvale::SingleInstance;
namespace test = korvale::test;

namespace {

// Another `korvale` start, as a real second process.
struct Probe {
  QProcess process;
  explicit Probe(const QStringList& args, const QString& workingDir = {}) {
    if (!workingDir.isEmpty()) process.setWorkingDirectory(workingDir);
    process.start(KORVALE_PLATFORM_PROBE, args);
  }
  // Waits while the caller's event loop keeps running (the primary may live in this process).
  bool finish() {
    return test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 120000);
  }
  QString output() { return QString::fromUtf8(process.readAllStandardOutput()).trimmed(); }
};

// Everything the primary emitted, in order.
struct Received {
  explicit Received(SingleInstance& instance) {
    QObject::connect(&instance, &SingleInstance::foldersReceived,
                     [this](const QStringList& paths) { events << "folders " + paths.join('|'); });
    QObject::connect(&instance, &SingleInstance::reopenRequested, [this] { events << "reopen"; });
    QObject::connect(&instance, &SingleInstance::urlsReceived,
                     [this](const QStringList& urls) { events << "urls " + urls.join('|'); });
  }
  QStringList events;
};

QByteArray framed(const QByteArray& payload) {
  QByteArray out(4, '\0');
  qToBigEndian<quint32>(quint32(payload.size()), out.data());
  return out + payload;
}

}  // namespace

TEST(SingleInstance, ASecondProcessHandsItsFoldersToTheFirst) {
  SingleInstance primary;
  ASSERT_EQ(primary.start({}), SingleInstance::Role::Primary) << primary.errorString().toStdString();
  primary.setReady();
  Received received(primary);

  // Relative paths are resolved by the sender against its own working folder.
  const QString work = test::privateHome() + "/work";
  QDir().mkpath(work + "/sub");
  Probe folders({"handover", "sub", "../work/./sub/", "/abs/path", "file:///url%20path/x"}, work);
  ASSERT_TRUE(folders.finish());
  EXPECT_EQ(folders.output(), "handed-over");
  EXPECT_EQ(folders.process.exitCode(), 0);

  Probe reopen({"handover"});
  ASSERT_TRUE(reopen.finish());
  EXPECT_EQ(reopen.output(), "handed-over");

  Probe redirect({"handover", "korvaledesk://oauth?code=abc&state=1"});
  ASSERT_TRUE(redirect.finish());

  ASSERT_TRUE(test::waitUntil([&] { return received.events.size() == 3; }));
  EXPECT_EQ(received.events, (QStringList{"folders " + work + "/sub|" + work + "/sub|/abs/path|/url path/x", "reopen",
                                          "urls korvaledesk://oauth?code=abc&state=1"}));
}

TEST(SingleInstance, RequestsBeforeReadyAreKeptAndDeliveredInOrder) {
  SingleInstance primary;
  ASSERT_EQ(primary.start({}), SingleInstance::Role::Primary);
  Received received(primary);

  Probe first({"handover", "/one"});
  ASSERT_TRUE(first.finish());
  EXPECT_EQ(first.output(), "handed-over");  // acknowledged although not yet delivered
  Probe second({"handover"});
  ASSERT_TRUE(second.finish());
  Probe third({"handover", "/two", "/three"});
  ASSERT_TRUE(third.finish());
  QCoreApplication::processEvents();
  EXPECT_TRUE(received.events.isEmpty());

  primary.setReady();
  EXPECT_EQ(received.events, (QStringList{"folders /one", "reopen", "folders /two|/three"}));
  // Later ones are delivered as they come.
  Probe fourth({"handover", "/four"});
  ASSERT_TRUE(fourth.finish());
  ASSERT_TRUE(test::waitUntil([&] { return received.events.size() == 4; }));
  EXPECT_EQ(received.events.last(), "folders /four");
}

TEST(SingleInstance, ALeftOverSocketDoesNotBlockANewPrimary) {
  // An instance that crashed left its socket file behind: nobody listens on it.
  const QString path = SingleInstance::defaultSocketPath();
  ASSERT_FALSE(path.isEmpty());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray native = QFile::encodeName(path);
  std::memcpy(address.sun_path, native.constData(), native.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  ASSERT_TRUE(QFileInfo::exists(path));

  SingleInstance primary;
  ASSERT_EQ(primary.start({}), SingleInstance::Role::Primary) << primary.errorString().toStdString();
  primary.setReady();
  Received received(primary);
  Probe probe({"handover", "/after/crash"});
  ASSERT_TRUE(probe.finish());
  EXPECT_EQ(probe.output(), "handed-over");
  ASSERT_TRUE(test::waitUntil([&] { return !received.events.isEmpty(); }));
  EXPECT_EQ(received.events, QStringList{"folders /after/crash"});
}

// The start lock: a lock file left by a start that crashed holds the next start up for no time;
// a start holding it (as an older Korvale does: the file made exclusively, locked, removed when
// done) keeps this one waiting until it lets go; none leaves its file behind.
TEST(SingleInstance, TheStartLockWaitsForAHolderButNotForAFileLeftBehind) {
  const QString lockPath = SingleInstance::defaultSocketPath() + QStringLiteral(".lock");
  const QByteArray nativeLock = QFile::encodeName(lockPath);
  {
    QFile leftOver(lockPath);
    ASSERT_TRUE(leftOver.open(QIODevice::WriteOnly));
  }
  QElapsedTimer clock;
  clock.start();
  {
    SingleInstance first;
    ASSERT_EQ(first.start({}), SingleInstance::Role::Primary) << first.errorString().toStdString();
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_FALSE(QFileInfo::exists(lockPath));
  }

  const int held = ::open(nativeLock.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::unlink(nativeLock.constData());
    ::close(held);
  });
  clock.restart();
  SingleInstance second;
  const SingleInstance::Role role = second.start({});
  holder.join();
  EXPECT_EQ(role, SingleInstance::Role::Primary) << second.errorString().toStdString();
  EXPECT_GE(clock.elapsed(), 250);
  EXPECT_FALSE(QFileInfo::exists(lockPath));
}

TEST(SingleInstance, OfSeveralStartsAtOnceExactlyOneListensAndGetsTheOthers) {
  constexpr int kStarts = 5;
  std::vector<std::unique_ptr<Probe>> probes;
  for (int i = 0; i < kStarts; ++i)
    probes.push_back(
        std::make_unique<Probe>(QStringList{"race", QString::number(kStarts - 1), QStringLiteral("/p%1").arg(i)}));
  QStringList primaries, handedOver, delivered;
  for (auto& probe : probes) {
    ASSERT_TRUE(probe->finish());
    const QStringList lines = probe->output().split('\n');
    if (lines.first() == "primary") {
      primaries << probe->process.arguments().last();
      delivered = lines.mid(1);
    } else {
      EXPECT_EQ(lines, QStringList{"handed-over"});
      handedOver << "folders " + probe->process.arguments().last();
    }
  }
  ASSERT_EQ(primaries.size(), 1);
  EXPECT_EQ(handedOver.size(), kStarts - 1);
  delivered.sort();
  handedOver.sort();
  EXPECT_EQ(delivered, handedOver);
}

TEST(SingleInstance, MalformedOrOversizedMessagesAreDroppedAndTheServerGoesOn) {
  SingleInstance primary;
  ASSERT_EQ(primary.start({}), SingleInstance::Role::Primary);
  primary.setReady();
  Received received(primary);

  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"not JSON", framed("{not json")},
      {"a JSON array", framed("[1,2]")},
      {"wrong version", framed(R"({"version":2,"folders":["/x"]})")},
      {"folders not an array", framed(R"({"version":1,"folders":"/x"})")},
      {"only refused entries",
       framed(R"({"version":1,"folders":["relative", 5, "/bad\u0000nul"],"urls":["https://elsewhere"]})")},
      {"too long", QByteArray::fromHex("7fffffff") + QByteArray(64, 'x')},
      {"cut short", framed(R"({"version":1,"folders":["/x"]})").left(12)},
  };
  for (const Case& c : cases) {
    QLocalSocket socket;
    socket.connectToServer(primary.socketPath());
    ASSERT_TRUE(socket.waitForConnected(10000)) << c.name;
    socket.write(c.bytes);
    socket.flush();
    if (QByteArray(c.name) == "cut short") {
      socket.disconnectFromServer();
      continue;
    }
    // The server hangs up without an acknowledgement.
    ASSERT_TRUE(test::waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 30000)) << c.name;
    EXPECT_EQ(socket.readAll(), QByteArray()) << c.name;
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(received.events.isEmpty()) << received.events.join(", ").toStdString();

  // Bad entries among good ones are left out; the good ones arrive.
  QLocalSocket socket;
  socket.connectToServer(primary.socketPath());
  ASSERT_TRUE(socket.waitForConnected(10000));
  socket.write(
      framed(R"({"version":1,"folders":["/good/../ok", "rel", 3],"urls":["korvaledesk://cb?x=1", "javascript:x"]})"));
  socket.flush();
  ASSERT_TRUE(
      test::waitUntil([&] { return socket.bytesAvailable() > 0 || socket.state() == QLocalSocket::UnconnectedState; }));
  EXPECT_EQ(socket.read(1), QByteArray(1, 0x06));
  EXPECT_EQ(received.events, (QStringList{"folders /ok", "urls korvaledesk://cb?x=1"}));
}

TEST(SingleInstance, ArgumentsBecomeAbsoluteCleanPaths) {
  const auto request = SingleInstance::requestFromArguments(
      {"a", "./b/../c/", "/x//y/", "file:///z%20z", "", "KorvaleDesk:cb", "file://remotehost/share"}, "/work/dir");
  EXPECT_EQ(request.folderPaths, (QStringList{"/work/dir/a", "/work/dir/c", "/x/y", "/z z"}));
  EXPECT_EQ(request.urls, QStringList{"KorvaleDesk:cb"});
  EXPECT_FALSE(request.isReopen());
  EXPECT_TRUE(SingleInstance::requestFromArguments({}).isReopen());
}
