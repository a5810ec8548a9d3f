#include "ui/Appearance.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace korvale::Appearance {
namespace {

double luminance(const QColor& c) {
  const QColor rgb = c.toRgb();
  return 0.2126 * rgb.redF() + 0.7152 * rgb.greenF() + 0.0722 * rgb.blueF();
}

// Watches the application object for palette changes and calls one callback; lives as a child of
// the receiver, so it ends with it.
class PaletteWatcher : public QObject {
 public:
  PaletteWatcher(QObject* receiver, std::function<void()> callback)
      : QObject(receiver), callback_(std::move(callback)) {
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && callback_) callback_();
    return false;
  }

 private:
  std::function<void()> callback_;
};

}  // namespace

bool isDark(const QPalette& palette) {
  return luminance(palette.color(QPalette::Window)) < luminance(palette.color(QPalette::WindowText));
}

bool isDark(const QWidget* widget) {
  return isDark(widget ? widget->palette() : QApplication::palette());
}

bool isDark() {
  return isDark(QApplication::palette());
}

bool isAppearanceChangeEvent(const QEvent* event) {
  switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::StyleChange:
      return true;
    default:
      return false;
  }
}

void observe(QObject* receiver, std::function<void()> callback) {
  if (!receiver || !qApp) return;
  new PaletteWatcher(receiver, std::move(callback));
}

}  // namespace korvale::Appearance
