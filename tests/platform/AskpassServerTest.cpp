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

// This test program run as ssh runs the askpass helper: the server's environment and the prompt as
// the only argument. The helper is a child of this process, as ssh is of Korvale.
HelperRun runHelper(const QMap<QString, QString>& environment) {
  QProcess helper;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (auto it = environment.cbegin(); it != environment.cend(); ++it) env.insert(it.key(), it.value());
  helper.setProcessEnvironment(env);
  helper.start(environment.value(QStringLiteral("SSH_ASKPASS")), {QStringLiteral("user@host's password: ")});
  helper.waitForFinished(30000);
  return {helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1, helper.readAllStandardOutput()};
}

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

TEST(AskpassServer, AProgramStartedWithoutTheSocketVariableIsNoHelper) {
  EXPECT_FALSE(AskpassServer::runHelperIfAsked(2).has_value());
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
