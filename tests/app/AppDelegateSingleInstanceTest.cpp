// The real korvale binary end to end, started as a user starts it (the launcher, which hands the
// folders over or starts the application beside it): a running instance receives folders from
// later starts, reopens a window when started again without folders, and a start without a display
// says so. The running instance reports what it did through its test hooks (KORVALE_TEST_HOOKS=1).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "platform/AskpassServer.h"
#include "support/TestSupport.h"

namespace korvale {
namespace {

using test::privateHome;
using test::waitUntil;
using test::writeFile;

QString korvaleBinary() {
  const QString fromEnv = qEnvironmentVariable("KORVALE_BINARY");
  if (!fromEnv.isEmpty()) return fromEnv;
  return QStringLiteral(KORVALE_BINARY_PATH);
}

QProcessEnvironment korvaleEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("KORVALE_TEST_HOOKS"), QStringLiteral("1"));
  // The offscreen platform has no tray; the instance runs as on a desktop with one, where it keeps
  // running once its last window is closed.
  env.insert(QStringLiteral("KORVALE_TEST_TRAY"), QStringLiteral("1"));
  return env;
}

struct Outcome {
  int exitCode = -1;
  QString errors;
};

// A later start of korvale, run to its end.
Outcome runKorvale(const QStringList& arguments, const QString& workingDir = privateHome(),
                   const QProcessEnvironment& env = korvaleEnvironment()) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(workingDir);
  p.start(korvaleBinary(), arguments);
  p.closeWriteChannel();
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return {};
  }
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardError())};
}

// The first korvale, kept running for the test; its report lines are collected as they come.
class RunningKorvale {
 public:
  explicit RunningKorvale(const QProcessEnvironment& environment = korvaleEnvironment()) {
    process_.setProcessEnvironment(environment);
    process_.setWorkingDirectory(privateHome());
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
      while (process_.canReadLine()) lines_ << QString::fromUtf8(process_.readLine()).trimmed();
    });
    process_.start(korvaleBinary(), {});
  }
  ~RunningKorvale() {
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
      process_.kill();
      process_.waitForFinished();
    }
  }
  bool waitForLines(const QString& prefix, int count) {
    return waitUntil([&] { return lines(prefix).size() >= count; }, 30000);
  }
  QStringList lines(const QString& prefix) const {
    QStringList found;
    for (const QString& line : lines_)
      if (line.startsWith(prefix)) found << line;
    return found;
  }
  void send(const QByteArray& command) { process_.write(command + '\n'); }
  bool waitForExit() { return process_.waitForFinished(30000) && process_.exitStatus() == QProcess::NormalExit; }

 private:
  QProcess process_;
  QStringList lines_;
};

class AppDelegateSingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QFileInfo(korvaleBinary()).isExecutable())
        << "build the korvale target first (or set KORVALE_BINARY): " << korvaleBinary().toStdString();
    // Set up already: the main window opens at once.
    writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + "/Korvale/defaults.json",
              R"({"hasCompletedFirstRunSetup": true})");
  }

  QString folder(const QString& relative) {
    const QString path = privateHome() + '/' + relative;
    QDir().mkpath(path);
    return path;
  }
};

TEST_F(AppDelegateSingleInstanceTest, LaterStartsHandTheirFoldersToTheRunningOne) {
  RunningKorvale running;
  ASSERT_TRUE(running.waitForLines("ready", 1));
  ASSERT_EQ(running.lines("window-opened"), QStringList{"window-opened 1"});

  const QString music = folder("Music");
  const QString projects = folder("work/projects");
  const QString spaced = folder("My Files/2024 (old)");
  const QString file = writeFile(privateHome() + "/notes.txt", "text");
  struct Case {
    const char* name;
    QStringList arguments;
    QString workingDir;
    bool succeeds;
    QString error;   // in the later start's messages
    QString opened;  // shown in the running instance's active pane, or empty
  };
  const std::vector<Case> cases{
      {"absolute folder", {music}, privateHome(), true, {}, music},
      {"relative to the later start's folder", {"projects"}, privateHome() + "/work", true, {}, projects},
      {"file URL", {QUrl::fromLocalFile(spaced).toString()}, privateHome(), true, {}, spaced},
      {"several folders: the first", {projects, music}, privateHome(), true, {}, projects},
      {"missing folder", {privateHome() + "/missing"}, privateHome(), false, "does not exist", {}},
      {"a file", {file}, privateHome(), false, "is not a folder", {}},
      {"a file, then a folder", {file, music}, privateHome(), false, "is not a folder", music},
      {"something that looks like an option", {"--help"}, privateHome(), false, "does not exist", {}},
      // Refused by the running one; the later start must not become a second Korvale.
      {"a path too long to hand over",
       {privateHome() + '/' + QString(5000, 'a')},
       privateHome(),
       false,
       "The running Korvale",
       {}},
  };

  QStringList expectedOpened;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = runKorvale(c.arguments, c.workingDir);
    EXPECT_EQ(outcome.exitCode == 0, c.succeeds) << outcome.exitCode << " " << outcome.errors.toStdString();
    if (!c.error.isEmpty()) {
      EXPECT_TRUE(outcome.errors.contains(c.error)) << outcome.errors.toStdString();
    }
    if (!c.opened.isEmpty()) expectedOpened << "pane-folder " + c.opened;
  }
  // Each later start waits until the running one has taken its folders, so the reports are in order.
  ASSERT_TRUE(running.waitForLines("pane-folder", int(expectedOpened.size())));
  EXPECT_EQ(running.lines("pane-folder"), expectedOpened);
  EXPECT_EQ(running.lines("window-opened").size(), 1);
}

// A later start hands its folder over before it makes a GUI application of its own (the display
// connection, platform plugin and fonts would cost it several times the hand-over): here it is given
// a platform that does not exist, which any application it made would die on.
TEST_F(AppDelegateSingleInstanceTest, ALaterStartHandsOverBeforeMakingAnApplicationOfItsOwn) {
  RunningKorvale running;
  ASSERT_TRUE(running.waitForLines("ready", 1));
  QProcessEnvironment noPlatform = korvaleEnvironment();
  noPlatform.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
  const QString music = folder("Music");
  const Outcome outcome = runKorvale({music}, privateHome(), noPlatform);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
  ASSERT_TRUE(running.waitForLines("pane-folder", 1));
  EXPECT_EQ(running.lines("pane-folder"), QStringList{"pane-folder " + music});
}

// Without a tray a process without windows could be neither seen nor ended: closing the last
// window ends it.
TEST_F(AppDelegateSingleInstanceTest, WithoutATrayClosingTheLastWindowEndsTheProcess) {
  QProcessEnvironment noTray = korvaleEnvironment();
  noTray.remove(QStringLiteral("KORVALE_TEST_TRAY"));
  RunningKorvale running(noTray);
  ASSERT_TRUE(running.waitForLines("ready", 1));
  ASSERT_TRUE(running.waitForLines("window-opened", 1));
  running.send("close-windows");
  EXPECT_TRUE(running.waitForExit());
}

TEST_F(AppDelegateSingleInstanceTest, AStartWithoutFoldersReopensAWindowOnlyWhenNoneIsOpen) {
  RunningKorvale running;
  ASSERT_TRUE(running.waitForLines("ready", 1));
  ASSERT_TRUE(running.waitForLines("window-opened", 1));

  // A window is open: nothing new.
  EXPECT_EQ(runKorvale({}).exitCode, 0);

  running.send("close-windows");
  ASSERT_TRUE(running.waitForLines("windows-closed", 1));
  // Still running without windows: a start without folders brings one back.
  EXPECT_EQ(runKorvale({}).exitCode, 0);
  ASSERT_TRUE(running.waitForLines("window-opened", 2));
  EXPECT_EQ(running.lines("window-opened"), QStringList({"window-opened 1", "window-opened 1"}));

  // And a folder handed over now opens in it.
  const QString music = folder("Music");
  EXPECT_EQ(runKorvale({music}).exitCode, 0);
  ASSERT_TRUE(running.waitForLines("pane-folder", 1));
  EXPECT_EQ(running.lines("pane-folder"), QStringList{"pane-folder " + music});
}

// Started with a folder while running without windows (all closed): the start is the user asking
// to see that folder, so a window opens on it; the folder must not wait unseen for a later start.
TEST_F(AppDelegateSingleInstanceTest, AStartWithAFolderWhileNoWindowIsOpenOpensOneOnIt) {
  RunningKorvale running;
  ASSERT_TRUE(running.waitForLines("ready", 1));
  ASSERT_TRUE(running.waitForLines("window-opened", 1));
  running.send("close-windows");
  ASSERT_TRUE(running.waitForLines("windows-closed", 1));

  // A file is refused and asks for nothing: no window comes of it.
  const QString file = writeFile(privateHome() + "/notes.txt", "text");
  EXPECT_EQ(runKorvale({file}).exitCode, 1);
  const QString music = folder("Music");
  EXPECT_EQ(runKorvale({music}).exitCode, 0);
  ASSERT_TRUE(running.waitForLines("pane-folder", 1)) << "no window showed the folder";
  EXPECT_EQ(running.lines("pane-folder"), QStringList{"pane-folder " + music});
  EXPECT_EQ(running.lines("window-opened"), QStringList({"window-opened 1", "window-opened 1"}));

  // With the window open again, a later folder opens in it; no further window is made.
  const QString projects = folder("work/projects");
  EXPECT_EQ(runKorvale({projects}).exitCode, 0);
  ASSERT_TRUE(running.waitForLines("pane-folder", 2));
  EXPECT_EQ(running.lines("pane-folder").last(), "pane-folder " + projects);
  EXPECT_EQ(running.lines("window-opened").size(), 2);
}

// Quitting while a worker still runs: the process ends only once the worker is done, so nothing it
// reports to is gone under it (here, the file it writes is there after the exit).
TEST_F(AppDelegateSingleInstanceTest, QuittingWaitsForWorkStillRunningInTheBackground) {
  RunningKorvale running;
  ASSERT_TRUE(running.waitForLines("ready", 1));
  const QString marker = privateHome() + "/background-done";
  running.send("background-then-quit " + QFile::encodeName(marker));
  ASSERT_TRUE(running.waitForExit());
  EXPECT_TRUE(QFileInfo::exists(marker));
}

TEST_F(AppDelegateSingleInstanceTest, WithoutADisplayKorvaleSaysSoInsteadOfCrashing) {
  QProcessEnvironment env = korvaleEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  const Outcome outcome = runKorvale({folder("Music")}, privateHome(), env);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_TRUE(outcome.errors.contains("Korvale needs a graphical display")) << outcome.errors.toStdString();
}

// ssh runs korvale-askpass, found beside the binary as Korvale looks for it, as its askpass
// program: it answers with the password of the running connection and ends, with no display.
TEST_F(AppDelegateSingleInstanceTest, TheAskpassHelperBesideTheBinaryHandsOverThePasswordAndEnds) {
  const QString built = QFileInfo(AskpassServer::helperPath()).absolutePath();
  AskpassServer::setHelperFolder(QFileInfo(korvaleBinary()).absolutePath());
  std::unique_ptr<AskpassServer> server = AskpassServer::start("pass word");
  AskpassServer::setHelperFolder(built);
  ASSERT_TRUE(server);
  QProcessEnvironment env = korvaleEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  const QMap<QString, QString> asked = server->environment();
  for (auto it = asked.cbegin(); it != asked.cend(); ++it) env.insert(it.key(), it.value());
  QProcess helper;
  helper.setProcessEnvironment(env);
  helper.start(asked.value(QStringLiteral("SSH_ASKPASS")), {QStringLiteral("Password: ")});
  ASSERT_TRUE(helper.waitForFinished(60000));
  EXPECT_EQ(QFileInfo(helper.program()).dir(), QFileInfo(korvaleBinary()).dir());
  EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
  EXPECT_EQ(helper.readAllStandardOutput(), QByteArray("pass word\n"));
  EXPECT_EQ(server->answered(), 1);
}

// A start loads neither the media player's libraries (Qt Multimedia, which brings GStreamer and the
// sound server's client) nor the PDF reader: Quick Look opens them in its module, found beside the
// binary, when the first audio, video or PDF file is shown. Nor libarchive, which the first
// password-protected ZIP archive opens, nor libcrypto, which the first checksum opens.
TEST(KorvaleBinary, AStartLinksNeitherTheMediaPlayerNorThePdfReaderNorTheArchiveNorTheCryptoLibrary) {
  QProcess ldd;
  ldd.start(QStringLiteral("ldd"), {QStringLiteral(KORVALE_APPLICATION_PATH)});
  ASSERT_TRUE(ldd.waitForFinished(30000));
  const QString linked = QString::fromLocal8Bit(ldd.readAllStandardOutput());
  ASSERT_TRUE(linked.contains(QLatin1String("libQt6Widgets"))) << linked.toStdString();
  for (const char* library : {"libQt6Multimedia", "libQt6Pdf", "libgst", "libpulse", "libarchive", "libcrypto"})
    EXPECT_FALSE(linked.contains(QLatin1String(library))) << library;
  EXPECT_TRUE(QFileInfo::exists(QFileInfo(korvaleBinary()).dir().filePath(QStringLiteral("korvale-quicklook.so"))));
}

// What a user starts as `korvale` loads neither Qt nor the C++ library before it hands the folders
// over: the hand-over pays no start of Qt. The application it starts otherwise sits beside it.
TEST(KorvaleBinary, TheLauncherLinksNeitherQtNorTheCppLibraryAndFindsTheApplicationBesideIt) {
  // The libraries the program itself names, not what they load in turn: a sanitized build's
  // runtimes bring the C++ library along whatever the launcher links.
  QProcess readelf;
  readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), korvaleBinary()});
  ASSERT_TRUE(readelf.waitForFinished(30000));
  ASSERT_EQ(readelf.exitCode(), 0);
  QString linked;
  for (const QString& line : QString::fromLocal8Bit(readelf.readAllStandardOutput()).split(u'\n'))
    if (line.contains(QLatin1String("(NEEDED)"))) linked += line + u'\n';
  for (const char* library : {"libQt6", "libstdc++", "libkorvale"})
    EXPECT_FALSE(linked.contains(QLatin1String(library))) << library << "\n" << linked.toStdString();
  EXPECT_EQ(QFileInfo(QStringLiteral(KORVALE_APPLICATION_PATH)).dir(), QFileInfo(korvaleBinary()).dir());
}

}  // namespace
}  // namespace korvale
