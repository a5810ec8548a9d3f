#include "platform/Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>
#include <future>

namespace korvale {

bool isMainThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void runOnMain(std::function<void()> fn) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

void runOnMainAfter(int ms, std::function<void()> fn) {
  runOnMain([ms, fn = std::move(fn)]() mutable { QTimer::singleShot(ms, QCoreApplication::instance(), std::move(fn)); });
}

void runOnMainAndWait(std::function<void()> fn) {
  if (isMainThread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::BlockingQueuedConnection);
}

namespace {
QThreadPool& userInitiatedPool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    // File work blocks on disks and on the user's answers; a generous ceiling keeps one blocked
    // run from holding up the next.
    p->setMaxThreadCount(std::max(16, QThread::idealThreadCount() * 4));
    p->setExpiryTimeout(30000);
    return p;
  }();
  return *pool;
}
}  // namespace

void runInBackground(std::function<void()> fn) { userInitiatedPool().start(std::move(fn)); }

SerialQueue::SerialQueue(const QString& label) : label_(label) {
  thread_.reset(QThread::create([this] { loop(); }));
  thread_->setObjectName(label);
  thread_->start();
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_ && QThread::currentThread() != thread_.get()) thread_->wait();
  else if (thread_) thread_.release()->deleteLater();  // destroyed from its own thread: let it end
}

void SerialQueue::async(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(fn));
  }
  cv_.notify_one();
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

bool SerialQueue::isCurrent() const { return QThread::currentThread() == thread_.get(); }

void SerialQueue::loop() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stopping_ || !work_.empty(); });
      if (work_.empty()) return;  // stopping and drained
      fn = std::move(work_.front());
      work_.pop_front();
    }
    fn();
  }
}

}  // namespace korvale
