// The smoothed speed of each running transfer. A report at least 0.3 s after the task's last sample
// measures the bytes gained since (never below 0) over the time passed and blends it in: 0.35 of
// the new measure and 0.65 of the speed so far (the measure alone while there is none); an earlier
// report leaves speed and sample alone, so the next one measures over the longer time. The clock is
// given, so that tests can move time by hand.
#pragma once

#include <QHash>
#include <QUuid>
#include <functional>
#include <optional>

namespace korvale {

class TransferSpeedMeter {
 public:
  using Clock = std::function<qint64()>;  // milliseconds, never going back

  TransferSpeedMeter();
  void setClock(Clock clock) { clock_ = std::move(clock); }

  void report(const QUuid& task, qint64 bytes);
  // Bytes per second, or nullopt before the second sample.
  std::optional<double> speed(const QUuid& task) const;
  // A task that stopped running starts a fresh estimate when it runs again.
  void forget(const QUuid& task);

 private:
  struct Sample {
    qint64 bytes = 0;
    qint64 atMs = 0;
  };
  Clock clock_;
  QHash<QUuid, Sample> samples_;
  QHash<QUuid, double> speeds_;
};

}  // namespace korvale
