#include "platform/widgets/AccessibleApplication.h"

#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace korvale {

namespace {

QAccessibleInterface* applicationFactory(const QString& className, QObject* object) {
  if (object && object == qApp && className == QLatin1String(qApp->metaObject()->className()))
    return new AccessibleApplication(object);
  return nullptr;
}

// A window made of a plain widget (Transfer Status, the sync and connection windows, the toolbar's
// popovers, pop-up or tool windows): Qt reads it as a client area, so a screen reader never hears
// that a window opened. The widgets of Qt's own window kinds (dialogs, main windows, menus, frames)
// keep the roles Qt gives them.
bool isPlainWidgetWindow(const QWidget* widget) {
  const Qt::WindowType type = widget->windowType();
  if (!widget->isWindow() || (type != Qt::Window && type != Qt::Popup && type != Qt::Tool)) return false;
  for (const QMetaObject* kind = widget->metaObject(); kind; kind = kind->superClass()) {
    if (kind == &QWidget::staticMetaObject) return true;
    if (qstrncmp(kind->className(), "Q", 1) == 0) return false;
  }
  return false;
}

QAccessibleInterface* windowFactory(const QString& className, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  // Asked first with the object's own class, before Qt's factory answers for QWidget.
  if (!widget || className != QLatin1String(object->metaObject()->className()) || !isPlainWidgetWindow(widget))
    return nullptr;
  return new QAccessibleWidget(widget, QAccessible::Window);
}

}  // namespace

AccessibleApplication::AccessibleApplication(QObject* application) : QAccessibleObject(application) {}

void AccessibleApplication::install() {
  // Qt asks the factories last installed first, and the toolkit's own, installed as the application
  // is made, answers for every class named QWidget: a window of a bare QWidget or of a class without
  // a meta-object of its own (the first-run and settings windows) got its client role before this
  // one was asked. Installed again once the application exists, the window roles come first.
  QAccessible::removeFactory(windowFactory);
  QAccessible::installFactory(windowFactory);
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
