#include "ui/HoverButton.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QVariantAnimation>

namespace korvale {

HoverButton::HoverButton(QWidget* parent) : HoverButton(QString(), parent) {}

HoverButton::HoverButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), fade_(new QVariantAnimation(this)) {
  fade_->setDuration(fadeMs);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    currentBackgroundColor_ = value.value<QColor>();
    update();
  });
  // QAbstractButton already sends clicked() on release inside the button, as this look expects.
  // Pressing shows the normal colour, releasing the hover colour again; a state change repaints
  // only when the state really changed (toggled() fires only then).
  connect(this, &QAbstractButton::pressed, this, &HoverButton::updateAppearance);
  connect(this, &QAbstractButton::released, this, &HoverButton::updateAppearance);
  connect(this, &QAbstractButton::toggled, this, &HoverButton::updateAppearance);
  setupAppearance();
}

void HoverButton::setupAppearance() {
  setFlat(true);
  setAttribute(Qt::WA_Hover);
  // Like the other tool buttons of the window it takes no keyboard focus; its commands have keys.
  setFocusPolicy(Qt::NoFocus);
  currentBackgroundColor_ = normalBackgroundColor_;
}

void HoverButton::setToggleable(bool toggleable) {
  isToggleable_ = toggleable;
  updateAppearance();
}

bool HoverButton::isAnimating() const {
  return fade_->state() == QAbstractAnimation::Running;
}

QSize HoverButton::sizeHint() const {
  // The content alone, without QPushButton's frame margins (the button has no border), plus the padding.
  const QFontMetrics metrics = fontMetrics();
  const QSize iconPart = icon().isNull() ? QSize(0, 0) : iconSize();
  const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
  const int gap = (!icon().isNull() && !text().isEmpty()) ? 4 : 0;
  const int width = iconPart.width() + gap + textWidth;
  const int height = std::max(iconPart.height(), text().isEmpty() ? 0 : metrics.height());
  return {width + 2 * horizontalPadding, height + 2 * verticalPadding};
}

QSize HoverButton::minimumSizeHint() const {
  return sizeHint();
}

QColor HoverButton::targetBackgroundColor() const {
  if ((isToggleable_ && isChecked()) || (isMouseInside_ && !isDown())) return hoverBackgroundColor_;
  return normalBackgroundColor_;
}

void HoverButton::updateAppearance() {
  fadeTo(targetBackgroundColor());
}

void HoverButton::fadeTo(const QColor& color) {
  if (color == currentBackgroundColor_ && !isAnimating()) return;
  fade_->stop();
  fade_->setStartValue(currentBackgroundColor_);
  fade_->setEndValue(color);
  fade_->start();
}

void HoverButton::setBackgroundColorNow(const QColor& color) {
  fade_->stop();
  currentBackgroundColor_ = color;
  update();
}

void HoverButton::enterEvent(QEnterEvent* event) {
  QPushButton::enterEvent(event);
  isMouseInside_ = true;
  updateAppearance();
}

void HoverButton::leaveEvent(QEvent* event) {
  QPushButton::leaveEvent(event);
  isMouseInside_ = false;
  updateAppearance();
}

void HoverButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (currentBackgroundColor_.alpha() > 0) {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, currentBackgroundColor_);
    painter.restore();
  }
  paintContent(painter);
}

void HoverButton::paintContent(QPainter& painter) {
  QStyleOptionButton option;
  initStyleOption(&option);
  // The background is ours: the style draws only the label, centred, never a bevel or a pressed shift.
  option.state &= ~(QStyle::State_Sunken | QStyle::State_On);
  option.features |= QStyleOptionButton::Flat;
  style()->drawControl(QStyle::CE_PushButtonLabel, &option, &painter, this);
}

}  // namespace korvale

#include "moc_HoverButton.cpp"
