// What assistive tools see as the application: its windows, pop-ups among them.
//
// Qt's own application node leaves every pop-up window out of its children. A popover of the
// toolbar (Quick Connect, Drop Stack, snapshots) and a menu are such windows: a screen reader or an
// AT-SPI client that walks the application's tree never finds their fields and buttons, although
// each of them names itself and its parent (the application) as usual. This node lists the shown
// pop-ups beside the other windows. A window made of a plain widget is read as a window, not as
// the client area Qt takes it for.
#pragma once

#include <QAccessibleObject>

namespace korvale {

class AccessibleApplication : public QAccessibleObject {
 public:
  explicit AccessibleApplication(QObject* application);

  // Makes this the application's node from now on. Called before the application's node is first
  // asked for, or it replaces the one made until then; called again once the application exists, so
  // that the roles of plain-widget windows are decided here before the toolkit's own factory (made
  // with the application) answers for them.
  static void install();

  QWindow* window() const override;
  QAccessibleInterface* parent() const override;
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* focusChild() const override;
  QString text(QAccessible::Text t) const override;
  QAccessible::Role role() const override;
  QAccessible::State state() const override;

 private:
  static QObjectList windows();
};

}  // namespace korvale
