#include "platform/widgets/Compositor.h"

#include <QByteArray>
#include <QGuiApplication>

#ifdef KORVALE_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace korvale {

namespace {

std::optional<bool> g_runningForTesting;

#ifdef KORVALE_HAVE_XCB
// A compositing manager announces itself by owning the _NET_WM_CM_S<screen> selection, as the
// freedesktop window-manager hints have it. A connection of our own keeps this independent of Qt's
// internals.
bool x11CompositorRuns() {
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen);
  if (!connection || xcb_connection_has_error(connection)) {
    if (connection) xcb_disconnect(connection);
    return false;
  }
  const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
  bool owned = false;
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
  if (atom && atom->atom != XCB_ATOM_NONE) {
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    owned = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
  }
  std::free(atom);
  xcb_disconnect(connection);
  return owned;
}
#endif

}  // namespace

bool Compositor::isRunning() {
  if (g_runningForTesting) return *g_runningForTesting;
  const QString platform = QGuiApplication::platformName();
  if (platform.startsWith(QLatin1String("wayland"))) return true;
#ifdef KORVALE_HAVE_XCB
  if (platform == QLatin1String("xcb")) return x11CompositorRuns();
#endif
  return false;
}

void Compositor::setRunningForTesting(std::optional<bool> running) {
  g_runningForTesting = running;
}

}  // namespace korvale
