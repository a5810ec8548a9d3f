/*
 * Handles click, enabled state and painting for the icon buttons, leaving the symbol itself to
 * subclasses. A click goes to the attached command, or to the constructor's action if there is
 * none.
 */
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
  // Called from a constructor, this runs the version of this class, not a subclass override.
  applyPaletteColors();
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (command_)
      command_->trigger();
    else if (action_)
      action_();
  });
}

void ToolbarIconButton::setCommand(QAction* command) {
  // Drops the old command's connection first, so only the current one can switch the button.
  // Passing null detaches the button and leaves its enabled state as it was.
  if (command_) disconnect(command_, nullptr, this, nullptr);
  command_ = command;
  if (!command) return;
  setEnabled(command->isEnabled());
  connect(command, &QAction::changed, this, [this] {
    if (command_) setEnabled(command_->isEnabled());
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
  // Painting depends on isEnabled(), so a change needs a repaint.
  if (event->type() == QEvent::EnabledChange) update();
}

void ToolbarIconButton::paintContent(QPainter& painter) {
  // A command that cannot run now is drawn faint, as its menu entries are.
  if (!isEnabled()) painter.setOpacity(kDisabledOpacity);
  const QPixmap icon = iconPixmap();
  const QSizeF size = icon.deviceIndependentSize();
  painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), icon);
}

}  // namespace korvale

#include "moc_ToolbarIconButton.cpp"
