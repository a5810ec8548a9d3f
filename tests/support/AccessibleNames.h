// What a screen reader meets under a widget: the shown controls and pictures it would announce
// without a name. Shared by the tests of every panel, popover and window.
#pragma once

#include <QAccessible>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

namespace korvale::test {

// The class names of the shown buttons, check boxes, spin boxes, progress bars and pictures
// under `root` that a screen reader would announce without a name, and (through `count`) how many
// such nodes it met.
inline QStringList unnamedControls(QWidget* root, int* count = nullptr) {
  QStringList unnamed;
  int met = 0;
  std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
    if (!node || node->state().invisible) return;
    const QAccessible::Role role = node->role();
    if (role == QAccessible::Button || role == QAccessible::CheckBox || role == QAccessible::SpinBox ||
        role == QAccessible::ProgressBar || role == QAccessible::Graphic) {
      ++met;
      if (node->text(QAccessible::Name).trimmed().isEmpty())
        unnamed << QString::fromLatin1(node->object() ? node->object()->metaObject()->className() : "?") +
                       (role == QAccessible::Graphic ? QStringLiteral(" (picture)") : QString());
    }
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
  };
  walk(QAccessible::queryAccessibleInterface(root));
  if (count) *count = met;
  return unnamed;
}

}  // namespace korvale::test
