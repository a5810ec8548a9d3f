// A plain background: fills itself with bgColor, resolved at paint time for the current light or
// dark palette, so a palette change repaints it in the new variant without its owner doing
// anything. Backs the panes, the sidebar and the Quick Look pane.
#pragma once

#include <QWidget>

#include "ui/Colors.h"

namespace korvale {

class DynamicBackgroundView : public QWidget {
  Q_OBJECT
 public:
  explicit DynamicBackgroundView(QWidget* parent = nullptr);

  // Default: the palette's window colour. Panes and Quick Look use DynamicColor::role(QPalette::Base).
  DynamicColor bgColor() const { return bgColor_; }
  void setBgColor(const DynamicColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  DynamicColor bgColor_;
};

}  // namespace korvale
