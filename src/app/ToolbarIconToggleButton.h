// A 30 x 30 icon button of the navigation bar that also shows an on state. The state belongs to its
// owner: the button only reads it when it paints and never changes it; the owner's action does, and
// the owner asks for a repaint when its flag changes.
#pragma once

#include <QColor>

#include "app/ToolbarIconButton.h"

namespace korvale {

class ToolbarIconToggleButton : public ToolbarIconButton {
  Q_OBJECT
 public:
  static constexpr int kIconPointSize = 15;

  ToolbarIconToggleButton(const QString& iconName, const QString& tooltip, std::function<bool()> isOn,
                          std::function<void()> action, QWidget* parent = nullptr);

  bool isOn() const { return isOn_ && isOn_(); }
  // The look as it is drawn now: an on toggle keeps its stronger highlight, hovered or not.
  double highlightOpacity() const override;
  QColor iconColor() const;

 protected:
  QPixmap iconPixmap() const override;

 private:
  std::function<bool()> isOn_;
};

}  // namespace korvale
