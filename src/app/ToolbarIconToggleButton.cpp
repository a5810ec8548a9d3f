#include "app/ToolbarIconToggleButton.h"

#include "app/ToolbarStyle.h"
#include "platform/Symbols.h"
#include "ui/Colors.h"

namespace korvale {

ToolbarIconToggleButton::ToolbarIconToggleButton(const QString& iconName, const QString& tooltip,
                                                 std::function<bool()> isOn, std::function<void()> action,
                                                 QWidget* parent)
    : ToolbarIconButton(iconName, tooltip, std::move(action), parent), isOn_(std::move(isOn)) {}

double ToolbarIconToggleButton::highlightOpacity() const {
  if (isOn()) return 0.15;
  return ToolbarIconButton::highlightOpacity();
}

QColor ToolbarIconToggleButton::iconColor() const {
  return isOn() ? toolbarAccentColor() : labelColor(palette());
}

QPixmap ToolbarIconToggleButton::iconPixmap() const {
  return Symbols::image(iconName(), kIconPointSize, iconColor(), devicePixelRatioF());
}

}  // namespace korvale
