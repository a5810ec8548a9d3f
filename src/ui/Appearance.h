// Light or dark appearance. Qt has no colour-scheme API here, so the palette decides: the
// appearance is dark when the window colour is darker than the text colour.
#pragma once

#include <QObject>
#include <QPalette>
#include <functional>

class QWidget;
class QEvent;

namespace korvale::Appearance {

bool isDark(const QPalette& palette);
// The widget's own (effective) palette; the application palette for a null widget.
bool isDark(const QWidget* widget);
// The application palette.
bool isDark();

// Whether an event tells a widget that its palette, and so possibly its appearance, changed.
bool isAppearanceChangeEvent(const QEvent* event);

// Calls `callback` after every change of the application palette, until `receiver` is destroyed.
void observe(QObject* receiver, std::function<void()> callback);

}  // namespace korvale::Appearance
