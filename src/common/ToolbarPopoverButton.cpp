#include "common/ToolbarPopoverButton.h"

#include <QIcon>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "platform/Symbols.h"

namespace korvale {

ToolbarPopoverButton::ToolbarPopoverButton(const QString& symbolName, const QString& toolTip, QWidget* parent)
    : QWidget(parent), button_(new QToolButton(this)), symbolName_(symbolName) {
  resize(kSize, kSize);
  button_->setGeometry(0, 0, kSize, kSize);
  button_->setAutoRaise(true);
  button_->setToolTip(toolTip);
  button_->setProperty("symbolName", symbolName);
  button_->setIcon(Symbols::icon(symbolName));
  button_->setIconSize(QSize(16, 16));
  connect(button_, &QToolButton::clicked, this, &ToolbarPopoverButton::togglePopover);
}

QWidget* ToolbarPopoverButton::popover() {
  if (!popover_) {
    popover_ = new QWidget(this, Qt::Popup);
    buildPopover(popover_);
  }
  return popover_;
}

bool ToolbarPopoverButton::isPopoverShown() const {
  return popover_ && popover_->isVisible();
}

void ToolbarPopoverButton::closePopover() {
  if (popover_) popover_->hide();
}

void ToolbarPopoverButton::togglePopover() {
  if (isPopoverShown()) {
    closePopover();
    return;
  }
  QWidget* pop = popover();
  popoverWillShow();
  pop->adjustSize();
  pop->move(mapToGlobal(QPoint(0, height())));
  pop->show();
}

void ToolbarPopoverButton::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  button_->setGeometry(rect());
}

}  // namespace korvale
