// Where work runs: the GUI thread is the main thread; long work goes to a background pool or to
// a service's own serial queue and comes back with runOnMain before it touches shared state.
#pragma once

#include <QObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace korvale {

// Runs fn on the main thread, after the current event (never synchronously).
void runOnMain(std::function<void()> fn);
// Runs fn on the main thread after `ms` milliseconds.
void runOnMainAfter(int ms, std::function<void()> fn);
// Runs fn on the main thread: at once when already there, else queued and waited for.
void runOnMainAndWait(std::function<void()> fn);
// Runs fn on the shared background pool for user-initiated work. The pool grows as needed so that
// a worker blocked on the user's answer never starves another run.
void runInBackground(std::function<void()> fn);
// The same, the worker named `name` (at most 15 bytes: the kernel's limit) while fn runs, so that
// `ps -L`, `top -H` and perf tell the work by what it is; the pool's own name comes back after.
void runInBackground(const char* name, std::function<void()> fn);
// The same on a worker that runs below the GUI thread (a higher nice value), for the work that makes
// what a window shows from a folder (its listing, its sort): that work takes every core it can get,
// and on a busy machine the window's own thread must still get one at once when it has something
// to draw. The threads runInParts starts from it run below the GUI thread as well.
void runBelowInterface(const char* name, std::function<void()> fn);
// Runs fn on the calling thread, kept off the core the GUI thread ran on last, for work that holds
// its core inside the kernel without letting it go (adding the watch of a folder of a million
// entries marks each of them with a lock held: about 100 ms). The scheduler wakes a thread on the
// core it ran on last, counting on taking that core from a lower thread at once; while the lock was
// held it could not, and the GUI thread, woken there by its own timer, waited out the whole of it
// with other cores idle. The thread's cores are as before once fn returns. With one core, or when
// the GUI thread's core cannot be read, fn simply runs.
void runOffTheInterfaceCore(const std::function<void()>& fn);
bool isMainThread();
// Waits up to msecs for the background pool to finish its work; the process calls it before it
// ends, so that no worker is still listing a folder while the program's statics are torn down.
bool waitForBackgroundWork(int msecs);

// Work on a big list shared between cores: the number of contiguous parts of at least `minPartSize`
// items that `count` items make, at most one per core and at most `maxParts`.
int partsFor(size_t count, size_t minPartSize, int maxParts = 4);
// Runs fn(part, begin, end) for each of `parts` contiguous ranges of [0, count) at the same time,
// the first on the calling thread and the others on threads of their own (not the pool's: the
// caller may be a pool worker itself), named after the calling thread with the part's number, and
// returns when all have ended.
void runInParts(size_t count, int parts, const std::function<void(int part, size_t begin, size_t end)>& fn);

// One worker thread, first in first out. The thread starts with the first work: a window makes a
// few queues it may never use (each pane's search), and a start made their threads before its
// first frame.
class SerialQueue {
 public:
  explicit SerialQueue(const QString& label);
  ~SerialQueue();  // finishes the queued work, then stops the thread
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void async(std::function<void()> fn);
  // Runs fn on the queue and waits for it; called from the queue's own thread it runs at once.
  void sync(std::function<void()> fn);
  bool isCurrent() const;
  QString label() const { return label_; }

 private:
  // Shared with the worker thread, so that a queue destroyed from one of its own jobs still drains.
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> work;
    bool stopping = false;
  };
  static void loop(const std::shared_ptr<State>& state);
  QString label_;
  std::shared_ptr<State> state_;
  // The thread the queue was made on, which owns the worker thread's object as before it started
  // lazily, and the worker thread once started (written under the state's mutex).
  QThread* owner_ = nullptr;
  std::atomic<QThread*> thread_ = nullptr;
};

}  // namespace korvale
