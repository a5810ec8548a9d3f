#include "app/ToolbarIconButton.h"

#include <QEvent>
#include <QPainter>

#include "ui/Colors.h"

namespace korvale {

ToolbarIconButton::ToolbarIconButton(const QString& iconName, const QString& tooltip, std::function<void()> action,
                                     QWidget* parent)
    : HoverButton(parent), iconName_(iconName), action_(std::move(action)) {
  setFixedSize(kSide, kSide);
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  applyPaletteColors();
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (action_) action_();
  });
}

void ToolbarIconButton::applyPaletteColors() {
  QColor hover = labelColor(palette());
  hover.setAlphaF(float(kHoverOpacity));
  setHoverBackgroundColor(hover);
  setBackgroundColorNow(targetBackgroundColor());
}

void ToolbarIconButton::changeEvent(QEvent* event) {
  HoverButton::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) applyPaletteColors();
}

void ToolbarIconButton::paintContent(QPainter& painter) {
  const QPixmap icon = iconPixmap();
  const QSizeF size = icon.deviceIndependentSize();
  painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), icon);
}

}  // namespace korvale

#include "moc_ToolbarIconButton.cpp"
