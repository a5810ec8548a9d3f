#include "files/operations/CopyProgressMeter.h"

#include <algorithm>

#include "platform/ByteCountFormatter.h"

namespace korvale {

void CopyProgressMeter::begin(int index, int count, const QString& name) {
  std::lock_guard lock(mutex_);
  running_ = true;
  index_ = index;
  count_ = count;
  name_ = name;
  total_ = -1;
  told_ = -1;
  bytes_.store(0, std::memory_order_relaxed);
  since_.start();
}

void CopyProgressMeter::setTotal(qint64 bytes) {
  std::lock_guard lock(mutex_);
  total_ = bytes;
}

void CopyProgressMeter::end() {
  std::lock_guard lock(mutex_);
  running_ = false;
}

void CopyProgressMeter::report(Job& job) {
  // Held while the job is told: an item that ends meanwhile waits, and its own line comes after.
  std::lock_guard lock(mutex_);
  if (!running_ || count_ <= 0 || since_.elapsed() < kQuietMs) return;
  const qint64 done = bytes_.load(std::memory_order_relaxed);
  if (done <= 0 || done == told_ || (total_ >= 0 && done >= total_)) return;
  told_ = done;
  QString message = QStringLiteral("Processing %1 of %2: ").arg(index_ + 1).arg(count_) + name_ +
                    QStringLiteral(" \u2014 ") + ByteCountFormatter::fileSize(done);
  double share = 0;
  if (total_ >= 0) {
    message += QStringLiteral(" of ") + ByteCountFormatter::fileSize(total_);
    share = std::clamp(static_cast<double>(done) / static_cast<double>(total_), 0.0, 1.0);
  }
  job.setProgress(message, (static_cast<double>(index_) + share) / static_cast<double>(count_));
}

}  // namespace korvale
