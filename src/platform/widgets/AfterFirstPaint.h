// Work a window does not need for its first frame, run right after that frame: once the widget has
// been painted for the first time, the action runs at the next turn of the event loop (after the
// frame has reached the screen). It runs at most once, and never when the widget is destroyed
// first.
#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace korvale {

class AfterFirstPaint : public QObject {
 public:
  static void run(QWidget* widget, std::function<void()> action);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  AfterFirstPaint(QWidget* widget, std::function<void()> action);
  std::function<void()> action_;
};

}  // namespace korvale
