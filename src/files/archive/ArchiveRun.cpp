#include "files/archive/ArchiveRun.h"

#include <atomic>
#include <memory>

#include "files/archive/ArchiveManager.h"
#include "platform/Dispatch.h"

namespace korvale {

JobPtr ArchiveRun::startJob(const QString& title, bool cancellable) {
  JobPtr job = Job::create(title);
  job->setCancellable(cancellable);
  return job;
}

std::function<void(qint64)> ArchiveRun::coalescedProgress(const JobPtr& job, std::function<void(Job&, qint64)> show) {
  struct State {
    std::atomic<qint64> latest{0};
    std::atomic<bool> pending{false};
  };
  auto state = std::make_shared<State>();
  return [job, state, show = std::move(show)](qint64 value) {
    state->latest = value;
    if (state->pending.exchange(true)) return;
    runOnMain([job, state, show] {
      // Cleared before reading: a value stored after this read queues a report of its own.
      state->pending = false;
      show(*job, state->latest);
    });
  };
}

void ArchiveRun::finishSuccessfully(const JobPtr& job, const Url& selected, const QString& notice) {
  JobResult result;
  result.processed.push_back(selected);
  result.notice = notice;
  job->finish(std::move(result));
}

void ArchiveRun::finishCancelled(const JobPtr& job) {
  JobResult result;
  result.cancelled = true;
  job->finish(std::move(result));
}

void ArchiveRun::fail(const JobPtr& job, const QString& message, int code) {
  JobResult result;
  result.errors.push_back(Error::make(ArchiveManager::errorDomain(), code, message));
  job->finish(std::move(result));
}

}  // namespace korvale
