#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QtEndian>
#include <chrono>
#include <thread>

#include "platform/SingleInstance.h"
#include "platform/launcher/HandOverMessage.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using korvale::SingleInstance;
namespace test = korvale::test;

namespace {

// Another `korvale` start, as a real second process.
struct Probe {
  QProcess process;
  explicit Probe(const QStringList& args, const QString& workingDir = {},
                 const QString& program = QStringLiteral(KORVALE_PLATFORM_PROBE)) {
    if (!workingDir.isEmpty()) process.setWorkingDirectory(workingDir);
    process.start(program, args);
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

// A copy of the launcher a user starts as korvale, in a folder of its own, with `application` linked
// beside it as the application it becomes.
QString launcherBeside(const QString& application) {
  const QString folder = test::privateHome() + "/bin";
  QDir().mkpath(folder);
  const QString launcher = folder + "/korvale";
  EXPECT_TRUE(QFile::copy(KORVALE_LAUNCHER, launcher));
  EXPECT_TRUE(QFile::link(application, folder + '/' + korvale::instance::kApplicationName));
  return launcher;
}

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

// Of several starts at once exactly one listens, and every other start's folders reach it: started
// as the application, and through the launcher in front of it (which hands over itself to a primary
// it finds, or else becomes the application, which looks again under the start lock).
TEST(SingleInstance, OfSeveralStartsAtOnceExactlyOneListensAndGetsTheOthers) {
  constexpr int kStarts = 5;
  const QString launcher = launcherBeside(KORVALE_PLATFORM_PROBE);
  for (const QString& program : {QStringLiteral(KORVALE_PLATFORM_PROBE), launcher}) {
    SCOPED_TRACE(program.toStdString());
    std::vector<std::unique_ptr<Probe>> probes;
    for (int i = 0; i < kStarts; ++i)
      probes.push_back(std::make_unique<Probe>(
          QStringList{"race", QString::number(kStarts - 1), QStringLiteral("/p%1").arg(i)}, QString(), program));
    QStringList primaries, handedOver, delivered;
    for (auto& probe : probes) {
      ASSERT_TRUE(probe->finish());
      const QString output = probe->output();
      const QStringList lines = output.split('\n');
      if (lines.first() == "primary") {
        primaries << probe->process.arguments().last();
        // The launcher hands over every argument; the last is the start's own.
        for (const QString& line : lines.mid(1)) delivered << line.section('\t', -1).section(' ', -1);
      } else {
        // The launcher hands over and ends without a word; the application says so.
        EXPECT_TRUE(output.isEmpty() || output == "handed-over") << output.toStdString();
        EXPECT_EQ(probe->process.exitCode(), 0);
        handedOver << probe->process.arguments().last();
      }
    }
    ASSERT_EQ(primaries.size(), 1);
    EXPECT_EQ(handedOver.size(), kStarts - 1);
    delivered.sort();
    handedOver.sort();
    EXPECT_EQ(delivered, handedOver);
  }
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

// The launcher's message against the application's own reading of the same arguments: each list is
// either sent exactly as the application would send it, or left to the application whole.
TEST(SingleInstance, TheLauncherSendsWhatTheApplicationWouldOrLeavesTheStartToIt) {
  struct Case {
    const char* name;
    std::vector<QByteArray> arguments;
    const char* workingDirectory;
    bool taken;
  };
  const QByteArray longest = "/" + QByteArray(4095, 'a');
  QByteArray emoji = "/";
  for (int i = 0; i < 2048; ++i) emoji += "\xf0\x9f\x98\x80";  // two UTF-16 units each
  QByteArray accents = "/";
  for (int i = 0; i < 4095; ++i) accents += "\xc3\xa9";  // one unit each
  std::vector<QByteArray> tooMany(300, "/" + QByteArray(4000, 'm'));
  const std::vector<Case> cases{
      {"nothing: a reopen", {}, "/work/dir", true},
      {"relative, dotted, doubled, trailing, empty, the root",
       {"a", "./b/../c/", "/x//y/", "", "/", "/.", "..", "../..", "s/../../t", "/a/...", ".hidden/..x"},
       "/work/dir",
       true},
      {"quotes, backslashes, controls, spaces and other scripts",
       {"say \"hi\"", "back\\slash", "tab\there", "line\nbreak", "\x7f", "caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80",
        "korvaledesk-notes", "options/--help", "-", "a\xef\xbb\xbf"},
       "/work/dir",
       true},
      {"absolute paths without a working folder", {"/x/../y"}, nullptr, true},
      {"the longest path taken", {longest, accents, emoji.left(emoji.size() - 4)}, "/", true},
      {"a relative path without a working folder", {"x"}, nullptr, false},
      {"above the root", {"/a", "/../x"}, "/", false},
      {"relative, above the root", {"../../.."}, "/work", false},
      {"a file URL", {"file:///tmp"}, "/", false},
      {"a sign-in redirect", {"KorvaleDesk://cb?x=1"}, "/", false},
      {"a resource path", {":/icons"}, "/", false},
      {"not UTF-8", {"/caf\xe9"}, "/", false},
      {"an overlong encoding", {"/\xc0\xaf"}, "/", false},
      {"a surrogate", {"/\xed\xa0\x80"}, "/", false},
      {"a byte order mark first", {"\xef\xbb\xbfx"}, "/", false},
      {"a path too long", {longest + "a"}, "/", false},
      {"a path too long in UTF-16 units", {emoji}, "/", false},
      {"too many to hand over", tooMany, "/", false},
  };
  auto message = std::make_unique<korvale::instance::HandOverMessage>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const char*> argv;
    QStringList decoded;
    for (const QByteArray& argument : c.arguments) {
      argv.push_back(argument.constData());
      decoded << QFile::decodeName(argument);
    }
    ASSERT_EQ(message->build(int(argv.size()), argv.data(), c.workingDirectory), c.taken);
    if (!c.taken) continue;
    const SingleInstance::Request expected =
        SingleInstance::requestFromArguments(decoded, QString::fromUtf8(c.workingDirectory ? c.workingDirectory : "/"));
    ASSERT_GE(message->size(), 4u);
    EXPECT_EQ(korvale::instance::readFrameLength(message->data()), message->size() - 4);
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(message->data() + 4, qsizetype(message->size() - 4)), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(doc.object(), (QJsonObject{{"version", 1},
                                         {"folders", QJsonArray::fromStringList(expected.folderPaths)},
                                         {"urls", QJsonArray()}}));
    QStringList reported;
    for (const char* path = message->folders(); path < message->foldersEnd(); path += std::strlen(path) + 1)
      reported << QString::fromUtf8(path);
    EXPECT_EQ(reported, expected.folderPaths);
  }
}

namespace {

// The launcher a user starts, copied into a folder of its own beside a stand-in for the application
// that writes down the arguments it was started with and exits with 7.
class LauncherStart {
 public:
  struct Outcome {
    int exitCode = -1;
    QByteArray errors;
    std::optional<QStringList> applicationArguments;  // when the application was started
  };

  LauncherStart() {
    log_ = test::privateHome() + "/stand-in/arguments";
    const QString application =
        test::writeFile(test::privateHome() + "/stand-in/application",
                        "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                            QFile::encodeName(log_) + "'\nexit 7\n");
    EXPECT_TRUE(QFile::setPermissions(application, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    program_ = launcherBeside(application);
  }

  Outcome run(const QStringList& arguments, const QString& workingDir = test::privateHome(),
              const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QFile::remove(log_);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDir);
    process.start(program_, arguments);
    // The running instance may live in this process: keep its event loop turning.
    if (!test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60000)) return {};
    Outcome outcome{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                    process.readAllStandardError(), std::nullopt};
    QFile log(log_);
    if (log.open(QIODevice::ReadOnly)) {
      QStringList lines = QString::fromUtf8(log.readAll()).split('\n');
      lines.removeLast();
      outcome.applicationArguments = lines.mid(1);
      EXPECT_EQ(lines.value(0).toInt(), lines.size() - 1);
    }
    return outcome;
  }

 private:
  QString program_;
  QString log_;
};

// Something else than a running Korvale at the instance socket, served from a thread of its own.
class OddPeer {
 public:
  enum class Kind { OtherUser, NobodyListening, HangsUp, AnswersNo };

  explicit OddPeer(Kind kind) : path_(QFile::encodeName(SingleInstance::defaultSocketPath())) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.constData(), size_t(path_.size()));
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (kind == Kind::NobodyListening) return;
    if (kind == Kind::OtherUser) {
      // A listener's credentials are taken when it listens; only this thread changes its user.
      std::thread([this] {
        EXPECT_EQ(::syscall(SYS_setresuid, -1, 65534, -1), 0);
        EXPECT_EQ(::listen(fd_, 4), 0);
        EXPECT_EQ(::syscall(SYS_setresuid, -1, 0, -1), 0);
      }).join();
      return;
    }
    EXPECT_EQ(::listen(fd_, 4), 0);
    server_ = std::thread([this, kind] {
      const int connection = ::accept(fd_, nullptr, nullptr);
      if (connection < 0) return;
      if (kind == Kind::AnswersNo) {
        char buffer[256];
        (void)::read(connection, buffer, sizeof buffer);
        (void)::write(connection, "N", 1);
      }
      ::close(connection);
    });
  }
  ~OddPeer() {
    ::shutdown(fd_, SHUT_RDWR);
    if (server_.joinable()) server_.join();
    ::close(fd_);
    ::unlink(path_.constData());
  }

 private:
  QByteArray path_;
  int fd_ = -1;
  std::thread server_;
};

}  // namespace

// `korvale` as a user starts it: the launcher hands its folders to the running instance and says
// what the application would say, and leaves every start it does not take to the application,
// with the same arguments.
TEST(SingleInstance, TheLauncherHandsOverOrStartsTheApplicationWithTheSameArguments) {
  LauncherStart launcher;
  const QStringList unusual{"Music", "a b", "", "--help", "korvaledesk://cb?code=1"};
  // Nobody runs yet.
  LauncherStart::Outcome first = launcher.run(unusual);
  EXPECT_EQ(first.exitCode, 7);
  EXPECT_EQ(first.applicationArguments, unusual);

  SingleInstance primary;
  ASSERT_EQ(primary.start({}), SingleInstance::Role::Primary) << primary.errorString().toStdString();
  primary.setReady();
  Received received(primary);

  const QString work = test::privateHome() + "/work";
  QDir().mkpath(work + "/sub");
  const QString file = test::writeFile(work + "/notes.txt", "text");
  QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) noDisplay.remove(name);
  struct Case {
    const char* name;
    QStringList arguments;
    QProcessEnvironment environment;
    int exitCode;
    QString errors;
    QString received;  // the running instance's event, or empty when the application was started
  };
  const std::vector<Case> cases{
      {"folders, relative and absolute",
       {"sub", "../work/./sub/", work},
       QProcessEnvironment::systemEnvironment(),
       0,
       {},
       "folders " + work + "/sub|" + work + "/sub|" + work},
      {"no folders: a reopen", {}, QProcessEnvironment::systemEnvironment(), 0, {}, "reopen"},
      {"a missing path and a file: said, and the exit status says so",
       {"missing", "notes.txt", "sub"},
       QProcessEnvironment::systemEnvironment(),
       1,
       "korvale: " + work + "/missing does not exist.\nkorvale: " + file +
           " is not a folder; Korvale opens folders only.\n",
       "folders " + work + "/missing|" + file + "|" + work + "/sub"},
      {"a sign-in redirect", {"korvaledesk://cb?code=1"}, QProcessEnvironment::systemEnvironment(), 7, {}, {}},
      {"no display", {"sub"}, noDisplay, 7, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = int(received.events.size());
    const LauncherStart::Outcome outcome = launcher.run(c.arguments, work, c.environment);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(QString::fromUtf8(outcome.errors), c.errors);
    if (c.received.isEmpty()) {
      EXPECT_EQ(outcome.applicationArguments, c.arguments);
      EXPECT_EQ(received.events.size(), before);
    } else {
      EXPECT_FALSE(outcome.applicationArguments);
      ASSERT_TRUE(test::waitUntil([&] { return received.events.size() > before; }));
      EXPECT_EQ(received.events.last(), c.received);
    }
  }
}

// At the socket, something that is not a running Korvale of this user: what the launcher cannot
// trust goes to the application (which looks again and says what it finds); a peer that takes the
// request and does not acknowledge it is reported as the application reports it.
TEST(SingleInstance, TheLauncherMeetingAnOddPeerLeavesTheStartToTheApplicationOrSaysItWasRefused) {
  LauncherStart launcher;
  struct Case {
    const char* name;
    OddPeer::Kind peer;
    bool applicationStarted;
  };
  const Case cases[] = {
      {"a socket of another user", OddPeer::Kind::OtherUser, true},
      {"a socket nobody listens on", OddPeer::Kind::NobodyListening, true},
      {"a peer that hangs up", OddPeer::Kind::HangsUp, false},
      {"a peer that answers something else", OddPeer::Kind::AnswersNo, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OddPeer peer(c.peer);
    const LauncherStart::Outcome outcome = launcher.run({"/tmp"});
    if (c.applicationStarted) {
      EXPECT_EQ(outcome.exitCode, 7);
      EXPECT_EQ(outcome.applicationArguments, QStringList{"/tmp"});
      EXPECT_EQ(outcome.errors, QByteArray());
    } else {
      EXPECT_EQ(outcome.exitCode, 1);
      EXPECT_FALSE(outcome.applicationArguments);
      EXPECT_EQ(outcome.errors, "korvale: The running Korvale refused the request.\n");
    }
  }
}
