#include "app/ToolbarIconButton.h"

#include <QPainter>

#include "app/ToolbarStyle.h"

namespace korvale {

ToolbarIconButton::ToolbarIconButton(const QString& iconName, const QString& tooltip, std::function<void()> action,
                                     QWidget* parent)
    : QAbstractButton(parent), iconName_(iconName), action_(std::move(action)) {
  setFixedSize(kSide, kSide);
  setToolTip(tooltip);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (action_) action_();
  });
}

void ToolbarIconButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintToolbarHighlight(painter, QRectF(rect()), palette(), highlightOpacity());
  const QPixmap icon = iconPixmap();
  const QSizeF size = icon.deviceIndependentSize();
  painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), icon);
}

// The highlight follows the pointer at once, without a fade.
void ToolbarIconButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  hovering_ = true;
  update();
}

void ToolbarIconButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  hovering_ = false;
  update();
}

}  // namespace korvale
