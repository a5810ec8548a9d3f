#include <gtest/gtest.h>

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "files/model/FolderTreeWalk.h"

using korvale::Error;
using korvale::FolderTreeWalk;

namespace {

// Signals between the test's reads, which run on the walk's threads.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool helperReading = false;  // a helper is inside a read
  bool ended = false;          // the calling thread's reader ended the walk

  void set(bool Gate::*flag) {
    std::lock_guard lock(mutex);
    this->*flag = true;
    changed.notify_all();
  }
  void waitFor(bool Gate::*flag) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return this->*flag; });
  }
};

struct Part {
  bool failed = false;
};

}  // namespace

// The walk ends while a helper still reads (the calling thread's read failed, or a stop came) and
// folders are still waiting: the helper's read is the last to end, and the walk returns once it has,
// with what ended it.
TEST(FolderTreeWalk, AWalkEndedWhileAHelperReadsReturnsOnceThatReadEnds) {
  struct Case {
    const char* name;
    bool failure;  // else a stop
  };
  for (const Case& c : {Case{"a failed read", true}, Case{"a stop", false}}) {
    SCOPED_TRACE(c.name);
    Gate gate;
    auto walked = std::async(std::launch::async, [&] {
      const std::thread::id walker = std::this_thread::get_id();
      return FolderTreeWalk::run<QString, Part>(
          QString(), 2,
          [&](const QString& folder, Part& part, std::vector<QString>& subfolders) -> std::optional<Error> {
            if (folder.isEmpty()) {
              subfolders = {QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")};
              return std::nullopt;
            }
            if (std::this_thread::get_id() != walker) {
              gate.set(&Gate::helperReading);
              gate.waitFor(&Gate::ended);
              return std::nullopt;
            }
            gate.waitFor(&Gate::helperReading);
            if (!c.failure) return std::nullopt;
            part.failed = true;
            return Error::make(QStringLiteral("Test"), 1, QStringLiteral("unreadable"));
          },
          [&] {
            // Asked before each folder is taken; the calling thread stops once the helper reads.
            if (c.failure || std::this_thread::get_id() != walker) return false;
            std::lock_guard lock(gate.mutex);
            if (!gate.helperReading) return false;
            gate.ended = true;
            gate.changed.notify_all();
            return true;
          },
          [&](Part& part) {
            if (part.failed) gate.set(&Gate::ended);
          });
    });
    if (walked.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "the walk did not return after its last read ended";
      std::fflush(stdout);
      std::_Exit(1);  // its thread waits for ever: nothing more can be checked
    }
    const FolderTreeWalk::Outcome<Part> outcome = walked.get();
    EXPECT_EQ(outcome.parts.size(), 2u);
    EXPECT_EQ(outcome.failure.has_value(), c.failure);
    EXPECT_EQ(outcome.failure ? outcome.failure->message : QString(),
              c.failure ? QStringLiteral("unreadable") : QString());
    EXPECT_EQ(outcome.cancelled, !c.failure);
  }
}
