// A borderless push button with a rounded background that changes colour while the pointer is over
// it: the flat look of the window's tool buttons (navigation header, navigation bar, Quick Look).
#pragma once

#include <QColor>
#include <QPushButton>

class QVariantAnimation;

namespace korvale {

class HoverButton : public QPushButton {
  Q_OBJECT
 public:
  static constexpr int horizontalPadding = 8;
  static constexpr int verticalPadding = 8;
  static constexpr int cornerRadius = 6;
  static constexpr int fadeMs = 100;

  explicit HoverButton(QWidget* parent = nullptr);
  explicit HoverButton(const QString& text, QWidget* parent = nullptr);

  // The owner may replace either colour; a new colour shows at the next updateAppearance().
  QColor hoverBackgroundColor() const { return hoverBackgroundColor_; }
  void setHoverBackgroundColor(const QColor& color) { hoverBackgroundColor_ = color; }
  QColor normalBackgroundColor() const { return normalBackgroundColor_; }
  void setNormalBackgroundColor(const QColor& color) { normalBackgroundColor_ = color; }

  // A toggleable button keeps the hover colour while it is on (checked), pointer or not.
  bool isToggleable() const { return isToggleable_; }
  void setToggleable(bool toggleable);

  bool isMouseInside() const { return isMouseInside_; }
  // The background as painted now, and whether it is still fading towards its target.
  QColor currentBackgroundColor() const { return currentBackgroundColor_; }
  bool isAnimating() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // Moves the background to the colour the button's state asks for, fading over fadeMs.
  virtual void updateAppearance();

 protected:
  virtual void setupAppearance();
  // The colour the background should show in the current state.
  virtual QColor targetBackgroundColor() const;
  // The label (icon and text) drawn over the background; subclasses with their own content override.
  virtual void paintContent(QPainter& painter);
  // Shows `color` at once, without a fade.
  void setBackgroundColorNow(const QColor& color);

  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void fadeTo(const QColor& color);

  QColor hoverBackgroundColor_ = QColor(0, 0, 0, 20);  // black at 8 %
  QColor normalBackgroundColor_ = Qt::transparent;
  QColor currentBackgroundColor_ = Qt::transparent;
  bool isToggleable_ = false;
  bool isMouseInside_ = false;
  QVariantAnimation* fade_;
};

}  // namespace korvale
