#include "platform/Clock.h"

#include <QHash>
#include <QObject>
#include <QTimer>
#include <cmath>

namespace korvale {

namespace {

class SystemClock : public Clock {
 public:
  TimerId schedule(double seconds, std::function<void()> fn) override {
    const TimerId id = next_++;
    auto* timer = new QTimer(&owner_);
    timer->setSingleShot(true);
    // A retry waits up to minutes; a coarse timer may fire 5% early, which a mount's time-out must not.
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, &owner_, [this, id, timer, fn = std::move(fn)] {
      timers_.remove(id);
      timer->deleteLater();
      fn();
    });
    timers_.insert(id, timer);
    timer->start(static_cast<int>(std::llround(std::max(0.0, seconds) * 1000.0)));
    return id;
  }

  void cancel(TimerId id) override {
    if (QTimer* timer = timers_.take(id)) {
      timer->stop();
      timer->deleteLater();
    }
  }

 private:
  QObject owner_;
  QHash<TimerId, QTimer*> timers_;
  TimerId next_ = 1;
};

}  // namespace

Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

}  // namespace korvale
