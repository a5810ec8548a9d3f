#include "tools/ChecksumRun.h"

#include <QPointer>
#include <QThread>
#include <algorithm>
#include <atomic>

#include "platform/Dispatch.h"

namespace korvale {

// What the workers share with the run; it outlives a run deleted while its workers still read.
struct ChecksumRun::Shared {
  std::atomic<bool> cancelled{false};
  std::atomic<size_t> next{0};
  std::vector<Url> files;  // written before the workers start, then only read
};

ChecksumRun::ChecksumRun(std::vector<Url> files, ChecksumAlgorithm algorithm, QObject* parent)
    : QObject(parent), files_(std::move(files)), algorithm_(algorithm), shared_(std::make_shared<Shared>()) {}

ChecksumRun::~ChecksumRun() {
  shared_->cancelled = true;
}

void ChecksumRun::cancel() {
  shared_->cancelled = true;
}

bool ChecksumRun::isCancelled() const {
  return shared_->cancelled;
}

void ChecksumRun::start() {
  if (files_.empty()) {
    finished_ = true;
    runOnMain([self = QPointer<ChecksumRun>(this)] {
      if (self && !self->isCancelled()) Q_EMIT self->finished();
    });
    return;
  }
  const int cores = maximumParallel_ > 0 ? maximumParallel_ : std::max(1, QThread::idealThreadCount());
  const int workers = std::min(cores, static_cast<int>(files_.size()));
  const QPointer<ChecksumRun> self(this);
  shared_->files = files_;
  for (int w = 0; w < workers; ++w) {
    runInBackground([shared = shared_, algorithm = algorithm_, self] {
      for (;;) {
        if (shared->cancelled) return;
        const size_t index = shared->next.fetch_add(1);
        if (index >= shared->files.size()) return;
        runOnMain([self, index] {
          if (self && !self->isCancelled()) Q_EMIT self->fileStarted(static_cast<int>(index));
        });
        ChecksumOutcome outcome = ChecksumManager::computeChecksum(
            shared->files[index], algorithm, [&shared](qint64, qint64) { return !shared->cancelled; });
        runOnMain([self, index, outcome = std::move(outcome)] {
          if (self) self->deliver(static_cast<int>(index), outcome);
        });
      }
    });
  }
}

void ChecksumRun::deliver(int index, const ChecksumOutcome& outcome) {
  if (isCancelled()) return;
  ++done_;
  if (const QString* hex = std::get_if<QString>(&outcome))
    Q_EMIT fileFinished(index, true, *hex);
  else
    Q_EMIT fileFinished(index, false, std::get<Error>(outcome).message);
  if (isCancelled()) return;  // a receiver may have replaced this run
  const int count = static_cast<int>(files_.size());
  Q_EMIT progress(QStringLiteral("Computing checksums: ") + QString::number(done_) + QStringLiteral(" of ") +
                      QString::number(count),
                  static_cast<double>(done_) / static_cast<double>(count));
  if (done_ == count && !isCancelled()) {
    finished_ = true;
    Q_EMIT finished();
  }
}

}  // namespace korvale

#include "moc_ChecksumRun.cpp"
