#include "app/ToolbarIconToggleButton.h"

#include <QPainter>

#include "app/ToolbarStyle.h"
#include "common/Colors.h"
#include "platform/Symbols.h"

namespace korvale {

ToolbarIconToggleButton::ToolbarIconToggleButton(const QString& iconName, const QString& tooltip,
                                                 std::function<bool()> isOn, std::function<void()> action,
                                                 QWidget* parent)
    : QAbstractButton(parent), iconName_(iconName), isOn_(std::move(isOn)), action_(std::move(action)) {
  setFixedSize(kSide, kSide);
  setToolTip(tooltip);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (action_) action_();
  });
}

double ToolbarIconToggleButton::highlightOpacity() const {
  if (isOn()) return 0.15;
  return hovering_ ? 0.1 : 0.0;
}

QColor ToolbarIconToggleButton::iconColor() const {
  return isOn() ? toolbarAccentColor() : labelColor(palette());
}

void ToolbarIconToggleButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintToolbarHighlight(painter, QRectF(rect()), palette(), highlightOpacity());
  const QPixmap icon = Symbols::image(iconName_, kIconPointSize, iconColor(), devicePixelRatioF());
  const QSizeF size = icon.deviceIndependentSize();
  painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), icon);
}

void ToolbarIconToggleButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  hovering_ = true;
  update();
}

void ToolbarIconToggleButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  hovering_ = false;
  update();
}

}  // namespace korvale
