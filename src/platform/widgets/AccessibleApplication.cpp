#include "platform/widgets/AccessibleApplication.h"

#include <QGuiApplication>
#include <QWindow>

namespace korvale {

namespace {

QAccessibleInterface* applicationFactory(const QString& className, QObject* object) {
  if (object && object == qApp && className == QLatin1String(qApp->metaObject()->className()))
    return new AccessibleApplication(object);
  return nullptr;
}

}  // namespace

AccessibleApplication::AccessibleApplication(QObject* application) : QAccessibleObject(application) {}

void AccessibleApplication::install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(applicationFactory);
  if (!qApp) return;
  // A node made before (a test, an assistive tool that asked early) would stay the application's.
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(qApp);
  if (made && !dynamic_cast<AccessibleApplication*>(made))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

QObjectList AccessibleApplication::windows() {
  QObjectList list;
  const QWindowList all = QGuiApplication::topLevelWindows();
  for (QWindow* window : all) {
    const Qt::WindowType type = window->type();
    if (type == Qt::Desktop || type == Qt::ToolTip) continue;
    // A pop-up counts while it is shown: a menu's window stays made between showings.
    if (type == Qt::Popup && !window->isVisible()) continue;
    if (QAccessibleInterface* root = window->accessibleRoot())
      if (root->object()) list.append(root->object());
  }
  return list;
}

QWindow* AccessibleApplication::window() const {
  return nullptr;
}

QAccessibleInterface* AccessibleApplication::parent() const {
  return nullptr;
}

int AccessibleApplication::childCount() const {
  return int(windows().size());
}

QAccessibleInterface* AccessibleApplication::child(int index) const {
  const QObjectList list = windows();
  return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list.at(index)) : nullptr;
}

int AccessibleApplication::indexOfChild(const QAccessibleInterface* child) const {
  return child ? int(windows().indexOf(child->object())) : -1;
}

QAccessibleInterface* AccessibleApplication::focusChild() const {
  if (QWindow* focused = QGuiApplication::focusWindow()) return focused->accessibleRoot();
  return nullptr;
}

QString AccessibleApplication::text(QAccessible::Text t) const {
  switch (t) {
    case QAccessible::Name:
      return QGuiApplication::applicationName();
    case QAccessible::Description:
      return QGuiApplication::applicationFilePath();
    default:
      return {};
  }
}

QAccessible::Role AccessibleApplication::role() const {
  return QAccessible::Application;
}

QAccessible::State AccessibleApplication::state() const {
  return {};
}

}  // namespace korvale
