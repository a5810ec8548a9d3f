#include "platform/widgets/DialogFocusReturn.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace korvale::DialogFocusReturn {

namespace {

const QLatin1String kFocusReturnName("korvaleDialogFocusReturn");

// Follows the window that has the keyboard. When that window goes away while it still has it
// (hidden, or destroyed: Qt then drops the focus without a word), the window it belongs to is
// activated. A window that lost the keyboard before it went (the user switched to another
// application) is let go of, so nothing is ever pulled back from elsewhere.
class FocusReturn : public QObject {
 public:
  explicit FocusReturn(QApplication* application) : QObject(application) {
    setObjectName(kFocusReturnName);
    connect(application, &QGuiApplication::focusWindowChanged, this, &FocusReturn::follow);
    follow(QGuiApplication::focusWindow());
  }

 private:
  void follow(QWindow* focused) {
    disconnect(hidden_);
    disconnect(destroyed_);
    owner_ = focused ? focused->transientParent() : nullptr;
    if (!owner_) return;
    hidden_ = connect(focused, &QWindow::visibleChanged, this, [this](bool visible) {
      if (!visible) giveBack();
    });
    destroyed_ = connect(focused, &QObject::destroyed, this, &FocusReturn::giveBack);
  }

  void giveBack() {
    QPointer<QWindow> owner = owner_;
    follow(nullptr);
    // Once the closing is done: what closed may have opened the next dialog on its way out.
    QTimer::singleShot(0, this, [owner] {
      QWindow* target = QGuiApplication::modalWindow();
      if (!target || !target->isVisible()) target = owner;
      while (target && !target->isVisible()) target = target->transientParent();
      if (target && target != QGuiApplication::focusWindow()) target->requestActivate();
    });
  }

  QPointer<QWindow> owner_;
  QMetaObject::Connection hidden_;
  QMetaObject::Connection destroyed_;
};

}  // namespace

void install(QApplication* application) {
  if (!application || application->findChild<QObject*>(kFocusReturnName, Qt::FindDirectChildrenOnly)) return;
  new FocusReturn(application);
}

}  // namespace korvale::DialogFocusReturn
