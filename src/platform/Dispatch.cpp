#include "platform/Dispatch.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProcessStat.h"

namespace korvale {

bool isMainThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void runOnMain(std::function<void()> fn) {
  // Work that ends after the application has gone has nowhere to report: drop it.
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void runOnMainAfter(int ms, std::function<void()> fn) {
  runOnMain(
      [ms, fn = std::move(fn)]() mutable { QTimer::singleShot(ms, QCoreApplication::instance(), std::move(fn)); });
}

void runOnMainAndWait(std::function<void()> fn) {
  if (isMainThread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::BlockingQueuedConnection);
}

namespace {
// Enough for the GUI thread to come first when both want a core (a nice-0 thread weighs three times
// a nice-5 one), not so much that a busy machine's other programs starve the folder's listing.
constexpr int kBelowInterfaceNice = 5;

QThreadPool* newWorkPool() {
  auto* pool = new QThreadPool;
  // File work blocks on disks and on the user's answers; a generous ceiling keeps one blocked
  // run from holding up the next.
  pool->setMaxThreadCount(std::max(16, QThread::idealThreadCount() * 4));
  pool->setExpiryTimeout(30000);
  return pool;
}

QThreadPool& userInitiatedPool() {
  static QThreadPool* pool = newWorkPool();
  return *pool;
}

QThreadPool& belowInterfacePool() {
  static QThreadPool* pool = newWorkPool();
  return *pool;
}
}  // namespace

void runBelowInterface(const char* name, std::function<void()> fn) {
  belowInterfacePool().start([name, fn = std::move(fn)] {
    // Once a thread, relative to the process's own: a thread may raise its nice value, never lower
    // it again (without privileges).
    thread_local const bool lowered = [] {
      const int own = ::getpriority(PRIO_PROCESS, 0);
      return ::setpriority(PRIO_PROCESS, ::gettid(), std::min(19, own + kBelowInterfaceNice)) == 0;
    }();
    (void)lowered;
    char pooled[16] = {};
    pthread_getname_np(pthread_self(), pooled, sizeof pooled);
    pthread_setname_np(pthread_self(), name);
    fn();
    pthread_setname_np(pthread_self(), pooled);
  });
}

namespace {
// The core the main thread (whose id is the process's) ran on last, or -1.
int interfaceThreadCore() {
  bool ok = false;
  const int core = processStatField(QStringLiteral("/proc/self/task/%1/stat").arg(::getpid()), 39).toInt(&ok);
  return ok ? core : -1;
}
}  // namespace

void runOffTheInterfaceCore(const std::function<void()>& fn) {
  cpu_set_t before;
  CPU_ZERO(&before);
  const int core = interfaceThreadCore();
  if (core < 0 || core >= CPU_SETSIZE || ::sched_getaffinity(0, sizeof before, &before) != 0 ||
      !CPU_ISSET(core, &before) || CPU_COUNT(&before) < 2) {
    fn();
    return;
  }
  cpu_set_t without = before;
  CPU_CLR(core, &without);
  const bool moved = ::sched_setaffinity(0, sizeof without, &without) == 0;
  fn();
  if (moved) ::sched_setaffinity(0, sizeof before, &before);
}

void runInBackground(std::function<void()> fn) {
  userInitiatedPool().start(std::move(fn));
}

void runInBackground(const char* name, std::function<void()> fn) {
  userInitiatedPool().start([name, fn = std::move(fn)] {
    char pooled[16] = {};
    pthread_getname_np(pthread_self(), pooled, sizeof pooled);
    pthread_setname_np(pthread_self(), name);
    fn();
    pthread_setname_np(pthread_self(), pooled);
  });
}

int partsFor(size_t count, size_t minPartSize, int maxParts) {
  const size_t byCount = minPartSize ? count / minPartSize : count;
  const int cores = std::max(1, QThread::idealThreadCount());
  return int(std::max<size_t>(1, std::min({byCount, size_t(cores), size_t(std::max(1, maxParts))})));
}

void runInParts(size_t count, int parts, const std::function<void(int, size_t, size_t)>& fn) {
  parts = std::max(1, parts);
  const auto boundary = [count, parts](int part) { return count * size_t(part) / size_t(parts); };
  // The kernel keeps 15 bytes of a name: the caller's first 12, a blank and the part's number.
  char caller[16] = {};
  pthread_getname_np(pthread_self(), caller, sizeof caller);
  caller[12] = 0;
  std::vector<std::thread> threads;
  threads.reserve(size_t(parts - 1));
  for (int part = 1; part < parts; ++part)
    threads.emplace_back([&fn, &caller, part, begin = boundary(part), end = boundary(part + 1)] {
      const std::string name = std::string(caller) + ' ' + std::to_string(part);
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      fn(part, begin, end);
    });
  fn(0, 0, boundary(1));
  for (std::thread& thread : threads) thread.join();
}

bool waitForBackgroundWork(int msecs) {
  // Work on one pool may hand work to the other: done when both are idle at once.
  const QDeadlineTimer deadline(msecs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(msecs));
  for (;;) {
    if (!userInitiatedPool().waitForDone(int(std::min<qint64>(deadline.remainingTime(), INT_MAX))) ||
        !belowInterfacePool().waitForDone(int(std::min<qint64>(deadline.remainingTime(), INT_MAX))))
      return false;
    if (userInitiatedPool().activeThreadCount() == 0 && belowInterfacePool().activeThreadCount() == 0) return true;
  }
}

SerialQueue::SerialQueue(const QString& label)
    : label_(label), state_(std::make_shared<State>()), owner_(QThread::currentThread()) {}

SerialQueue::~SerialQueue() {
  QThread* thread = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    thread = thread_;
  }
  // Never given work: no thread was started.
  if (!thread) return;
  state_->cv.notify_all();
  if (QThread::currentThread() != thread) {
    thread->wait();
    delete thread;
  } else {
    // Destroyed by one of its own jobs: the thread drains the rest on its own and is deleted once
    // it has finished.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  }
}

void SerialQueue::async(std::function<void()> fn) {
  {
    std::lock_guard lock(state_->mutex);
    state_->work.push_back(std::move(fn));
    if (!thread_) {
      QThread* thread = QThread::create([state = state_] { loop(state); });
      thread->setObjectName(label_);
      // Work may first come from another thread; the object stays with the queue's maker, whose
      // event loop deletes it after a queue destroyed by its own job.
      thread->moveToThread(owner_);
      thread->start();
      thread_ = thread;
    }
  }
  state_->cv.notify_one();
}

void SerialQueue::sync(std::function<void()> fn) {
  if (isCurrent()) {
    fn();
    return;
  }
  std::promise<void> done;
  auto fut = done.get_future();
  async([&] {
    fn();
    done.set_value();
  });
  fut.wait();
}

bool SerialQueue::isCurrent() const {
  return QThread::currentThread() == thread_;
}

void SerialQueue::loop(const std::shared_ptr<State>& state) {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lock(state->mutex);
      state->cv.wait(lock, [&] { return state->stopping || !state->work.empty(); });
      if (state->work.empty()) return;  // stopping and drained
      fn = std::move(state->work.front());
      state->work.pop_front();
    }
    fn();
  }
}

}  // namespace korvale
