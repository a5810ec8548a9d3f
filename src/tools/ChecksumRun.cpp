#include "tools/ChecksumRun.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>

#include "platform/Dispatch.h"

namespace korvale {

namespace {
// A worker hands over its finished small files at least this often, and at most this many at once.
constexpr qint64 kBatchMilliseconds = 30;
constexpr size_t kBatchLimit = 64;
}  // namespace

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
      // Files of one block are reported in batches: a post to the GUI thread per small file costs
      // more than hashing it. A file of several blocks is announced as it starts and shows its
      // progress; anything batched so far goes first, so the rows fill in order of work.
      struct Done {
        int index;
        bool announced;
        ChecksumOutcome outcome;
      };
      std::vector<Done> batch;
      QElapsedTimer sincePost;
      sincePost.start();
      const auto post = [&] {
        if (!batch.empty())
          runOnMain([self, done = std::move(batch)] {
            for (const Done& d : done) {
              if (!self) return;
              if (!d.announced && !self->isCancelled()) Q_EMIT self->fileStarted(d.index);
              if (self) self->deliver(d.index, d.outcome);
            }
          });
        batch.clear();
        sincePost.restart();
      };
      const std::unique_ptr<char[]> buffer(new char[ChecksumManager::blockSize]);
      for (;;) {
        if (job->isCancelled()) break;
        const size_t index = shared->next.fetch_add(1);
        if (index >= shared->files.size()) break;
        const int row = static_cast<int>(index);
        bool announced = false;
        int reportedHundredths = 0;
        ChecksumOutcome outcome = ChecksumManager::computeChecksum(
            shared->files[index], algorithm,
            [&](qint64 read, qint64 total) {
              if (total > ChecksumManager::blockSize) {
                if (!announced) {
                  announced = true;
                  post();
                  runOnMain([self, row] {
                    if (self && !self->isCancelled()) Q_EMIT self->fileStarted(row);
                  });
                }
                const int hundredths = static_cast<int>(std::min<qint64>(100, read * 100 / total));
                if (hundredths > reportedHundredths) {
                  reportedHundredths = hundredths;
                  const double fraction = static_cast<double>(hundredths) / 100.0;
                  runOnMain([self, row, fraction] {
                    if (self && !self->isCancelled()) Q_EMIT self->fileProgressed(row, fraction);
                  });
                }
              }
              return !job->isCancelled();
            },
            buffer.get());
        batch.push_back({row, announced, std::move(outcome)});
        if (announced || batch.size() >= kBatchLimit || sincePost.elapsed() >= kBatchMilliseconds) post();
      }
      post();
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
