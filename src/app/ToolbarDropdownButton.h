// A pull-down of the navigation bar drawn as icon, title and a chevron. A press anywhere in its
// padded area opens the menu, which is built afresh by the owner's callback each time.
#pragma once

#include <QAbstractButton>
#include <functional>

class QMenu;
class QVariantAnimation;

namespace korvale {

class ToolbarDropdownButton : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kIconPointSize = 14;
  static constexpr int kTitlePixelSize = 13;
  static constexpr int kChevronPointSize = 10;
  static constexpr int kSpacing = 4;
  static constexpr int kHorizontalPadding = 8;
  static constexpr int kVerticalPadding = 5;
  static constexpr int kHoverFadeMs = 100;

  ToolbarDropdownButton(const QString& title, const QString& iconName, std::function<void(QMenu*)> menuContent,
                        QWidget* parent = nullptr);

  QString title() const { return title_; }
  QString iconName() const { return iconName_; }
  QMenu* menu() const { return menu_; }
  // Builds the menu and opens it under the control.
  void showMenu();

  bool isHovering() const { return hovering_; }
  // The opacity of the highlight as it is drawn now; it fades to 0.1 or to 0.
  double highlightOpacity() const { return 0.1 * hoverProgress_; }
  bool isFading() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QFont titleFont() const;
  void fadeTo(double target);

  QString title_;
  QString iconName_;
  std::function<void(QMenu*)> menuContent_;
  QMenu* menu_;
  bool hovering_ = false;
  double hoverProgress_ = 0;
  QVariantAnimation* fade_;
};

}  // namespace korvale
