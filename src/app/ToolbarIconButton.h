// The common part of the navigation bar's 30 x 30 icon buttons: the hover look of HoverButton with a
// centred symbol and a tooltip. The highlight is the label colour at 10 %, so it shows in light and
// dark alike. Subclasses choose the symbol's look.
#pragma once

#include <QAction>
#include <QPixmap>
#include <QPointer>
#include <functional>

#include "ui/HoverButton.h"

namespace korvale {

class ToolbarIconButton : public HoverButton {
  Q_OBJECT
 public:
  static constexpr int kSide = 30;
  static constexpr double kHoverOpacity = 0.1;
  static constexpr double kDisabledOpacity = 0.35;

  QString iconName() const { return iconName_; }
  bool isHovering() const { return isMouseInside(); }

  QSize sizeHint() const override { return {kSide, kSide}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

  // Makes the button one more place of a window command: a click runs the command, and the button is
  // enabled exactly while the command is. The button keeps its own symbol and tooltip.
  void setCommand(QAction* command);
  QAction* command() const { return command_; }

 protected:
  ToolbarIconButton(const QString& iconName, const QString& tooltip, std::function<void()> action, QWidget* parent);

  // The symbol as it is drawn now.
  virtual QPixmap iconPixmap() const = 0;
  // The colours follow the palette: set at creation and again when the palette changes.
  virtual void applyPaletteColors();

  void paintContent(QPainter& painter) override;
  void changeEvent(QEvent* event) override;

 private:
  QString iconName_;
  std::function<void()> action_;
  QPointer<QAction> command_;
};

}  // namespace korvale
