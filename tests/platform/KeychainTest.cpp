#include <gtest/gtest.h>

#include <QDirIterator>
#include <QProcess>
#include <QThread>
#include <QUuid>
#include <future>

#include "platform/Keychain.h"
#include "platform/Log.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using korvale::Keychain;
using korvale::KeychainResult;
namespace test = korvale::test;

namespace {

QString uniqueAccount(const QString& prefix) {
  return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Whether any file under `root` holds `needle`: a secret must never land in a file.
QStringList filesContaining(const QString& root, const QByteArray& needle) {
  QStringList hits;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile f(it.next());
    if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle)) hits << f.fileName();
  }
  return hits;
}

// These tests talk to a real Secret Service: `make test` runs them inside tests/run-with-keyring,
// which starts a private D-Bus session with an unlocked gnome-keyring.
class KeychainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        << "No D-Bus session: run the keychain tests inside `bash tests/run-with-keyring ctest ...` (as `make test` "
           "does).";
    ASSERT_TRUE(Keychain::isAvailable())
        << "No Secret Service on the session bus: run the keychain tests inside `bash tests/run-with-keyring ...`.";
    korvale::Log::setSinkForTesting([this](const QString& line) { log << line; });
  }
  void TearDown() override { korvale::Log::setSinkForTesting({}); }
  QStringList log;
};

}  // namespace

TEST_F(KeychainTest, StoresReplacesAndDeletesAPasswordInTheSecretService) {
  const QString service = QStringLiteral("Korvale");
  const QString account = uniqueAccount("korvale-remote-");
  const QString secret =
      QStringLiteral("pässwörd with spaces, quotes \" ' and 🔑 %1").arg(QUuid::createUuid().toString());

  EXPECT_EQ(Keychain::readPassword(service, account).status, KeychainResult::Status::NotFound);
  ASSERT_EQ(Keychain::setPassword(service, account, secret), std::nullopt);
  KeychainResult read = Keychain::readPassword(service, account);
  ASSERT_EQ(read.status, KeychainResult::Status::Found);
  EXPECT_EQ(read.value(), secret);

  // The same account in another service, and another account in this one, are other items.
  const QString otherService = QStringLiteral("com.velmorath.korvale.cloud");
  ASSERT_EQ(Keychain::setPassword(otherService, account, "other service"), std::nullopt);
  ASSERT_EQ(Keychain::setPassword(service, account + "-2", "other account"), std::nullopt);
  EXPECT_EQ(Keychain::readPassword(service, account).value(), secret);
  EXPECT_EQ(Keychain::readPassword(otherService, account).value(), "other service");

  // Saving again replaces the item.
  ASSERT_EQ(Keychain::setPassword(service, account, "second"), std::nullopt);
  EXPECT_EQ(Keychain::readPassword(service, account).value(), "second");

  // The secret lives in the Secret Service, where its own tools find it, and in no file of ours.
  QByteArray toolOutput;
  ASSERT_EQ(test::run("secret-tool", {"search", "--all", "--unlock", "user", account, "server", service}, &toolOutput),
            0);
  EXPECT_TRUE(toolOutput.contains("secret = second")) << toolOutput.toStdString();
  EXPECT_EQ(filesContaining(test::privateHome(), secret.toUtf8()), QStringList{});

  ASSERT_EQ(Keychain::deletePassword(service, account), std::nullopt);
  EXPECT_EQ(Keychain::readPassword(service, account).status, KeychainResult::Status::NotFound);
  EXPECT_EQ(Keychain::readPassword(otherService, account).value(), "other service");
  // Deleting what is not there is not a failure.
  EXPECT_EQ(Keychain::deletePassword(service, account), std::nullopt);
  EXPECT_EQ(Keychain::deletePassword(otherService, account), std::nullopt);
  EXPECT_EQ(Keychain::deletePassword(service, account + "-2"), std::nullopt);
  EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
}

TEST_F(KeychainTest, WorksFromSeveralThreadsAtOnce) {
  // Token refreshes save and read on network callback threads while the main thread reads too.
  constexpr int kThreads = 6;
  std::vector<std::future<QString>> results;
  const QString service = QStringLiteral("com.velmorath.korvale.cloud");
  const QString prefix = uniqueAccount("gdrive_");
  for (int i = 0; i < kThreads; ++i) {
    results.push_back(std::async(std::launch::async, [=] {
      const QString account = prefix + QStringLiteral("_%1_access_token").arg(i);
      if (auto error = Keychain::setPassword(service, account, QStringLiteral("token %1").arg(i)))
        return error->message;
      const QString value = Keychain::readPassword(service, account).value().value_or("missing");
      Keychain::deletePassword(service, account);
      return value;
    }));
  }
  EXPECT_EQ(Keychain::readPassword(service, prefix + "_none").status, KeychainResult::Status::NotFound);
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(results[i].get(), QStringLiteral("token %1").arg(i));
}

namespace {

// A session bus of our own on which nothing provides (or can start) a Secret Service.
class EmptyBus {
 public:
  EmptyBus() {
    const QString config = dir_.path() + "/bus.conf";
    test::writeFile(config,
                    QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1/bus</listen>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>)")
                        .arg(dir_.path())
                        .toUtf8());
    daemon_.start("dbus-daemon", {"--nofork", "--print-address", "--config-file=" + config});
    if (daemon_.waitForStarted() && daemon_.waitForReadyRead(30000))
      address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~EmptyBus() {
    daemon_.terminate();
    daemon_.waitForFinished();
  }
  QString address() const { return address_; }

 private:
  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
};

}  // namespace

namespace {

struct ProbeResult {
  int exitCode = -1;
  QString out;
  QString err;
};

// Saves a secret from a process of its own whose session bus is `busAddress`.
ProbeResult saveFromProbe(const QString& busAddress, const QString& secret, const QStringList& extra = {}) {
  QProcess probe;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  probe.setProcessEnvironment(env);
  probe.start(KORVALE_PLATFORM_PROBE, QStringList{"keychain-set", "Korvale", "korvale-remote-TEST"} + extra);
  if (!probe.waitForStarted()) return {};
  probe.write(secret.toUtf8());
  probe.closeWriteChannel();
  if (!probe.waitForFinished(120000)) return {};
  return {probe.exitCode(), QString::fromUtf8(probe.readAllStandardOutput()),
          QString::fromUtf8(probe.readAllStandardError())};
}

}  // namespace

TEST(KeychainWithoutSecretService, AServiceThatNeverAnswersEndsInATimeOut) {
  EmptyBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
  QProcess service;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
  service.setProcessEnvironment(env);
  service.start(KORVALE_PLATFORM_PROBE, {"silent-secret-service"});
  ASSERT_TRUE(service.waitForReadyRead(30000));
  ASSERT_EQ(service.readLine().trimmed(), "ready");

  const QString secret = QStringLiteral("s3cret-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  const ProbeResult r = saveFromProbe(bus.address(), secret, {"1000"});
  service.kill();
  service.waitForFinished();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.out.startsWith("error Keychain 2 ")) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains("read Keychain 2 ")) << r.out.toStdString();
  EXPECT_TRUE(r.err.contains("[Korvale] Keychain save failed for service Korvale, account korvale-remote-TEST"))
      << r.err.toStdString();
  EXPECT_FALSE(r.out.contains(secret) || r.err.contains(secret));
}

TEST(KeychainWithoutSecretService, StoresNothingAndSaysSoOnceWithoutTheSecret) {
  EmptyBus emptyBus;
  ASSERT_FALSE(emptyBus.address().isEmpty()) << "dbus-daemon did not start";
  struct Case {
    const char* name;
    QString busAddress;
  };
  const Case cases[] = {{"a bus without the service", emptyBus.address()},
                        {"no bus at all", "unix:path=" + test::privateHome() + "/no-such-bus"}};
  for (const Case& c : cases) {
    const QString secret = QStringLiteral("s3cret-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const ProbeResult r = saveFromProbe(c.busAddress, secret);
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_TRUE(
        r.out.startsWith("error Keychain 1 No keychain (Secret Service) is available. The password was not stored."))
        << c.name << ": " << r.out.toStdString();
    // A read after the failed save finds no keychain either; the log says so once, never with the secret.
    EXPECT_TRUE(r.out.contains("read Keychain 1 ")) << c.name << ": " << r.out.toStdString();
    EXPECT_EQ(r.err.count("[Korvale] Keychain unavailable"), 1) << c.name << ": " << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(secret) || r.err.contains(secret)) << c.name;
    EXPECT_EQ(filesContaining(test::privateHome(), secret.toUtf8()), QStringList{}) << c.name;
  }
}
