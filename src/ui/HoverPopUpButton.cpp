#include "ui/HoverPopUpButton.h"

#include <QActionGroup>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

namespace korvale {

HoverPopUpButton::HoverPopUpButton(Kind kind, QWidget* parent)
    : HoverButton(parent), kind_(kind), itemMenu_(new QMenu(this)) {
  // Not QPushButton::setMenu: that draws a menu indicator and opens the menu itself; here the press
  // first drops the highlight at once and lets the owner rebuild the menu.
  if (kind_ == Kind::PopUp) itemGroup_ = new QActionGroup(itemMenu_);
}

void HoverPopUpButton::addItem(const QString& title) {
  QAction* action = itemMenu_->addAction(title);
  action->setCheckable(true);
  if (itemGroup_) itemGroup_->addAction(action);
  const int index = int(itemMenu_->actions().size()) - 1;
  connect(action, &QAction::triggered, this, [this, index] {
    selectItem(index);
    Q_EMIT itemSelected(index);
  });
  if (selectedIndex_ < 0) selectItem(index);
}

int HoverPopUpButton::numberOfItems() const {
  return int(itemMenu_->actions().size());
}

void HoverPopUpButton::selectItem(int index) {
  const QList<QAction*> actions = itemMenu_->actions();
  if (index < 0 || index >= actions.size()) return;
  selectedIndex_ = index;
  actions[index]->setChecked(true);
  if (kind_ == Kind::PopUp) {
    setText(actions[index]->text());
    updateGeometry();
  }
}

QString HoverPopUpButton::titleOfSelectedItem() const {
  const QList<QAction*> actions = itemMenu_->actions();
  return selectedIndex_ >= 0 && selectedIndex_ < actions.size() ? actions[selectedIndex_]->text() : QString();
}

// While the pointer is over the button it shows the hover colour, pressed or not; the press itself
// drops to the normal colour at once (mousePressEvent) so the open menu does not sit on a highlight.
QColor HoverPopUpButton::targetBackgroundColor() const {
  return isMouseInside() ? hoverBackgroundColor() : normalBackgroundColor();
}

void HoverPopUpButton::showMenu() {
  Q_EMIT menuWillOpen(itemMenu_);
  if (itemMenu_->isEmpty()) return;
  QAction* at = kind_ == Kind::PopUp && selectedIndex_ >= 0 ? itemMenu_->actions().value(selectedIndex_) : nullptr;
  itemMenu_->popup(mapToGlobal(QPoint(0, height())), at);
}

void HoverPopUpButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    HoverButton::mousePressEvent(event);
    return;
  }
  setBackgroundColorNow(normalBackgroundColor());
  event->accept();
  showMenu();
}

void HoverPopUpButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Down) {
    showMenu();
    return;
  }
  HoverButton::keyPressEvent(event);
}

}  // namespace korvale

#include "moc_HoverPopUpButton.cpp"
