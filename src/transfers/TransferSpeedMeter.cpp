#include "transfers/TransferSpeedMeter.h"

#include <QElapsedTimer>

namespace korvale {

TransferSpeedMeter::TransferSpeedMeter() {
  clock_ = [] {
    static QElapsedTimer timer = [] {
      QElapsedTimer t;
      t.start();
      return t;
    }();
    return timer.elapsed();
  };
}

void TransferSpeedMeter::report(const QUuid& task, qint64 bytes) {
  const qint64 now = clock_();
  const auto sample = samples_.constFind(task);
  if (sample == samples_.constEnd()) {
    samples_.insert(task, {bytes, now});
    return;
  }
  const qint64 elapsedMs = now - sample->atMs;
  if (elapsedMs < 300) return;
  const double measured =
      static_cast<double>(std::max<qint64>(0, bytes - sample->bytes)) * 1000.0 / static_cast<double>(elapsedMs);
  const double previous = speeds_.value(task, 0.0);
  speeds_.insert(task, previous == 0.0 ? measured : 0.35 * measured + 0.65 * previous);
  samples_.insert(task, {bytes, now});
}

std::optional<double> TransferSpeedMeter::speed(const QUuid& task) const {
  const auto it = speeds_.constFind(task);
  if (it == speeds_.constEnd()) return std::nullopt;
  return *it;
}

void TransferSpeedMeter::forget(const QUuid& task) {
  samples_.remove(task);
  speeds_.remove(task);
}

}  // namespace korvale
