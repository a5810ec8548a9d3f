#include "platform/widgets/AfterFirstPaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace korvale {

AfterFirstPaint::AfterFirstPaint(QWidget* widget, std::function<void()> action)
    : QObject(widget), action_(std::move(action)) {
  widget->installEventFilter(this);
}

void AfterFirstPaint::run(QWidget* widget, std::function<void()> action) {
  if (!widget || !action) return;
  new AfterFirstPaint(widget, std::move(action));
}

bool AfterFirstPaint::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint && action_) {
    // Queued behind the paint, so that the frame is flushed to the screen first; dropped with the
    // widget.
    QTimer::singleShot(0, watched, std::exchange(action_, nullptr));
    watched->removeEventFilter(this);
    deleteLater();
  }
  return false;
}

}  // namespace korvale
