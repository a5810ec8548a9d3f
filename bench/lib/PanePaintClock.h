// What the pane benches watch: the end of every paint of a list's viewport (the first with rows, and
// the first after the listing was applied whole), and a wait on a condition that keeps the events
// flowing.
#pragma once

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTreeView>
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
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

}  // namespace korvale::bench
