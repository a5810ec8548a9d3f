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
  if (!isOn()) return labelColor(palette());
  // The accent on the on highlight over the bar: in a dark palette the two come within about
  // 1.6:1 of each other. The accent moves towards the label colour as far as it takes for the
  // symbol to keep the 3:1 that a symbol carrying meaning needs.
  const QColor bar = palette().color(QPalette::Base).toRgb();
  const QColor highlight = targetBackgroundColor().toRgb();
  const float a = highlight.alphaF();
  const QColor behind = QColor::fromRgbF(bar.redF() + (highlight.redF() - bar.redF()) * a,
                                         bar.greenF() + (highlight.greenF() - bar.greenF()) * a,
                                         bar.blueF() + (highlight.blueF() - bar.blueF()) * a);
  return withReadableText(toolbarAccentColor(), labelColor(palette()), behind, kOnSymbolContrast);
}

QPixmap ToolbarIconToggleButton::iconPixmap() const {
  return Symbols::image(iconName(), kIconPointSize, iconColor(), devicePixelRatioF());
}

}  // namespace korvale

#include "moc_ToolbarIconToggleButton.cpp"
