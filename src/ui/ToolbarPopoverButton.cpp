#include "ui/ToolbarPopoverButton.h"

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QResizeEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/Symbols.h"

namespace korvale {

ToolbarPopoverButton::ToolbarPopoverButton(const QString& symbolName, const QString& toolTip, QWidget* parent)
    : QWidget(parent), button_(new QToolButton(this)), symbolName_(symbolName) {
  resize(kSize, kSize);
  button_->setGeometry(0, 0, kSize, kSize);
  button_->setAutoRaise(true);
  button_->setToolTip(toolTip);
  // An icon-only button: assistive tools read its tooltip as its name.
  button_->setAccessibleName(toolTip);
  // Like the other tool buttons of the window it takes no keyboard focus; Tab moves between the
  // sidebar, the lists and the search box.
  button_->setFocusPolicy(Qt::NoFocus);
  button_->setProperty("symbolName", symbolName);
  button_->setIcon(Symbols::icon(symbolName));
  button_->setIconSize(QSize(16, 16));
  connect(button_, &QToolButton::clicked, this, &ToolbarPopoverButton::togglePopover);
}

QVBoxLayout* ToolbarPopoverButton::addPopoverTitle(QWidget* popover, const QString& title) {
  auto* layout = new QVBoxLayout(popover);
  auto* label = new QLabel(title, popover);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  layout->addWidget(label);
  return layout;
}

QLabel* ToolbarPopoverButton::fillWithNote(QWidget* popover, const QString& title, const QString& note) {
  QVBoxLayout* layout = addPopoverTitle(popover, title);
  auto* label = new QLabel(note, popover);
  label->setWordWrap(true);
  layout->addWidget(label);
  popover->setMinimumWidth(260);
  return label;
}

QWidget* ToolbarPopoverButton::popover() {
  if (!popover_) {
    // Only a plain transient popover is a popup: the others are windows of their own, so that a
    // dialog of theirs does not close them (a sheet-holding one watches for clicks elsewhere).
    const Qt::WindowFlags flags =
        behavior_ == Behavior::transient ? Qt::WindowFlags(Qt::Popup) : (Qt::Tool | Qt::FramelessWindowHint);
    popover_ = new QWidget(this, flags);
    // A screen reader names the panel as the button that opened it ("Folder Sync").
    popover_->setAccessibleName(button_->accessibleName());
    buildPopover(popover_);
  }
  return popover_;
}

bool ToolbarPopoverButton::isPopoverShown() const {
  return popover_ && popover_->isVisible();
}

void ToolbarPopoverButton::closePopover() {
  const bool hadKeyboard = behavior_ != Behavior::transient && popover_ && popover_->isActiveWindow();
  if (popover_) popover_->hide();
  if (behavior_ != Behavior::transient) qApp->removeEventFilter(this);
  // A panel that had the keyboard hands it back to the window it was opened from, where the
  // keyboard was before.
  if (hadKeyboard) window()->activateWindow();
}

void ToolbarPopoverButton::closeOtherPopovers() {
  for (ToolbarPopoverButton* other : window()->findChildren<ToolbarPopoverButton*>())
    if (other != this && other->isPopoverShown()) other->closePopover();
}

bool ToolbarPopoverButton::belongsToPopover(const QWidget* widget) const {
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (w == popover_) return true;
  return false;
}

bool ToolbarPopoverButton::eventFilter(QObject* watched, QEvent* event) {
  if (behavior_ == Behavior::transient || !isPopoverShown()) return QWidget::eventFilter(watched, event);
  const QEvent::Type type = event->type();
  // A click outside an application-defined panel leaves it open: the user works in the window
  // beside it (and reaches the window's buttons, its own among them).
  if (behavior_ == Behavior::transientHoldingSheets &&
      (type == QEvent::MouseButtonPress || type == QEvent::NonClientAreaMouseButtonPress)) {
    auto* target = qobject_cast<QWidget*>(watched);
    // A dialog of the panel is up: the panel waits under it, whatever is clicked.
    const QWidget* modal = QApplication::activeModalWidget();
    const bool ownDialogUp = modal && belongsToPopover(modal);
    if (target && !ownDialogUp && !belongsToPopover(target) && !isAncestorOf(target) && target != this) closePopover();
  } else if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    auto* target = qobject_cast<QWidget*>(watched);
    if (target && target->window() == popover_) {
      closePopover();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ToolbarPopoverButton::togglePopover() {
  if (isPopoverShown()) {
    closePopover();
    return;
  }
  closeOtherPopovers();
  if (rebuildsPopover_ && popover_) delete popover_.data();
  QWidget* pop = popover();
  popoverWillShow();
  fitPopover();
  pop->show();
  if (behavior_ != Behavior::transient) qApp->installEventFilter(this);
  // A popup takes the keyboard by itself; the other panels are windows of their own, and the keys
  // (Tab to their controls, Return for their default action, Escape to close them) must reach them
  // rather than the window behind them.
  if (behavior_ != Behavior::transient) pop->activateWindow();
}

void ToolbarPopoverButton::fitPopover() {
  QWidget* pop = popover_;
  if (!pop) return;
  // A panel larger than the screen's free area is made to fit it (its lists give up the room), so
  // that no control of it (a sync's Scan and Sync buttons) lies beyond the screen's edge, out of
  // reach; on a screen big enough it keeps its own size.
  if (const QScreen* shownOn = screen()) {
    const QSize room = shownOn->availableGeometry().size();
    pop->setMinimumSize(pop->minimumSize().boundedTo(room));
    pop->setMaximumSize(pop->maximumSize().boundedTo(room));
  }
  // Its own size, as adjustSize() works it out, but without the two thirds of the screen to which
  // that cuts every window: a panel that can scroll would scroll with a third of the screen free.
  QSize size = pop->sizeHint();
  if (const QLayout* layout = pop->layout(); layout && layout->hasHeightForWidth())
    size.setHeight(layout->totalHeightForWidth(size.width()));
  pop->resize(size);
  QPoint at = mapToGlobal(QPoint(0, height()));
  // A popover stays on the screen: one opened from a button near the screen's edge would hide the
  // controls at its far side (a comparison's folders, its Compare button) where no one can reach them.
  if (const QScreen* shownOn = screen()) {
    const QRect free = shownOn->availableGeometry();
    at.setX(std::clamp(at.x(), free.left(), std::max(free.left(), free.right() + 1 - pop->frameGeometry().width())));
    at.setY(std::clamp(at.y(), free.top(), std::max(free.top(), free.bottom() + 1 - pop->frameGeometry().height())));
  }
  pop->move(at);
}

void ToolbarPopoverButton::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  button_->setGeometry(rect());
}

}  // namespace korvale

#include "moc_ToolbarPopoverButton.cpp"
