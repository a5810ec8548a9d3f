#include "tools/ChecksumRun.h"

#include <QPointer>
#include <QThread>
#include <algorithm>
#include <atomic>

#include "platform/Dispatch.h"

namespace korvale {

// What the workers share with the run; it outlives a run deleted while its workers still read.
struct ChecksumRun::Shared {
  std::atomic<size_t> next{0};
  std::atomic<int> activeWorkers{0};
  bool workersGone = false;  // main thread only
  std::vector<Url> files;    // written before the workers start, then only read
};

ChecksumRun::ChecksumRun(std::vector<Url> files, ChecksumAlgorithm algorithm, QObject* parent)
    : QObject(parent),
      files_(std::move(files)),
      algorithm_(algorithm),
      job_(Job::create(QStringLiteral("Computing Checksums"), static_cast<qint64>(files_.size()))),
      shared_(std::make_shared<Shared>()) {}

ChecksumRun::~ChecksumRun() {
  cancel();
}

void ChecksumRun::cancel() {
  job_->cancel();
  // With no worker left to notice, the job ends here; otherwise the last worker to stop ends it.
  if (shared_->workersGone) job_->finish(JobResult{});
}

bool ChecksumRun::isCancelled() const {
  return job_->isCancelled();
}

void ChecksumRun::start() {
  if (files_.empty()) {
    finished_ = true;
    shared_->workersGone = true;
    job_->finish(JobResult{});
    runOnMain([self = QPointer<ChecksumRun>(this)] {
      if (self && !self->isCancelled()) Q_EMIT self->finished();
    });
    return;
  }
  const int cores = maximumParallel_ > 0 ? maximumParallel_ : std::max(1, QThread::idealThreadCount());
  const int workers = std::min(cores, static_cast<int>(files_.size()));
  const QPointer<ChecksumRun> self(this);
  shared_->files = files_;
  shared_->activeWorkers = workers;
  for (int w = 0; w < workers; ++w) {
    runInBackground([shared = shared_, job = job_, algorithm = algorithm_, self] {
      for (;;) {
        if (job->isCancelled()) break;
        const size_t index = shared->next.fetch_add(1);
        if (index >= shared->files.size()) break;
        runOnMain([self, index] {
          if (self && !self->isCancelled()) Q_EMIT self->fileStarted(static_cast<int>(index));
        });
        int reportedHundredths = 0;
        ChecksumOutcome outcome = ChecksumManager::computeChecksum(
            shared->files[index], algorithm, [&job, &reportedHundredths, self, index](qint64 read, qint64 total) {
              if (total > 0) {
                const int hundredths = static_cast<int>(std::min<qint64>(100, read * 100 / total));
                if (hundredths > reportedHundredths) {
                  reportedHundredths = hundredths;
                  const double fraction = static_cast<double>(hundredths) / 100.0;
                  runOnMain([self, index, fraction] {
                    if (self && !self->isCancelled()) Q_EMIT self->fileProgressed(static_cast<int>(index), fraction);
                  });
                }
              }
              return !job->isCancelled();
            });
        runOnMain([self, index, outcome = std::move(outcome)] {
          if (self) self->deliver(static_cast<int>(index), outcome);
        });
      }
      // Posted after every result of this worker, so the main thread has seen them all when the
      // last worker's post arrives: a run cancelled by then has no other place to end its job.
      if (shared->activeWorkers.fetch_sub(1) == 1)
        runOnMain([shared, job] {
          shared->workersGone = true;
          if (job->isCancelled()) job->finish(JobResult{});
        });
    });
  }
}

void ChecksumRun::deliver(int index, const ChecksumOutcome& outcome) {
  if (isCancelled()) return;
  ++done_;
  const Url& url = files_[static_cast<size_t>(index)];
  if (const QString* hex = std::get_if<QString>(&outcome)) {
    result_.processed.push_back(url);
    Q_EMIT fileFinished(index, true, *hex);
  } else {
    result_.errors.push_back(std::get<Error>(outcome));
    Q_EMIT fileFinished(index, false, std::get<Error>(outcome).message);
  }
  if (isCancelled()) return;  // a receiver may have replaced this run
  const int count = static_cast<int>(files_.size());
  job_->progress()->setCompletedUnitCount(done_);
  job_->setProgress(QStringLiteral("Computing checksums: ") + QString::number(done_) + QStringLiteral(" of ") +
                        QString::number(count),
                    static_cast<double>(done_) / static_cast<double>(count));
  if (done_ == count && !isCancelled()) {
    finished_ = true;
    job_->finish(std::move(result_));
    Q_EMIT finished();
  }
}

}  // namespace korvale

#include "moc_ChecksumRun.cpp"
