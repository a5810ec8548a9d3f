#include "platform/widgets/DialogFocusReturn.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#ifdef KORVALE_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

namespace korvale::DialogFocusReturn {

namespace {

const QLatin1String kFocusReturnName("korvaleDialogFocusReturn");

#ifdef KORVALE_HAVE_XCB
xcb_connection_t* qtX11Connection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}
#endif

// The shown top-level window of ours that holds the X server's keyboard focus, or null (another
// program has it, nobody has it, or this is not X11). Asked on Qt's own connection, so that what Qt
// has asked of the server (an unmap, an activation) is done before the answer.
QWindow* windowWithServerFocus() {
#ifdef KORVALE_HAVE_XCB
  xcb_connection_t* connection = qtX11Connection();
  if (!connection) return nullptr;
  xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
  const xcb_window_t focused = reply ? reply->focus : xcb_window_t{XCB_WINDOW_NONE};
  std::free(reply);
  if (focused == XCB_WINDOW_NONE || focused == XCB_INPUT_FOCUS_POINTER_ROOT) return nullptr;
  for (QWindow* window : QGuiApplication::topLevelWindows())
    if (window->isVisible() && window->handle() && window->winId() == focused) return window;
#endif
  return nullptr;
}

// Tells Qt that `window` has the keyboard, as the X server would have had the focus moved there:
// the focus-in event goes to our own connection only (an empty event mask sends it to the window's
// creator), so the window manager hears nothing.
void tellQtOfServerFocus(QWindow* window) {
#ifdef KORVALE_HAVE_XCB
  xcb_connection_t* connection = qtX11Connection();
  if (!connection || !window) return;
  xcb_focus_in_event_t event = {};
  event.response_type = XCB_FOCUS_IN;
  event.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
  event.event = static_cast<xcb_window_t>(window->winId());
  event.mode = XCB_NOTIFY_MODE_NORMAL;
  // xcb sends 32 bytes whatever the event's own size.
  char wire[32] = {};
  static_assert(sizeof(event) <= sizeof(wire));
  std::memcpy(wire, &event, sizeof(event));
  xcb_send_event(connection, 0, event.event, XCB_EVENT_MASK_NO_EVENT, wire);
  xcb_flush(connection);
#else
  Q_UNUSED(window);
#endif
}

// Moves the X server's keyboard focus to `window`, which must be shown. Only done while the focus is
// in another window of ours: the keyboard is handed within the application, never taken from another
// program.
void moveServerFocus(QWindow* window) {
#ifdef KORVALE_HAVE_XCB
  xcb_connection_t* connection = qtX11Connection();
  if (!connection || !window || !window->handle()) return;
  xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window->winId()), XCB_CURRENT_TIME);
  xcb_flush(connection);
#else
  Q_UNUSED(window);
#endif
}

// Whether the shown modal window `modal` blocks `window`: every other window when it is modal to
// the application, its own parents when it is modal to its window. A window above it (its own
// popup, a dialog it opened) is not blocked.
bool isBlockedBy(QWindow* window, QWindow* modal) {
  if (!window || !modal || window == modal || !modal->isVisible()) return false;
  for (QWindow* above = window->transientParent(); above; above = above->transientParent())
    if (above == modal) return false;
  if (modal->modality() == Qt::ApplicationModal) return true;
  for (QWindow* parent = modal->transientParent(); parent; parent = parent->transientParent())
    if (parent == window) return true;
  return false;
}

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
    if (!focused) {
      // Qt says none of our windows has the keyboard; the server may say otherwise (see the header).
      QTimer::singleShot(0, this, [] {
        if (QGuiApplication::focusWindow()) return;
        // (A window a dialog blocks passes the keyboard on to the dialog when told.)
        if (QWindow* target = windowWithServerFocus()) tellQtOfServerFocus(target);
      });
      return;
    }
    if (QWindow* modal = QGuiApplication::modalWindow(); isBlockedBy(focused, modal)) {
      // A click on a window behind a dialog gives it the keyboard at the X server (the window
      // manager's click-to-focus), where every key is then dropped as the dialog blocks it: Return
      // and Escape no longer reach the dialog. The keyboard goes back to the dialog, as the dialog
      // is what the keys are for.
      QTimer::singleShot(0, this, [window = QPointer<QWindow>(focused), modal = QPointer<QWindow>(modal)] {
        if (!window || !modal || QGuiApplication::modalWindow() != modal || !isBlockedBy(window, modal)) return;
        if (windowWithServerFocus() == window) moveServerFocus(modal);
        modal->requestActivate();
      });
      return;
    }
    if (!owner_) return;
    hidden_ = connect(focused, &QWindow::visibleChanged, this, [this](bool visible) {
      if (!visible) giveBack();
    });
    destroyed_ = connect(focused, &QObject::destroyed, this, &FocusReturn::giveBack);
  }

  void giveBack() {
    QPointer<QWindow> owner = owner_;
    disconnect(hidden_);
    disconnect(destroyed_);
    owner_ = nullptr;
    // Once the closing is done: what closed may have opened the next dialog on its way out.
    QTimer::singleShot(0, this, [owner] {
      QWindow* target = QGuiApplication::modalWindow();
      if (!target || !target->isVisible()) target = owner;
      while (target && !target->isVisible()) target = target->transientParent();
      if (!target || target == QGuiApplication::focusWindow()) return;
      if (windowWithServerFocus() == target)
        tellQtOfServerFocus(target);
      else
        target->requestActivate();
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
