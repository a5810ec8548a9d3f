// The common part of the navigation bar's 30 x 30 icon buttons: the action on click, the tooltip,
// the pointer tracking and the rounded highlight behind a centred symbol. Subclasses choose the
// symbol's look and the highlight's strength.
#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <functional>

namespace korvale {

class ToolbarIconButton : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kSide = 30;

  QString iconName() const { return iconName_; }
  bool isHovering() const { return hovering_; }
  // The opacity of the highlight as it is drawn now (0 = clear).
  virtual double highlightOpacity() const { return hovering_ ? 0.1 : 0.0; }

  QSize sizeHint() const override { return {kSide, kSide}; }

 protected:
  ToolbarIconButton(const QString& iconName, const QString& tooltip, std::function<void()> action, QWidget* parent);

  // The symbol as it is drawn now.
  virtual QPixmap iconPixmap() const = 0;

  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QString iconName_;
  std::function<void()> action_;
  bool hovering_ = false;
};

}  // namespace korvale
