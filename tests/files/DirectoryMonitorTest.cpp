#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "files/DirectoryMonitor.h"
#include "platform/Dispatch.h"
#include "support/TestSupport.h"

using namespace korvale;

namespace {

int openDescriptors() {
  return int(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

// Lets every queued event and posted step run; inotify queues events during the system call that
// causes them, so after this a watched change has been delivered.
void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

class DirectoryMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(path("A/sub"));
    QDir().mkpath(path("B"));
    test::writeFile(path("A/existing.txt"), "x");
    monitor = std::make_unique<DirectoryMonitor>();
    monitor->onDirectoryChanged = [this] {
      ++calls;
      if (!isMainThread()) offMainCalls++;
    };
  }
  QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
  Url url(const QString& name) const { return Url::fromLocalFile(path(name)); }
  bool waitForCall() {
    const int before = calls;
    return test::waitUntil([&] { return calls > before; });
  }

  QTemporaryDir dir;
  std::unique_ptr<DirectoryMonitor> monitor;
  int calls = 0;
  int offMainCalls = 0;
};

TEST_F(DirectoryMonitorTest, EntryChangesInTheFolderCallBackOnTheMainThread) {
  monitor->startMonitoring(url("A"));
  const std::pair<const char*, std::function<bool()>> changes[] = {
      {"create", [&] { return !test::writeFile(path("A/new.txt"), "n").isEmpty(); }},
      {"make folder", [&] { return QDir().mkdir(path("A/New Folder")); }},
      {"rename", [&] { return QFile::rename(path("A/new.txt"), path("A/renamed.txt")); }},
      {"move out", [&] { return QFile::rename(path("A/renamed.txt"), path("B/moved.txt")); }},
      {"delete", [&] { return QFile::remove(path("A/existing.txt")); }},
      {"change permissions", [&] { return QFile::setPermissions(path("A/sub"), QFile::ReadOwner | QFile::ExeOwner); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    settle();
    const int before = calls;
    ASSERT_TRUE(change());
    EXPECT_TRUE(waitForCall());
    EXPECT_GT(calls, before);
  }
  EXPECT_EQ(offMainCalls, 0);
}

TEST_F(DirectoryMonitorTest, ChangesInsideASubfolderAreNotWatched) {
  monitor->startMonitoring(url("A"));
  // A second monitor on the subfolder proves the change happened and was delivered.
  DirectoryMonitor subMonitor;
  int subCalls = 0;
  subMonitor.onDirectoryChanged = [&] { ++subCalls; };
  subMonitor.startMonitoring(url("A/sub"));

  test::writeFile(path("A/sub/deep.txt"), "d");
  ASSERT_TRUE(test::waitUntil([&] { return subCalls > 0; }));
  settle();
  EXPECT_EQ(calls, 0);

  ASSERT_TRUE(QDir().mkdir(path("A/direct")));
  EXPECT_TRUE(waitForCall());
}

TEST_F(DirectoryMonitorTest, StartingAnotherFolderMovesTheWatchAndClosesTheOldDescriptor) {
  const int baseline = openDescriptors();
  monitor->startMonitoring(url("A"));
  EXPECT_EQ(openDescriptors(), baseline + 1);
  monitor->startMonitoring(url("B"));
  EXPECT_EQ(openDescriptors(), baseline + 1);

  ASSERT_TRUE(QDir().mkdir(path("A/ignored")));
  ASSERT_TRUE(QDir().mkdir(path("B/seen")));
  EXPECT_TRUE(waitForCall());
  settle();
  EXPECT_EQ(calls, 1);  // one event, from B only

  monitor.reset();  // release closes the descriptor
  EXPECT_EQ(openDescriptors(), baseline);
}

TEST_F(DirectoryMonitorTest, AFolderThatCannotBeWatchedKeepsTheCurrentWatch) {
  monitor->startMonitoring(url("A"));
  const int watching = openDescriptors();
  for (const char* bad : {"missing", "A/existing.txt", ""}) {
    SCOPED_TRACE(bad);
    monitor->startMonitoring(*bad ? url(bad) : Url());
    EXPECT_EQ(openDescriptors(), watching);
  }
  monitor->startMonitoring(Url::parse("gdrive://acct/root"));
  EXPECT_TRUE(monitor->isMonitoring());

  ASSERT_TRUE(QDir().mkdir(path("A/still watched")));
  EXPECT_TRUE(waitForCall());
}

TEST_F(DirectoryMonitorTest, StopEndsTheWatchAndAStartRightAfterWatchesAgain) {
  const int baseline = openDescriptors();
  monitor->stopMonitoring();  // nothing watched: nothing happens
  EXPECT_FALSE(monitor->isMonitoring());

  monitor->startMonitoring(url("A"));
  monitor->stopMonitoring();
  EXPECT_EQ(openDescriptors(), baseline);
  ASSERT_TRUE(QDir().mkdir(path("A/unseen")));
  settle();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(monitor->onDirectoryChanged != nullptr);

  monitor->stopMonitoring();
  monitor->startMonitoring(url("B"));
  ASSERT_TRUE(QDir().mkdir(path("B/seen")));
  EXPECT_TRUE(waitForCall());
}

TEST_F(DirectoryMonitorTest, TheWatchedFolderItselfBeingRemovedIsAChange) {
  monitor->startMonitoring(url("B"));
  ASSERT_TRUE(QDir().rename(path("B"), path("B renamed")));
  EXPECT_TRUE(waitForCall());
  ASSERT_TRUE(QDir().mkdir(path("B renamed/followed")));  // the watch follows the folder, not its path
  EXPECT_TRUE(waitForCall());
  ASSERT_TRUE(QDir(path("B renamed")).removeRecursively());
  EXPECT_TRUE(waitForCall());
}

TEST_F(DirectoryMonitorTest, AMonitorReleasedInsideItsCallbackIsSafe) {
  monitor->onDirectoryChanged = [this] {
    ++calls;
    monitor.reset();
  };
  monitor->startMonitoring(url("A"));
  ASSERT_TRUE(QDir().mkdir(path("A/one")));
  ASSERT_TRUE(QDir().mkdir(path("A/two")));
  EXPECT_TRUE(waitForCall());
  settle();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(monitor);
}

}  // namespace
