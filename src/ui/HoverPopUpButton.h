// The hover look for a button that opens a menu. A pull-down button shows a fixed title and a menu of
// commands; a pop-up button shows the title of the item chosen from its menu.
#pragma once

#include "ui/HoverButton.h"

class QActionGroup;
class QMenu;

namespace korvale {

class HoverPopUpButton : public HoverButton {
  Q_OBJECT
 public:
  enum class Kind { PullDown, PopUp };

  explicit HoverPopUpButton(QWidget* parent = nullptr) : HoverPopUpButton(Kind::PullDown, parent) {}
  explicit HoverPopUpButton(Kind kind, QWidget* parent = nullptr);

  Kind kind() const { return kind_; }
  bool pullsDown() const { return kind_ == Kind::PullDown; }
  QMenu* itemMenu() const { return itemMenu_; }

  // Pop-up items: choosing one makes it the selected item and shows its title.
  void addItem(const QString& title);
  int numberOfItems() const;
  void selectItem(int index);
  int indexOfSelectedItem() const { return selectedIndex_; }
  QString titleOfSelectedItem() const;

  // Opens the menu under the button (also what a press does).
  void showMenu();

 Q_SIGNALS:
  // Before the menu opens: the owner may rebuild a pull-down's menu here.
  void menuWillOpen(QMenu* menu);
  // A pop-up item was chosen by the user.
  void itemSelected(int index);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  QColor targetBackgroundColor() const override;

 private:
  Kind kind_;
  QMenu* itemMenu_;
  QActionGroup* itemGroup_ = nullptr;
  int selectedIndex_ = -1;
};

}  // namespace korvale
