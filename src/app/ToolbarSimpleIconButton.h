// A borderless 30 x 30 icon button of the navigation bar with a tooltip; a rounded highlight shows
// while the pointer is over it.
#pragma once

#include <QAbstractButton>
#include <functional>

namespace korvale {

class ToolbarSimpleIconButton : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kSide = 30;
  static constexpr int kIconPointSize = 13;

  ToolbarSimpleIconButton(const QString& iconName, const QString& tooltip, std::function<void()> action,
                          QWidget* parent = nullptr);

  QString iconName() const { return iconName_; }
  bool isHovering() const { return hovering_; }
  // The opacity of the highlight as it is drawn now (0 = clear).
  double highlightOpacity() const { return hovering_ ? 0.1 : 0.0; }

  QSize sizeHint() const override { return {kSide, kSide}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QString iconName_;
  std::function<void()> action_;
  bool hovering_ = false;
};

}  // namespace korvale
