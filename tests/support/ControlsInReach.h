// Which controls of a window a user cannot reach: shown, yet lying (in part) beyond the window's
// own edges or beyond the free area of its screen.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include "support/ChildScenario.h"
#include "support/TestSupport.h"

namespace korvale::test {

// A button, pop-up or text field shown in the window itself: what a user must be able to reach.
inline bool isControlShownIn(const QWidget* control, const QWidget* window) {
  if (!control->isVisible() || control->window() != window) return false;
  return qobject_cast<const QAbstractButton*>(control) || qobject_cast<const QComboBox*>(control) ||
         qobject_cast<const QLineEdit*>(control);
}

// The buttons, pop-ups and text fields shown in the window, by their text (or class), that lie
// out of reach.
inline QStringList controlsOutOfReach(const QWidget* window) {
  const QRect free = window->screen()->availableGeometry();
  const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
  QStringList out;
  for (const QWidget* control : window->findChildren<QWidget*>()) {
    if (!isControlShownIn(control, window)) continue;
    const QRect shown(control->mapToGlobal(QPoint(0, 0)), control->size());
    if (free.contains(shown) && frame.contains(shown)) continue;
    const auto* button = qobject_cast<const QAbstractButton*>(control);
    out << (button && !button->text().isEmpty() ? button->text()
                                                : QString::fromLatin1(control->metaObject()->className()));
  }
  return out;
}

// In a child scenario run by openOnAScreenOf800x600: tells the parent the screen's free size, the
// window's size and its controls out of reach, one line each.
inline void tellParentHowItFits(const QWidget* window) {
  const QSize free = window->screen()->availableGeometry().size();
  tellParent(QStringLiteral("SCREEN %1x%2").arg(free.width()).arg(free.height()));
  tellParent(QStringLiteral("SIZE %1x%2").arg(window->width()).arg(window->height()));
  tellParent(QStringLiteral("OUT OF REACH [%1]").arg(controlsOutOfReach(window).join(QStringLiteral(", "))));
}

// Runs the child test (which opens a window and calls tellParentHowItFits) on one screen of
// 800 x 600; answers its three lines, "SCREEN 800x600; SIZE WxH; OUT OF REACH [...]".
inline QString openOnAScreenOf800x600(const QString& childTest) {
  const QString screens =
      writeFile(privateHome() + QStringLiteral("/screen-800x600.json"),
                R"({"screens": [{"name": "Small", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96,)"
                R"( "logicalBaseDpi": 96, "dpr": 1}]})");
  ChildScenario child(childTest,
                      {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screens}});
  QStringList lines;
  for (const QString& prefix : {QStringLiteral("SCREEN "), QStringLiteral("SIZE "), QStringLiteral("OUT OF REACH ")})
    lines << prefix + child.waitForLine(prefix).value_or(QStringLiteral("(none) ") + child.output().right(300));
  return lines.join(QStringLiteral("; "));
}

}  // namespace korvale::test
