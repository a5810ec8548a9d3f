// The threads that copy files while one of these lives: every copier step on a thread counts it.
// The first step waits (2 s at most) until a second thread takes a step, so that a copy meant to
// run on several threads shows it even when the machine is too busy to start the others at once,
// and a copy on one thread costs the wait only once.
#pragma once

#include <QThread>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "files/operations/FileCopier.h"

namespace korvale::test {

class CopyingThreads {
 public:
  CopyingThreads() : state_(std::make_shared<State>()) {
    FileCopier::setStepHookForTesting([state = state_] {
      std::unique_lock lock(state->mutex);
      state->threads.insert(std::this_thread::get_id());
      state->changed.notify_all();
      if (state->waited || QThread::idealThreadCount() < 2) return;
      state->waited = true;
      state->changed.wait_for(lock, std::chrono::seconds(2), [&] { return state->threads.size() > 1; });
    });
  }
  ~CopyingThreads() { FileCopier::setStepHookForTesting({}); }
  CopyingThreads(const CopyingThreads&) = delete;
  CopyingThreads& operator=(const CopyingThreads&) = delete;

  size_t count() const {
    std::lock_guard lock(state_->mutex);
    return state_->threads.size();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::thread::id> threads;
    bool waited = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace korvale::test
