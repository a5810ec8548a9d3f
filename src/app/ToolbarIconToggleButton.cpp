#include "app/ToolbarIconToggleButton.h"

#include "app/ToolbarStyle.h"
#include "platform/Symbols.h"
#include "ui/Colors.h"

namespace korvale {

ToolbarIconToggleButton::ToolbarIconToggleButton(const QString& iconName, const QString& tooltip,
                                                 std::function<bool()> isOn, std::function<void()> action,
                                                 QWidget* parent)
    : ToolbarIconButton(iconName, tooltip, std::move(action), parent), isOn_(std::move(isOn)) {
  setCheckable(true);
  setToggleable(true);
  refresh();
  setBackgroundColorNow(targetBackgroundColor());
}

void ToolbarIconToggleButton::refresh() {
  setChecked(isOn_ && isOn_());
  update();
}

// An on toggle keeps a stronger highlight, hovered or not.
QColor ToolbarIconToggleButton::targetBackgroundColor() const {
  if (!isOn()) return ToolbarIconButton::targetBackgroundColor();
  QColor on = labelColor(palette());
  on.setAlphaF(float(kOnOpacity));
  return on;
}

QColor ToolbarIconToggleButton::iconColor() const {
  return isOn() ? toolbarAccentColor() : labelColor(palette());
}

QPixmap ToolbarIconToggleButton::iconPixmap() const {
  return Symbols::image(iconName(), kIconPointSize, iconColor(), devicePixelRatioF());
}

}  // namespace korvale

#include "moc_ToolbarIconToggleButton.cpp"
