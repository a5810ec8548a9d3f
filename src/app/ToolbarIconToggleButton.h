// A 30 x 30 icon button of the navigation bar that also shows an on state. The state belongs to its
// owner: the button only reads it when it paints and never changes it; the owner's action does, and
// the owner asks for a repaint when its flag changes.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <functional>

namespace korvale {

class ToolbarIconToggleButton : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kSide = 30;
  static constexpr int kIconPointSize = 15;

  ToolbarIconToggleButton(const QString& iconName, const QString& tooltip, std::function<bool()> isOn,
                          std::function<void()> action, QWidget* parent = nullptr);

  QString iconName() const { return iconName_; }
  bool isOn() const { return isOn_ && isOn_(); }
  bool isHovering() const { return hovering_; }
  // The look as it is drawn now: highlight opacity (0 = clear) and icon colour.
  double highlightOpacity() const;
  QColor iconColor() const;

  QSize sizeHint() const override { return {kSide, kSide}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QString iconName_;
  std::function<bool()> isOn_;
  std::function<void()> action_;
  bool hovering_ = false;
};

}  // namespace korvale
