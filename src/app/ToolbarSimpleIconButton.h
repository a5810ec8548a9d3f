// A borderless 30 x 30 icon button of the navigation bar with a tooltip; a rounded highlight shows
// while the pointer is over it.
#pragma once

#include "app/ToolbarIconButton.h"

namespace korvale {

class ToolbarSimpleIconButton : public ToolbarIconButton {
  Q_OBJECT
 public:
  static constexpr int kIconPointSize = 13;

  ToolbarSimpleIconButton(const QString& iconName, const QString& tooltip, std::function<void()> action,
                          QWidget* parent = nullptr);

 protected:
  QPixmap iconPixmap() const override;
};

}  // namespace korvale
