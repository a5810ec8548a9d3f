// What the pane benches watch: the end of every paint of a list's viewport (the first with rows, and
// the first after the listing was applied whole), and a wait on a condition that keeps the events
// flowing without spinning.
#pragma once

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <functional>

namespace korvale::bench {

class PanePaintClock : public QObject {
 public:
  explicit PanePaintClock(QTreeView* view) : view_(view) { view->viewport()->installEventFilter(this); }

  // Paints that ended after `start` with at least one row, and the first of them after the
  // listing was applied whole.
  void arm(const QElapsedTimer* clock) {
    clock_ = clock;
    firstRows = fullyShown = -1;
    loaded = false;
  }
  void markLoaded() { loaded = true; }
  void disarm() { clock_ = nullptr; }

  double firstRows = -1;
  double fullyShown = -1;
  bool loaded = false;
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || watched != view_->viewport()) return false;
    // Paint now, inside the filter, so that the time taken is the end of the paint.
    watched->event(event);
    ++paints;
    if (!clock_ || view_->model()->rowCount() == 0) return true;
    const double now = double(clock_->nsecsElapsed()) / 1e6;
    if (firstRows < 0) firstRows = now;
    if (loaded && fullyShown < 0) fullyShown = now;
    return true;
  }

 private:
  QTreeView* view_;
  const QElapsedTimer* clock_ = nullptr;
};

inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 60000) {
  QElapsedTimer timer;
  timer.start();
  // processEvents with a time limit drops WaitForMoreEvents and never sleeps: a wait built on it
  // spins the main thread, which takes a core from the threads being measured. This one sleeps in
  // the event loop until an event comes; a timer wakes it to look at the clock.
  QTimer wake;
  wake.setTimerType(Qt::PreciseTimer);
  wake.start(std::clamp(timeoutMs, 1, 50));
  while (!done()) {
    if (timer.elapsed() >= timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace korvale::bench
