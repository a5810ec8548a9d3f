// A pull-down of the navigation bar drawn as icon, title and a chevron, with the hover look of
// HoverPopUpButton. A press anywhere in its padded area opens the menu, which is built afresh by the
// owner's callback each time.
#pragma once

#include <functional>

#include "ui/HoverPopUpButton.h"

class QMenu;

namespace korvale {

class ToolbarDropdownButton : public HoverPopUpButton {
  Q_OBJECT
 public:
  static constexpr int kIconPointSize = 14;
  static constexpr int kTitlePixelSize = 13;
  static constexpr int kChevronPointSize = 10;
  static constexpr int kSpacing = 4;
  static constexpr int kHorizontalPadding = 8;
  static constexpr int kVerticalPadding = 5;
  static constexpr double kHoverOpacity = 0.1;

  ToolbarDropdownButton(const QString& title, const QString& iconName, std::function<void(QMenu*)> menuContent,
                        QWidget* parent = nullptr);

  QString title() const { return title_; }
  QString iconName() const { return iconName_; }
  QMenu* menu() const { return itemMenu(); }

  bool isHovering() const { return isMouseInside(); }

  // In a narrow bar the pull-down shows only its icon and chevron; the title moves to its tooltip.
  // Its accessible name stays the title either way.
  bool showsTitle() const { return showsTitle_; }
  void setShowsTitle(bool shows);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintContent(QPainter& painter) override;
  void changeEvent(QEvent* event) override;

 private:
  QFont titleFont() const;
  void applyPaletteColors();

  void syncHoverWithPointer();

  QString title_;
  QString iconName_;
  bool showsTitle_ = true;
};

}  // namespace korvale
