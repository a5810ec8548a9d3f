// The runs on one server connection, each a channel of its one login, at the same time or one at a
// time. Some servers hang when two channels of one connection are busy at once, and serve the same
// requests well one after the other: once a run that went on beside another has stalled, the
// connection's runs take turns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace korvale {

class ParallelRunGate {
 public:
  // Held for as long as one run goes on.
  class Pass {
   public:
    Pass(Pass&& other) noexcept;
    Pass& operator=(Pass&&) = delete;
    ~Pass();

   private:
    friend class ParallelRunGate;
    Pass(ParallelRunGate& gate, std::unique_lock<std::mutex> turn);
    ParallelRunGate* gate_;
    std::unique_lock<std::mutex> turn_;  // owned once runs take turns
    bool othersAtStart_ = false;
    unsigned long long startsAtStart_ = 0;
  };

  // Any thread; once runs take turns, waits until no other run goes on (those that started before
  // the turns began included).
  Pass enter();
  // The run held by `pass` stalled: when another run went on at some time during it, runs take
  // turns from now on.
  void stalled(const Pass& pass);
  bool takesTurns() const { return takesTurns_.load(); }

 private:
  std::mutex mutex_;  // guards active_ and starts_
  std::condition_variable ended_;
  int active_ = 0;
  unsigned long long starts_ = 0;
  std::mutex turn_;  // the one run going on, once runs take turns
  std::atomic<bool> takesTurns_{false};
};

}  // namespace korvale
