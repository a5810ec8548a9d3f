// The cancellable progress of one file operation run. Each run holds its own, so a pane's Cancel
// stops exactly the run it started; the worker reads it, the main thread cancels it.
#pragma once

#include <QtGlobal>
#include <atomic>
#include <memory>

namespace korvale {

class OperationProgress {
 public:
  explicit OperationProgress(qint64 totalUnitCount = 0) : total_(totalUnitCount) {}

  void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }
  bool isCancellable() const { return true; }
  bool isPausable() const { return false; }

  qint64 totalUnitCount() const { return total_; }
  qint64 completedUnitCount() const { return completed_.load(std::memory_order_relaxed); }
  void setCompletedUnitCount(qint64 count) { completed_.store(count, std::memory_order_relaxed); }
  double fractionCompleted() const {
    return total_ > 0 ? static_cast<double>(completedUnitCount()) / static_cast<double>(total_) : 0.0;
  }

 private:
  const qint64 total_;
  std::atomic<qint64> completed_{0};
  std::atomic<bool> cancelled_{false};
};

using OperationProgressPtr = std::shared_ptr<OperationProgress>;

}  // namespace korvale
