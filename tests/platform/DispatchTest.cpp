#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QThread>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/Dispatch.h"
#include "support/TestPrinters.h"
#include "support/TestSupport.h"

using namespace korvale;
using namespace std::chrono_literals;

TEST(Dispatch, RunOnMainKeepsTheOrderOfPostsAndNeverRunsAtOnce) {
  std::vector<int> order;
  bool ranEarly = false;
  runOnMain([&] { order.push_back(0); });
  ranEarly = !order.empty();
  std::atomic<bool> posted{false};
  runInBackground([&] {
    for (int i = 1; i <= 200; ++i)
      runOnMain([&order, i] {
        EXPECT_TRUE(isMainThread());
        order.push_back(i);
      });
    posted = true;
  });
  ASSERT_TRUE(test::waitUntil([&] { return posted && order.size() == 201; }, 30000));
  EXPECT_FALSE(ranEarly);
  for (int i = 0; i <= 200; ++i) EXPECT_EQ(order[i], i);
}

TEST(Dispatch, RunOnMainAndWaitRunsOnTheMainThreadBeforeReturning) {
  bool onMain = false;
  runOnMainAndWait([&] { onMain = isMainThread(); });  // from the main thread: at once
  EXPECT_TRUE(onMain);

  std::atomic<bool> done{false};
  std::atomic<bool> sawResult{false};
  runInBackground([&] {
    bool ran = false;
    bool main = false;
    runOnMainAndWait([&] {
      ran = true;
      main = isMainThread();
    });
    sawResult = ran && main;
    done = true;
  });
  ASSERT_TRUE(test::waitUntil([&] { return done.load(); }, 30000));
  EXPECT_TRUE(sawResult);

  bool later = false;
  runOnMainAfter(1, [&] { later = isMainThread(); });
  EXPECT_TRUE(test::waitUntil([&] { return later; }, 30000));
}

// The work that makes what a window shows (a folder's listing, its sort) runs below the GUI thread,
// the threads it starts for its parts too, and waiting for background work waits for it as well.
TEST(Dispatch, WorkForTheWindowRunsBelowTheGuiThread) {
  const int gui = ::getpriority(PRIO_PROCESS, 0);
  std::atomic<int> worker{gui};
  std::atomic<int> lowestPart{100};
  std::atomic<bool> done{false};
  runBelowInterface("test below", [&] {
    worker = ::getpriority(PRIO_PROCESS, 0);
    runInParts(4, 4, [&](int, size_t, size_t) {
      const int own = ::getpriority(PRIO_PROCESS, 0);
      for (int seen = lowestPart.load(); own < seen && !lowestPart.compare_exchange_weak(seen, own);) {
      }
    });
    std::this_thread::sleep_for(100ms);
    done = true;
  });
  ASSERT_TRUE(waitForBackgroundWork(30000));
  EXPECT_TRUE(done) << "the wait ended before the work";
  EXPECT_GT(worker.load(), gui);
  EXPECT_GE(lowestPart.load(), worker.load());
  // The GUI thread and the other background work keep their own.
  EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), gui);
  std::atomic<int> other{100};
  runInBackground([&] { other = ::getpriority(PRIO_PROCESS, 0); });
  ASSERT_TRUE(waitForBackgroundWork(30000));
  EXPECT_EQ(other.load(), gui);
}

// Work that holds its core in the kernel runs off the GUI thread's core, and the worker has its
// cores back after it. The GUI thread (this test's main thread) is held on one core; the worker is
// made before that, with all the cores the test may use, or with one of them only.
TEST(Dispatch, WorkOffTheInterfaceCoreLeavesTheGuiThreadsCoreAndGivesTheCoresBack) {
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cores;
  for (int core = 0; core < CPU_SETSIZE; ++core)
    if (CPU_ISSET(core, &allowed)) cores.push_back(core);
  if (cores.size() < 2) GTEST_SKIP() << "needs two cores";
  const int gui = cores[0];
  struct Case {
    const char* worker;
    std::vector<int> workerCores;
    bool guiCoreLeft;
  };
  const std::vector<Case> cases = {
      {"on every core", cores, true},
      {"on the GUI thread's core only", {gui}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.worker);
    std::promise<void> guiHeld;
    std::shared_future<void> held = guiHeld.get_future().share();
    bool ranOnGuiCore = true;
    bool guiCoreAllowed = true;
    cpu_set_t workerBefore, workerAfter;
    std::thread worker([&] {
      cpu_set_t own;
      CPU_ZERO(&own);
      for (int core : c.workerCores) CPU_SET(core, &own);
      ::sched_setaffinity(0, sizeof own, &own);
      held.wait();
      ::sched_getaffinity(0, sizeof workerBefore, &workerBefore);
      runOffTheInterfaceCore([&] {
        cpu_set_t during;
        ::sched_getaffinity(0, sizeof during, &during);
        guiCoreAllowed = CPU_ISSET(gui, &during);
        ranOnGuiCore = ::sched_getcpu() == gui;
      });
      ::sched_getaffinity(0, sizeof workerAfter, &workerAfter);
    });
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(gui, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    ASSERT_EQ(::sched_getcpu(), gui);
    guiHeld.set_value();
    worker.join();
    ::sched_setaffinity(0, sizeof allowed, &allowed);
    EXPECT_EQ(guiCoreAllowed, !c.guiCoreLeft);
    if (c.guiCoreLeft) {
      EXPECT_FALSE(ranOnGuiCore);
    }
    EXPECT_TRUE(CPU_EQUAL(&workerBefore, &workerAfter));
  }
}

TEST(SerialQueue, RunsItsWorkOneAtATimeInOrder) {
  SerialQueue queue("com.korvale.test");
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<int> overlap{0};
  for (int i = 0; i < 500; ++i) {
    queue.async([&, i] {
      if (running.fetch_add(1) != 0) ++overlap;
      EXPECT_TRUE(queue.isCurrent());
      order.push_back(i);
      running.fetch_sub(1);
    });
  }
  queue.sync([] {});
  EXPECT_FALSE(queue.isCurrent());
  EXPECT_EQ(overlap, 0);
  ASSERT_EQ(order.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(order[i], i);
}

namespace {

// How many of this process's threads carry `name` (at most 15 bytes, as the kernel keeps it).
int threadsNamed(const QByteArray& name) {
  int count = 0;
  const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& task : tasks) {
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name) ++count;
  }
  return count;
}

}  // namespace

// A queue nobody gives work to costs no thread (a window makes several such); its first work
// starts one, the rest reuse it, and the queue ends either way.
TEST(SerialQueue, StartsItsThreadWithItsFirstWork) {
  const QByteArray name = "lazy-queue-test";
  {
    SerialQueue idle(QString::fromLatin1(name));
    EXPECT_FALSE(test::waitUntil([&] { return threadsNamed(name) > 0; }, 100));
  }
  SerialQueue queue(QString::fromLatin1(name));
  EXPECT_EQ(threadsNamed(name), 0);
  bool ran = false;
  queue.sync([&] { ran = queue.isCurrent(); });
  EXPECT_TRUE(ran);
  queue.sync([] {});
  EXPECT_EQ(threadsNamed(name), 1);
}

TEST(SerialQueue, SyncFromItsOwnThreadRunsAtOnce) {
  SerialQueue queue("com.korvale.test");
  std::promise<QStringList> result;
  queue.async([&] {
    QStringList steps{"outer"};
    queue.sync([&] { steps << "inner"; });
    steps << "after";
    result.set_value(steps);
  });
  auto future = result.get_future();
  ASSERT_EQ(future.wait_for(60s), std::future_status::ready) << "sync on its own queue deadlocked";
  EXPECT_EQ(future.get(), (QStringList{"outer", "inner", "after"}));
}

TEST(SerialQueue, DestructionFinishesQueuedWorkEvenFromItsOwnThread) {
  std::vector<int> done;
  {
    SerialQueue queue("com.korvale.test");
    for (int i = 0; i < 50; ++i) queue.async([&done, i] { done.push_back(i); });
  }
  EXPECT_EQ(done.size(), 50u);

  // A service whose last owner lets go inside one of its own jobs: the queue is destroyed on its
  // own thread, and the work queued after that job still runs.
  auto queue = std::make_shared<SerialQueue>("com.korvale.test.self");
  std::promise<void> gate;
  std::promise<void> laterRan;
  auto gateFuture = gate.get_future().share();
  queue->async([gateFuture] { gateFuture.wait(); });
  queue->async([q = queue]() mutable { q.reset(); });  // holds the last reference when it runs
  queue->async([&laterRan] { laterRan.set_value(); });
  queue.reset();
  gate.set_value();
  auto later = laterRan.get_future();
  ASSERT_EQ(later.wait_for(60s), std::future_status::ready);
  // Let the finished thread be cleaned up by the main loop without a crash.
  QCoreApplication::processEvents();
  QTest::qWait(50);
}
