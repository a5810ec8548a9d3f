// The shared main of every test executable: a QApplication on the offscreen platform,
// QStandardPaths in test mode, and a fresh private home (HOME and the XDG folders) for each test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/AskpassServer.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

namespace korvale::test {

namespace {

// The root of the running test's private home; removed when the next test starts or the program ends.
QString g_homeRoot;
bool g_ownsHomeRoot = false;

// Removes a private home by its bytes: tests leave names that are not valid UTF-8, which
// QTemporaryDir's own removal (through QString) cannot name, and so left the whole folder behind.
void removePrivateHome() {
  if (g_homeRoot.isEmpty()) return;
  std::error_code error;
  if (g_ownsHomeRoot) std::filesystem::remove_all(QFile::encodeName(g_homeRoot).toStdString(), error);
  g_homeRoot.clear();
}

void makePrivateHome() {
  removePrivateHome();
  // A child scenario (support/ChildScenario.h) works in its parent's home, which the parent removes.
  g_homeRoot = qEnvironmentVariable(kParentHomeVariable);
  g_ownsHomeRoot = g_homeRoot.isEmpty();
  if (g_ownsHomeRoot) {
    // Not "korvale-test-": the test account's password is "korvale-test-pw", and a home whose
    // random part began with "pw" put it in every path that a password check scans for.
    QTemporaryDir dir(QDir::tempPath() + "/korvale-home-XXXXXX");
    if (!dir.isValid()) {
      // Without a folder of its own the test would work in the machine's "/home", and make "/run"
      // its runtime folder (closed to everyone else): it stops instead. A child run as another
      // user meets this in a temporary folder it may not write to.
      std::fprintf(stderr, "Cannot make the test's private home in %s: %s\n", qPrintable(QDir::tempPath()),
                   qPrintable(dir.errorString()));
      std::fflush(stderr);
      std::_Exit(2);
    }
    dir.setAutoRemove(false);
    g_homeRoot = dir.path();
  }
  const QString root = g_homeRoot;
  const QString home = root + "/home";
  QDir().mkpath(home);
  qputenv("HOME", home.toUtf8());
  qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
  qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
  qputenv("XDG_CACHE_HOME", (home + "/.cache").toUtf8());
  qputenv("XDG_RUNTIME_DIR", (root + "/run").toUtf8());
  QDir().mkpath(root + "/run");
  QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  korvale::UserDefaults::resetStandardForTesting();
}

class PrivateHomeListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { makePrivateHome(); }
};

}  // namespace

QString privateHome() {
  return qEnvironmentVariable("HOME");
}

QString privateHomeRoot() {
  return g_homeRoot;
}

bool waitUntil(const std::function<bool()>& predicate, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!predicate()) {
    if (timer.elapsed() > timeoutMs) return predicate();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(5);
  }
  return true;
}

size_t residentPages(const void* block, size_t size) {
  const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
  uintptr_t from = reinterpret_cast<uintptr_t>(block) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + size + page - 1) & ~(page - 1);
  // Counted through a list on the stack, a piece at a time: a list from the heap could be given the
  // very pages a test has just freed and asks about, and write them in again.
  std::array<unsigned char, 4096> pages{};
  size_t resident = 0;
  while (from < to) {
    const size_t count = std::min(pages.size(), size_t((to - from) / page));
    if (::mincore(reinterpret_cast<void*>(from), count * page, pages.data()) != 0) return 0;
    for (size_t i = 0; i < count; ++i) resident += pages[i] & 1;
    from += count * page;
  }
  return resident;
}

QString writeFile(const QString& path, const QByteArray& contents) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  f.write(contents);
  return QFileInfo(path).absoluteFilePath();
}

int run(const QString& program, const QStringList& args, QByteArray* output, const QString& workingDir) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  if (!workingDir.isEmpty()) p.setWorkingDirectory(workingDir);
  p.start(program, args);
  if (!p.waitForStarted(10000)) return -1;
  p.closeWriteChannel();
  p.waitForFinished(120000);
  if (output) *output = p.readAll();
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString sourceDir() {
  return qEnvironmentVariable("KORVALE_SOURCE_DIR", QStringLiteral("."));
}

void runAsNobody(const std::function<void()>& fn) {
  std::thread worker([&] {
    ::setfsgid(65534);
    ::setfsuid(65534);
    fn();
  });
  worker.join();
}

}  // namespace korvale::test

int main(int argc, char** argv) {
  // The SFTP tests' tools ask the build's askpass helper, which sits beside korvale, not here.
  korvale::AskpassServer::setHelperFolder(QStringLiteral(KORVALE_ASKPASS_HELPER_FOLDER));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  korvale::test::makePrivateHome();
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Korvale"));
  ::testing::InitGoogleMock(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new korvale::test::PrivateHomeListener);
  const int result = RUN_ALL_TESTS();
  korvale::waitForBackgroundWork(10000);
  // The last private home is removed here; earlier ones went when the next test started.
  korvale::test::removePrivateHome();
  return result;
}
