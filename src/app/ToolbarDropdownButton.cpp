#include "app/ToolbarDropdownButton.h"

#include <QEvent>
#include <QMenu>
#include <QPainter>

#include "app/ToolbarStyle.h"
#include "platform/Symbols.h"
#include "ui/Colors.h"

namespace korvale {

ToolbarDropdownButton::ToolbarDropdownButton(const QString& title, const QString& iconName,
                                             std::function<void(QMenu*)> menuContent, QWidget* parent)
    : HoverPopUpButton(Kind::PullDown, parent), title_(title), iconName_(iconName) {
  setAccessibleName(title);
  setFixedSize(sizeHint());
  applyPaletteColors();
  connect(this, &HoverPopUpButton::menuWillOpen, this, [content = std::move(menuContent)](QMenu* menu) {
    menu->clear();
    if (content) content(menu);
  });
}

void ToolbarDropdownButton::applyPaletteColors() {
  QColor hover = labelColor(palette());
  hover.setAlphaF(float(kHoverOpacity));
  setHoverBackgroundColor(hover);
  setBackgroundColorNow(targetBackgroundColor());
}

void ToolbarDropdownButton::changeEvent(QEvent* event) {
  HoverPopUpButton::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) applyPaletteColors();
}

QFont ToolbarDropdownButton::titleFont() const {
  QFont font = this->font();
  font.setPixelSize(kTitlePixelSize);
  font.setWeight(QFont::Normal);
  return font;
}

QSize ToolbarDropdownButton::sizeHint() const {
  const QFontMetrics metrics(titleFont());
  const int content = kIconPointSize + kSpacing + metrics.horizontalAdvance(title_) + kSpacing + kChevronPointSize;
  const int height = std::max({kIconPointSize, metrics.height(), kChevronPointSize});
  return {content + 2 * kHorizontalPadding, height + 2 * kVerticalPadding};
}

void ToolbarDropdownButton::paintContent(QPainter& painter) {
  const qreal dpr = devicePixelRatioF();
  const QFont font = titleFont();
  const QFontMetrics metrics(font);
  const int midY = height() / 2;
  int x = kHorizontalPadding;

  const QPixmap icon = toolbarPaletteSymbol(iconName_, kIconPointSize, palette(), dpr);
  painter.drawPixmap(QPointF(x, midY - icon.deviceIndependentSize().height() / 2), icon);
  x += kIconPointSize + kSpacing;

  painter.setFont(font);
  painter.setPen(labelColor(palette()));
  const int textWidth = metrics.horizontalAdvance(title_);
  painter.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, title_);
  x += textWidth + kSpacing;

  const QPixmap chevron =
      Symbols::image(QStringLiteral("chevron.down"), kChevronPointSize, secondaryLabelColor(palette()), dpr);
  painter.drawPixmap(QPointF(x, midY - chevron.deviceIndependentSize().height() / 2), chevron);
}

}  // namespace korvale
