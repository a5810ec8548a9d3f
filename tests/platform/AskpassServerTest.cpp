#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstring>
#include <thread>

#include "platform/AskpassServer.h"
#include "platform/RuntimeFolder.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using korvale::AskpassServer;
namespace RuntimeFolder = korvale::RuntimeFolder;

namespace {

struct HelperRun {
  int exitCode = -1;
  QByteArray output;
};

QProcessEnvironment helperEnvironment(const QMap<QString, QString>& environment) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QString::fromLatin1(AskpassServer::kSocketVariable));
  for (auto it = environment.cbegin(); it != environment.cend(); ++it) env.insert(it.key(), it.value());
  return env;
}

// The helper program run as ssh runs it: the server's environment and the prompt as the only
// argument. The helper is a child of this process, as ssh is of Korvale.
HelperRun runHelper(const QMap<QString, QString>& environment,
                    const QStringList& arguments = {QStringLiteral("user@host's password: ")}) {
  QProcess helper;
  helper.setProcessEnvironment(helperEnvironment(environment));
  helper.start(AskpassServer::helperPath(), arguments);
  helper.waitForFinished(30000);
  return {helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1, helper.readAllStandardOutput()};
}

// The helper run by a process that is not ours: a shell's background job, which waits until the
// shell that started it (our child) has ended, so that this process is no longer among its
// ancestors when it asks.
HelperRun runHelperOrphaned(const QMap<QString, QString>& environment) {
  const QString output = korvale::test::privateHome() + QStringLiteral("/orphan-output");
  const QString status = korvale::test::privateHome() + QStringLiteral("/orphan-status");
  QProcess shell;
  shell.setProcessEnvironment(helperEnvironment(environment));
  shell.start(QStringLiteral("/bin/sh"),
              {QStringLiteral("-c"),
               QStringLiteral("( while kill -0 $$ 2>/dev/null; do sleep 0.01; done; \"$0\" 'Password: ' >\"$1\"; "
                              "echo $? >\"$2.part\"; mv \"$2.part\" \"$2\" ) >/dev/null 2>&1 &"),
               AskpassServer::helperPath(), output, status});
  shell.waitForFinished(30000);
  HelperRun run;
  if (!korvale::test::waitUntil([&] { return QFileInfo::exists(status); }, 30000)) return run;
  QFile statusFile(status);
  QFile outputFile(output);
  if (!statusFile.open(QIODevice::ReadOnly) || !outputFile.open(QIODevice::ReadOnly)) return run;
  run.exitCode = statusFile.readAll().trimmed().toInt();
  run.output = outputFile.readAll();
  return run;
}

// A socket at `path` that answers every connection with `answer` and closes it, as a server
// that is not an askpass server might; served on a thread until the returned object goes.
class FakeAnswerer {
 public:
  FakeAnswerer(const QString& path, QByteArray answer) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    ready_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 4) == 0;
    thread_ = std::thread([this] {
      for (int connection; (connection = ::accept(fd_, nullptr, nullptr)) >= 0;) {
        [[maybe_unused]] const ssize_t sent = ::write(connection, answer_.constData(), size_t(answer_.size()));
        ::close(connection);
      }
    });
  }
  ~FakeAnswerer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  bool ready() const { return ready_; }

 private:
  QByteArray answer_;
  int fd_ = -1;
  bool ready_ = false;
  std::thread thread_;
};

// What the socket answers a process that did not start the helper from one of our tools: this one.
QByteArray answerToAStranger(const QString& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray native = QFile::encodeName(socketPath);
  std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
  QByteArray answer;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    char buffer[256];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  }
  ::close(fd);
  return answer;
}

QStringList askpassEntries() {
  return QDir(RuntimeFolder::path())
      .entryList({AskpassServer::kSocketPrefix + u'*'}, QDir::System | QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace

TEST(AskpassServer, OnlyAHelperOfOurOwnGetsThePasswordAndOnlyWhileTheServerLives) {
  const QByteArray secret = "it's a \"pass\" $HOME \\ w\xc3\xb6rd";
  QString error;
  std::unique_ptr<AskpassServer> server = AskpassServer::start(secret, &error);
  ASSERT_TRUE(server) << error.toStdString();
  const QMap<QString, QString> environment = server->environment();
  EXPECT_EQ(environment.value(QStringLiteral("SSH_ASKPASS_REQUIRE")), QStringLiteral("force"));
  EXPECT_FALSE(environment.values().join(u' ').toUtf8().contains(secret));

  // A private socket in the runtime folder; no file holds the password.
  const QString socketPath = server->socketPath();
  EXPECT_EQ(QFileInfo(socketPath).absolutePath(), RuntimeFolder::path());
  struct stat st {};
  ASSERT_EQ(::lstat(QFile::encodeName(socketPath).constData(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const HelperRun helper = runHelper(environment);
  EXPECT_EQ(helper.exitCode, 0);
  EXPECT_EQ(helper.output, secret + '\n');
  EXPECT_EQ(server->answered(), 1);

  EXPECT_EQ(answerToAStranger(socketPath), QByteArray());
  EXPECT_EQ(server->answered(), 1);

  server.reset();
  EXPECT_FALSE(QFileInfo::exists(socketPath));
  const HelperRun late = runHelper(environment);
  EXPECT_EQ(late.exitCode, 1);
  EXPECT_EQ(late.output, QByteArray());
}

// The helper is a program of its own, started for every password login: small, without Qt.
TEST(AskpassServer, TheHelperIsASmallProgramWithoutQt) {
  const QString helper = AskpassServer::helperPath();
  ASSERT_TRUE(QFileInfo(helper).isExecutable()) << helper.toStdString();
  // The libraries the program itself names, not what they load in turn: a sanitized build's
  // runtimes bring the C++ library along whatever the helper links.
  QProcess readelf;
  readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), helper});
  ASSERT_TRUE(readelf.waitForFinished(30000));
  QString linked;
  for (const QString& line : QString::fromLocal8Bit(readelf.readAllStandardOutput()).split(u'\n'))
    if (line.contains(QLatin1String("(NEEDED)"))) linked += line + u'\n';
  EXPECT_TRUE(linked.contains(QLatin1String("libc.so"))) << linked.toStdString();
  for (const char* library : {"libQt6", "libstdc++", "libkorvale"})
    EXPECT_FALSE(linked.contains(QLatin1String(library))) << library << "\n" << linked.toStdString();
}

// Every way the helper can be asked without a live server of ours behind it gives no password and a
// failed run, which ssh takes as no password at all.
TEST(AskpassServer, AHelperWithoutItsServerPrintsNothingAndFails) {
  std::unique_ptr<AskpassServer> server = AskpassServer::start("secret");
  ASSERT_TRUE(server);
  const QString folder = RuntimeFolder::path();
  const QString cut = folder + QStringLiteral("/cut-answer");
  const QString silent = folder + QStringLiteral("/no-answer");
  const FakeAnswerer cutAnswer(cut, "secr");
  const FakeAnswerer noAnswer(silent, {});
  ASSERT_TRUE(cutAnswer.ready() && noAnswer.ready());
  const QString variable = QString::fromLatin1(AskpassServer::kSocketVariable);
  struct Case {
    const char* label;
    QMap<QString, QString> environment;
    QStringList arguments;
  };
  const QStringList prompt = {QStringLiteral("Password: ")};
  const Case cases[] = {
      {"no socket named", {}, prompt},
      {"an empty socket path", {{variable, QString()}}, prompt},
      {"a socket that is not there", {{variable, folder + QStringLiteral("/gone")}}, prompt},
      {"a path too long for a socket", {{variable, folder + u'/' + QString(200, u'x')}}, prompt},
      {"a server that cuts its answer", {{variable, cut}}, prompt},
      {"a server that says nothing", {{variable, silent}}, prompt},
      {"the askpass server, but no prompt", server->environment(), {}},
      {"the askpass server, and more than the prompt", server->environment(), {prompt[0], prompt[0]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const HelperRun run = runHelper(c.environment, c.arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, QByteArray());
  }
  EXPECT_EQ(server->answered(), 0);
}

// The server answers only a helper that descends from its own process, as one that ssh started
// for one of our tool runs does: another process of the same user that runs the helper gets nothing.
TEST(AskpassServer, AHelperThatIsNotOneOfOursGetsNoPassword) {
  std::unique_ptr<AskpassServer> server = AskpassServer::start("secret");
  ASSERT_TRUE(server);
  const HelperRun stranger = runHelperOrphaned(server->environment());
  EXPECT_EQ(stranger.exitCode, 1);
  EXPECT_EQ(stranger.output, QByteArray());
  EXPECT_EQ(server->answered(), 0);
  // The same helper as our child gets it.
  EXPECT_EQ(runHelper(server->environment()).output, QByteArray("secret\n"));
  EXPECT_EQ(server->answered(), 1);
}

// Without its helper program the server does not start, and says why: ssh would only have said
// that the password was refused.
TEST(AskpassServer, AMissingHelperIsToldAtStart) {
  const QString built = QFileInfo(AskpassServer::helperPath()).absolutePath();
  AskpassServer::setHelperFolder(korvale::test::privateHome());
  QString error;
  const std::unique_ptr<AskpassServer> server = AskpassServer::start("secret", &error);
  AskpassServer::setHelperFolder(built);
  EXPECT_FALSE(server);
  EXPECT_TRUE(error.startsWith(QStringLiteral("The password could not be handed to ssh: its helper program ")))
      << error.toStdString();
  EXPECT_TRUE(askpassEntries().isEmpty());
}

TEST(AskpassServer, StartUpRemovesOnlyTheSocketsOfServersThatAreGone) {
  std::unique_ptr<AskpassServer> live = AskpassServer::start("secret");
  ASSERT_TRUE(live);
  const QString folder = RuntimeFolder::path();

  // A server that was killed leaves its socket node behind, with nobody listening.
  const QString dead = folder + u'/' + AskpassServer::kSocketPrefix + QStringLiteral("DEAD");
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(dead);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  // A link with our name is removed itself; what it points to stays.
  const QString target = korvale::test::writeFile(korvale::test::privateHome() + QStringLiteral("/elsewhere"), "x");
  const QString link = folder + u'/' + AskpassServer::kSocketPrefix + QStringLiteral("LINK");
  ASSERT_TRUE(QFile::link(target, link));
  const QString other = korvale::test::writeFile(folder + QStringLiteral("/korvale-1000.socket"), "not ours");

  AskpassServer::removeStaleSockets();

  EXPECT_EQ(askpassEntries(), QStringList{QFileInfo(live->socketPath()).fileName()});
  EXPECT_TRUE(QFileInfo::exists(target));
  EXPECT_TRUE(QFileInfo::exists(other));
}
