/*
 * Supplies the symbol for the plain icon buttons: it is made anew from the current palette and
 * screen scale at each paint, so no stored pixmap can go stale.
 */
#include "app/ToolbarSimpleIconButton.h"

#include "app/ToolbarStyle.h"

namespace korvale {

ToolbarSimpleIconButton::ToolbarSimpleIconButton(const QString& iconName, const QString& tooltip,
                                                 std::function<void()> action, QWidget* parent)
    : ToolbarIconButton(iconName, tooltip, std::move(action), parent) {}

QPixmap ToolbarSimpleIconButton::iconPixmap() const {
  return toolbarPaletteSymbol(iconName(), kIconPointSize, palette(), devicePixelRatioF());
}

}  // namespace korvale

#include "moc_ToolbarSimpleIconButton.cpp"
