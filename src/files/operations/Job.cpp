#include "files/operations/Job.h"

#include <QMetaMethod>
#include <QSemaphore>
#include <optional>

#include "platform/Dispatch.h"

namespace korvale {

// Shared by the reply object (main thread) and the worker waiting for it.
struct JobConflictReply::State {
  std::mutex mutex;
  std::optional<ConflictAnswer> answer;
  QSemaphore given;

  // Answers whether this call was the one that counted.
  bool settle(ConflictAnswer value) {
    {
      std::lock_guard lock(mutex);
      if (answer) return false;
      answer = value;
    }
    given.release();
    return true;
  }
};

JobConflictReply::JobConflictReply(const QString& name, const ConflictItems& items, std::shared_ptr<State> state,
                                   QObject* parent)
    : QObject(parent), name_(name), items_(items), state_(std::move(state)) {}

JobConflictReply::~JobConflictReply() {
  // Nobody answered: the worker must not wait forever.
  state_->settle(ConflictAnswer{});
}

bool JobConflictReply::isAnswered() const {
  std::lock_guard lock(state_->mutex);
  return state_->answer.has_value();
}

void JobConflictReply::answer(ConflictAnswer value) {
  if (state_->settle(value)) deleteLater();
}

JobPtr Job::create(const QString& title, qint64 totalUnitCount) {
  // The last holder may be a worker; a QObject must go on its own thread.
  return JobPtr(new Job(title, totalUnitCount), [](Job* job) {
    if (isMainThread())
      delete job;
    else
      runOnMain([job] { delete job; });
  });
}

Job::Job(const QString& title, qint64 totalUnitCount)
    : title_(title), progress_(std::make_shared<OperationProgress>(totalUnitCount)) {
  qRegisterMetaType<korvale::JobResult>();
}

Job::~Job() = default;

void Job::setProgress(const QString& message, double fraction) {
  report(
      [&] {
        pendingMessage_ = message;
        pendingFraction_ = fraction;
      },
      true, true);
}

void Job::setMessage(const QString& message) {
  report([&] { pendingMessage_ = message; }, true, false);
}

void Job::setFraction(double fraction) {
  report([&] { pendingFraction_ = fraction; }, false, true);
}

void Job::report(const std::function<void()>& change, bool setsMessage, bool setsFraction) {
  std::function<void()> deliver;
  {
    std::lock_guard lock(mutex_);
    // A worker's report after its finish would arrive after the end. On the main thread the finish
    // is still queued behind this report (a coalesced progress report posted before the worker
    // finished), so it is shown: otherwise the last "100%" is lost whenever the main thread lags.
    if (finishQueued_ && !isMainThread()) return;
    change();
    deliver = [self = shared_from_this(), message = pendingMessage_, fraction = pendingFraction_, setsMessage,
               setsFraction] {
      if (self->finished_) return;
      self->shownMessage_ = message;
      self->shownFraction_ = fraction;
      if (setsMessage) Q_EMIT self->messageChanged(message);
      if (setsFraction) Q_EMIT self->fractionChanged(fraction);
      Q_EMIT self->progressChanged(message, fraction);
    };
    // Posted under the lock, so reports of several workers reach the main thread in the order
    // they were made.
    if (!isMainThread()) {
      runOnMain(std::move(deliver));
      return;
    }
  }
  // On the main thread at once (outside the lock: a watcher may report in turn).
  deliver();
}

ConflictAnswer Job::askConflict(const QString& name, const ConflictItems& items) {
  if (isCancelled()) return {ConflictResolution::cancelOperation, false};
  auto state = std::make_shared<JobConflictReply::State>();
  auto ask = [self = shared_from_this(), state, name, items] {
    if (self->isCancelled()) {
      state->settle({ConflictResolution::cancelOperation, false});
      return;
    }
    auto* reply = new JobConflictReply(name, items, state, self.get());
    if (!self->isSignalConnected(QMetaMethod::fromSignal(&Job::conflict))) {
      delete reply;  // nobody to ask: the reply answers "skip" as it goes
      return;
    }
    Q_EMIT self->conflict(reply);
  };
  if (isMainThread()) {
    ask();
    state->settle(ConflictAnswer{});  // no-op when the watcher answered at once
    std::lock_guard lock(state->mutex);
    return *state->answer;
  }
  runOnMain(ask);
  // Polls the cancel flag as well: a run cancelled through its progress object alone must not
  // keep its worker waiting for a dialog that nobody will answer.
  while (!state->given.tryAcquire(1, 50)) {
    if (isCancelled()) {
      state->settle({ConflictResolution::cancelOperation, false});
      break;
    }
  }
  std::lock_guard lock(state->mutex);
  return state->answer.value_or(ConflictAnswer{ConflictResolution::cancelOperation, false});
}

void Job::finish(JobResult result) {
  {
    std::lock_guard lock(mutex_);
    if (finishQueued_) return;
    finishQueued_ = true;
  }
  runOnMain([self = shared_from_this(), result = std::move(result)]() mutable {
    result.cancelled = result.cancelled || self->isCancelled();
    self->finished_ = true;
    self->result_ = std::move(result);
    Q_EMIT self->finished(self->result_);
  });
}

void Job::cancel() {
  if (finished_ || isCancelled()) return;
  const JobPtr self = shared_from_this();  // a watcher may drop its hold while it hears this
  progress_->cancel();
  Q_EMIT cancelRequested();
}

}  // namespace korvale

#include "moc_Job.cpp"
