#include "platform/widgets/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace korvale {

namespace {

// The window manager's frame around the window, as the platform last heard of it: the widget's own
// copy of it can lag behind (a window framed while the machine is busy was said to lie in a frame
// of 1 x 1 until it moved).
QMargins platformFrameMargins(const QWidget* window) {
  const QWindow* handle = window->windowHandle();
  return handle && window->isVisible() ? handle->frameMargins() : QMargins();
}

// Watches a window until it is framed, then calls back once and goes.
class FrameWatcher : public QObject {
 public:
  FrameWatcher(QWidget* window, std::function<void()> then) : QObject(window), window_(window), then_(std::move(then)) {
    window->installEventFilter(this);
    watchHandle();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (watched == window_ && type == QEvent::Show) watchHandle();
    if ((type == QEvent::Show || type == QEvent::Move || type == QEvent::Expose) && !done_ &&
        WindowPlacement::isFramed(window_)) {
      done_ = true;
      // After the platform has placed the window as it was asked to, not in the middle of that.
      QTimer::singleShot(0, window_, [then = then_] { then(); });
      deleteLater();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // The platform's window exists from the first showing on; it is told of the window coming into sight.
  void watchHandle() {
    if (QWindow* handle = window_->windowHandle(); handle && handle != handle_) {
      handle_ = handle;
      handle->installEventFilter(this);
    }
  }

  QWidget* window_;
  QPointer<QWindow> handle_;
  std::function<void()> then_;
  bool done_ = false;
};

// Where the frame's top left corner goes for the frame to lie in the free area, title bar first.
QPoint keptInside(const QRect& frame, const QRect& free) {
  return {std::max(free.left(), std::min(frame.left(), free.right() + 1 - frame.width())),
          std::max(free.top(), std::min(frame.top(), free.bottom() + 1 - frame.height()))};
}

// Moves the window so that its frame's top left corner is there. QWidget::move() does that by the
// frame the widget last heard of, which can lag behind the platform's by the whole title bar (a
// window moved up to the screen's top edge had its title bar above it): a framed window is placed
// by its contents, the platform's frame around them.
void placeFrameAt(QWidget* window, QPoint topLeft) {
  if (!WindowPlacement::isFramed(window)) {
    window->move(topLeft);
    return;
  }
  const QMargins frame = platformFrameMargins(window);
  window->setGeometry(QRect(topLeft + QPoint(frame.left(), frame.top()), window->size()));
}

}  // namespace

bool WindowPlacement::isFramed(const QWidget* window) {
  const QMargins frame = platformFrameMargins(window);
  return !frame.isNull() && frame.left() >= 0 && frame.top() >= 0 && frame.right() >= 0 && frame.bottom() >= 0;
}

QMargins WindowPlacement::frameMargins(const QWidget* window) {
  if (!isFramed(window)) return {0, window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window), 0, 0};
  return platformFrameMargins(window);
}

QRect WindowPlacement::freeArea(const QWidget* window) {
  QScreen* screen = window->isVisible() ? window->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

int WindowPlacement::mostContentHeight(const QWidget* window) {
  const QMargins frame = frameMargins(window);
  return freeArea(window).height() - frame.top() - frame.bottom();
}

void WindowPlacement::centreOnScreen(QWidget* window) {
  const QRect free = freeArea(window);
  if (free.isEmpty()) return;
  QRect frame(QPoint(), window->size().grownBy(frameMargins(window)));
  frame.moveCenter(free.center());
  placeFrameAt(window, keptInside(frame, free));
}

void WindowPlacement::keepOnScreen(QWidget* window) {
  const QRect free = freeArea(window);
  if (free.isEmpty()) return;
  const QRect frame = window->geometry().marginsAdded(frameMargins(window));
  const QPoint kept = keptInside(frame, free);
  if (kept != frame.topLeft()) placeFrameAt(window, kept);
}

void WindowPlacement::whenFramed(QWidget* window, std::function<void()> then) {
  if (window->isVisible() && isFramed(window)) {
    QTimer::singleShot(0, window, std::move(then));
    return;
  }
  new FrameWatcher(window, std::move(then));
}

}  // namespace korvale
