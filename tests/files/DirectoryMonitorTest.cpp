#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "files/model/DirectoryMonitor.h"
#include "platform/Dispatch.h"
#include "support/TestSupport.h"

using namespace korvale;

namespace {

int openDescriptors() {
  return int(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

// The inotify watches the process holds, as the kernel lists them for its inotify descriptors.
int inotifyWatches() {
  int watches = 0;
  for (const QString& fd : QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
    char target[64] = {};
    const QByteArray link = QFile::encodeName("/proc/self/fd/" + fd);
    if (::readlink(link.constData(), target, sizeof target - 1) < 0 || qstrcmp(target, "anon_inode:inotify") != 0)
      continue;
    QFile info("/proc/self/fdinfo/" + fd);
    if (!info.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : info.readAll().split('\n'))
      if (line.startsWith("inotify wd:")) ++watches;
  }
  return watches;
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
    QObject::connect(monitor.get(), &DirectoryMonitor::directoryChanged, [this] {
      ++calls;
      if (!isMainThread()) offMainCalls++;
    });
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

// What changed, as the owner reads it after the call: the entries by name, each once, or the whole
// folder when the change was the folder's own.
TEST_F(DirectoryMonitorTest, TheChangesNameTheEntriesOrTheWholeFolder) {
  monitor->startMonitoring(url("A"));
  struct Case {
    const char* what;
    std::function<bool()> change;
    std::vector<QByteArray> names;
    bool wholeFolder;
  };
  const Case cases[] = {
      {"create and write", [&] { return !test::writeFile(path("A/new.txt"), "n").isEmpty(); }, {"new.txt"}, false},
      {"rename",
       [&] { return QFile::rename(path("A/new.txt"), path("A/renamed.txt")); },
       {"new.txt", "renamed.txt"},
       false},
      {"delete", [&] { return QFile::remove(path("A/existing.txt")); }, {"existing.txt"}, false},
      {"the folder's own rights",
       [&] { return QFile::setPermissions(path("A"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); },
       {},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settle();
    monitor->takeChanges();
    ASSERT_TRUE(c.change());
    ASSERT_TRUE(waitForCall());
    settle();
    const DirectoryMonitor::Changes changes = monitor->takeChanges();
    EXPECT_EQ(changes.names, c.names);
    EXPECT_EQ(changes.wholeFolder, c.wholeFolder);
  }
  // Taken once: nothing is left for the next reader.
  EXPECT_TRUE(monitor->takeChanges().names.empty());
}

TEST_F(DirectoryMonitorTest, ChangesInsideASubfolderAreNotWatched) {
  monitor->startMonitoring(url("A"));
  // A second monitor on the subfolder proves the change happened and was delivered.
  DirectoryMonitor subMonitor;
  int subCalls = 0;
  QObject::connect(&subMonitor, &DirectoryMonitor::directoryChanged, [&] { ++subCalls; });
  subMonitor.startMonitoring(url("A/sub"));

  test::writeFile(path("A/sub/deep.txt"), "d");
  ASSERT_TRUE(test::waitUntil([&] { return subCalls > 0; }));
  settle();
  EXPECT_EQ(calls, 0);

  ASSERT_TRUE(QDir().mkdir(path("A/direct")));
  EXPECT_TRUE(waitForCall());
}

TEST_F(DirectoryMonitorTest, StartingAnotherFolderMovesTheWatchAndReleaseEndsIt) {
  const int baseline = inotifyWatches();
  monitor->startMonitoring(url("A"));
  EXPECT_EQ(inotifyWatches(), baseline + 1);
  monitor->startMonitoring(url("B"));
  EXPECT_EQ(inotifyWatches(), baseline + 1);

  ASSERT_TRUE(QDir().mkdir(path("A/ignored")));
  ASSERT_TRUE(QDir().mkdir(path("B/seen")));
  EXPECT_TRUE(waitForCall());
  settle();
  EXPECT_EQ(calls, 1);  // one event, from B only

  monitor.reset();
  EXPECT_EQ(inotifyWatches(), baseline);
}

TEST_F(DirectoryMonitorTest, MonitorsOnOneFolderShareItsWatchUntilTheLastLeaves) {
  const int baseline = inotifyWatches();
  DirectoryMonitor other;
  int otherCalls = 0;
  QObject::connect(&other, &DirectoryMonitor::directoryChanged, [&] { ++otherCalls; });
  monitor->startMonitoring(url("A"));
  other.startMonitoring(url("A"));
  EXPECT_EQ(inotifyWatches(), baseline + 1);

  ASSERT_TRUE(QDir().mkdir(path("A/both")));
  EXPECT_TRUE(waitForCall());
  EXPECT_TRUE(test::waitUntil([&] { return otherCalls == 1; }));

  monitor->stopMonitoring();  // the other one keeps watching
  EXPECT_EQ(inotifyWatches(), baseline + 1);
  ASSERT_TRUE(QDir().mkdir(path("A/other only")));
  EXPECT_TRUE(test::waitUntil([&] { return otherCalls == 2; }));
  settle();
  EXPECT_EQ(calls, 1);

  other.stopMonitoring();
  EXPECT_EQ(inotifyWatches(), baseline);
}

TEST_F(DirectoryMonitorTest, ManyPanesNeedOneDescriptor) {
  // Far more monitors than the 128 inotify instances a user may have.
  monitor->startMonitoring(url("A"));
  const int descriptors = openDescriptors();
  std::vector<std::unique_ptr<DirectoryMonitor>> monitors;
  int lastCalls = 0;
  for (int i = 0; i < 300; ++i) {
    QDir().mkpath(path(QStringLiteral("many/%1").arg(i)));
    monitors.push_back(std::make_unique<DirectoryMonitor>());
    monitors.back()->startMonitoring(url(QStringLiteral("many/%1").arg(i)));
    ASSERT_TRUE(monitors.back()->isMonitoring()) << i;
  }
  QObject::connect(monitors.back().get(), &DirectoryMonitor::directoryChanged, [&] { ++lastCalls; });
  EXPECT_EQ(openDescriptors(), descriptors);
  test::writeFile(path("many/299/new.txt"), "x");
  EXPECT_TRUE(test::waitUntil([&] { return lastCalls > 0; }));
}

TEST_F(DirectoryMonitorTest, AFolderThatCannotBeWatchedKeepsTheCurrentWatch) {
  monitor->startMonitoring(url("A"));
  const int watching = inotifyWatches();
  for (const char* bad : {"missing", "A/existing.txt", ""}) {
    SCOPED_TRACE(bad);
    monitor->startMonitoring(*bad ? url(bad) : Url());
    EXPECT_EQ(inotifyWatches(), watching);
  }
  monitor->startMonitoring(Url::parse("gdrive://acct/root"));
  EXPECT_TRUE(monitor->isMonitoring());

  ASSERT_TRUE(QDir().mkdir(path("A/still watched")));
  EXPECT_TRUE(waitForCall());
}

TEST_F(DirectoryMonitorTest, StopEndsTheWatchAndAStartRightAfterWatchesAgain) {
  const int baseline = inotifyWatches();
  monitor->stopMonitoring();  // nothing watched: nothing happens
  EXPECT_FALSE(monitor->isMonitoring());

  monitor->startMonitoring(url("A"));
  monitor->stopMonitoring();
  EXPECT_EQ(inotifyWatches(), baseline);
  ASSERT_TRUE(QDir().mkdir(path("A/unseen")));
  settle();
  EXPECT_EQ(calls, 0);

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
  QObject::disconnect(monitor.get(), nullptr, nullptr, nullptr);
  QObject::connect(monitor.get(), &DirectoryMonitor::directoryChanged, [this] {
    ++calls;
    monitor.reset();
  });
  monitor->startMonitoring(url("A"));
  ASSERT_TRUE(QDir().mkdir(path("A/one")));
  ASSERT_TRUE(QDir().mkdir(path("A/two")));
  EXPECT_TRUE(waitForCall());
  settle();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(monitor);
}

// Holds the worker of the next background add in the test hook, right after the kernel answered,
// until let go. However the test ends, the worker is let go, the pool waited for and the hook
// removed: a wait that failed under load is reported as such, not turned into a worker spinning
// on a finished test's state under the tests that follow.
class HeldAdd {
 public:
  HeldAdd() {
    DirectoryMonitor::setAddedInBackgroundHookForTesting([stage = stage_] {
      int expected = 0;
      if (!stage->compare_exchange_strong(expected, 1)) return;
      while (*stage != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }
  ~HeldAdd() {
    letGo();
    waitForBackgroundWork(5000);
    DirectoryMonitor::setAddedInBackgroundHookForTesting({});
  }
  HeldAdd(const HeldAdd&) = delete;
  HeldAdd& operator=(const HeldAdd&) = delete;
  bool waitUntilHeld() const {
    return test::waitUntil([stage = stage_] { return *stage == 1; });
  }
  void letGo() { *stage_ = 2; }

 private:
  std::shared_ptr<std::atomic<int>> stage_ = std::make_shared<std::atomic<int>>(0);
};

// A pane adds its watch off the main thread and lists the folder once it is in force: a change
// made at that moment, before the main thread has taken the watch in, is told all the same,
// whether the monitor is alone on the folder or shares its watch with another.
TEST_F(DirectoryMonitorTest, ABackgroundWatchTellsTheChangesMadeBeforeTheMainThreadTakesItIn) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "alone");
    const int baseline = inotifyWatches();
    DirectoryMonitor other;
    if (shared) other.startMonitoring(url("A"));
    // Shared with the worker by value: it may outlive a wait that failed.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto onMain = std::make_shared<std::atomic<bool>>(true);
    const QByteArray name = shared ? "early shared.txt" : "early.txt";
    monitor->startMonitoringInBackground(url("A"), [ran, onMain, early = path("A/" + QString::fromUtf8(name))] {
      *onMain = isMainThread();
      test::writeFile(early, "e");
      // The main thread reads the event before it learns of the watch.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      *ran = true;
    });
    EXPECT_FALSE(monitor->isMonitoring());
    ASSERT_TRUE(waitForCall());
    EXPECT_TRUE(*ran);
    EXPECT_FALSE(*onMain);
    EXPECT_TRUE(monitor->isMonitoring());
    settle();
    const DirectoryMonitor::Changes changes = monitor->takeChanges();
    EXPECT_EQ(changes.names, std::vector<QByteArray>{name});
    EXPECT_EQ(inotifyWatches(), baseline + 1);

    ASSERT_TRUE(QDir().mkdir(path("A/later " + QString::number(shared))));
    EXPECT_TRUE(waitForCall());
    monitor->stopMonitoring();
  }
}

// The other monitor on the folder ends the watch the kernel has just answered for the background
// add, before the add has counted it: the add makes a watch anew instead of keeping a dead one.
TEST_F(DirectoryMonitorTest, ABackgroundAddRacingTheEndOfTheSharedWatchWatchesAnew) {
  const int baseline = inotifyWatches();
  DirectoryMonitor other;
  other.startMonitoring(url("A"));
  HeldAdd held;
  monitor->startMonitoringInBackground(url("A"), {});
  ASSERT_TRUE(held.waitUntilHeld());
  other.stopMonitoring();
  held.letGo();
  EXPECT_TRUE(test::waitUntil([&] { return monitor->isMonitoring(); }));
  EXPECT_EQ(inotifyWatches(), baseline + 1);

  ASSERT_TRUE(QDir().mkdir(path("A/seen")));
  EXPECT_TRUE(waitForCall());
}

// Leaving the folder while its watch is being added leaves no watch behind, and a monitor released
// meanwhile is never reached.
TEST_F(DirectoryMonitorTest, LeavingAFolderWhileItsWatchIsAddedLeavesNoWatch) {
  struct Case {
    const char* what;
    std::function<void()> leave;
    int watches;  // beyond the baseline, once the add has ended
    bool hearsA;
  };
  const Case cases[] = {
      {"stop", [&] { monitor->stopMonitoring(); }, 0, false},
      {"release", [&] { monitor.reset(); }, 0, false},
      {"another folder", [&] { monitor->startMonitoring(url("B")); }, 1, false},
      {"another folder in the background", [&] { monitor->startMonitoringInBackground(url("B"), {}); }, 1, false},
      {"the same folder again", [&] { monitor->startMonitoringInBackground(url("A"), {}); }, 1, true},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!monitor) {
      monitor = std::make_unique<DirectoryMonitor>();
      QObject::connect(monitor.get(), &DirectoryMonitor::directoryChanged, [this] { ++calls; });
    }
    const int baseline = inotifyWatches();
    HeldAdd held;
    auto inForce = std::make_shared<std::atomic<bool>>(false);
    monitor->startMonitoringInBackground(url("A"), [inForce] { *inForce = true; });
    ASSERT_TRUE(held.waitUntilHeld());
    c.leave();
    held.letGo();
    EXPECT_TRUE(test::waitUntil([inForce] { return inForce->load(); }));
    EXPECT_TRUE(test::waitUntil([&] { return !monitor || monitor->isMonitoring() == (c.watches > 0); }));
    settle();
    EXPECT_EQ(inotifyWatches(), baseline + c.watches);

    const int before = calls;
    ASSERT_TRUE(QDir().mkdir(path(QStringLiteral("A/round %1").arg(++round))));
    if (c.hearsA)
      EXPECT_TRUE(waitForCall());
    else
      settle();
    EXPECT_EQ(calls, before + (c.hearsA ? 1 : 0));
    if (monitor) monitor->stopMonitoring();
  }
}

}  // namespace
