#include "app/ToolbarDropdownButton.h"

#include <QMenu>
#include <QPainter>
#include <QVariantAnimation>

#include "app/ToolbarStyle.h"
#include "platform/Symbols.h"
#include "ui/Colors.h"

namespace korvale {

ToolbarDropdownButton::ToolbarDropdownButton(const QString& title, const QString& iconName,
                                             std::function<void(QMenu*)> menuContent, QWidget* parent)
    : QAbstractButton(parent),
      title_(title),
      iconName_(iconName),
      menuContent_(std::move(menuContent)),
      menu_(new QMenu(this)),
      fade_(new QVariantAnimation(this)) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
  setFixedSize(sizeHint());
  fade_->setDuration(kHoverFadeMs);
  fade_->setEasingCurve(QEasingCurve::InOutQuad);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    hoverProgress_ = value.toDouble();
    update();
  });
  // The whole padded rectangle is the hit area (QAbstractButton's default), so a press on the gaps
  // or the margins opens the menu too.
  connect(this, &QAbstractButton::pressed, this, &ToolbarDropdownButton::showMenu);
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

void ToolbarDropdownButton::showMenu() {
  menu_->clear();
  if (menuContent_) menuContent_(menu_);
  menu_->popup(mapToGlobal(QPoint(0, height())));
  setDown(false);
}

bool ToolbarDropdownButton::isFading() const {
  return fade_->state() == QAbstractAnimation::Running;
}

void ToolbarDropdownButton::fadeTo(double target) {
  fade_->stop();
  fade_->setStartValue(hoverProgress_);
  fade_->setEndValue(target);
  fade_->start();
}

void ToolbarDropdownButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  hovering_ = true;
  fadeTo(1.0);
}

void ToolbarDropdownButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  hovering_ = false;
  fadeTo(0.0);
}

void ToolbarDropdownButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintToolbarHighlight(painter, QRectF(rect()), palette(), highlightOpacity());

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
