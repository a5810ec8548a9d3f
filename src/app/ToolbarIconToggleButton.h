// A 30 x 30 icon button of the navigation bar that also shows an on state. The state belongs to its
// owner: a click runs the owner's action and never flips the look itself; the owner calls refresh()
// when its flag changes, and the button then shows what the flag says.
#pragma once

#include <QColor>

#include "app/ToolbarIconButton.h"

namespace korvale {

class ToolbarIconToggleButton : public ToolbarIconButton {
  Q_OBJECT
 public:
  static constexpr int kIconPointSize = 15;
  static constexpr double kOnOpacity = 0.15;
  // The least contrast of an on toggle's symbol with its highlight, in light and dark alike.
  static constexpr double kOnSymbolContrast = 3.0;

  ToolbarIconToggleButton(const QString& iconName, const QString& tooltip, std::function<bool()> isOn,
                          std::function<void()> action, QWidget* parent = nullptr);

  bool isOn() const { return isChecked(); }
  // Reads the owner's flag again.
  void refresh();
  QColor iconColor() const;

 protected:
  QPixmap iconPixmap() const override;
  QColor targetBackgroundColor() const override;
  void nextCheckState() override {}

 private:
  std::function<bool()> isOn_;
};

}  // namespace korvale
