/*
 * Paints a flat text button by hand and sizes it from its title. The constructor's font serves
 * both measuring and drawing, so the width asked for matches the text drawn. Enter and leave
 * events only flip the hover flag and request a repaint; paintEvent reads it.
 */
#include "navigation/PathButton.h"

#include <QPainter>
#include <QStyleOptionButton>

#include "ui/Colors.h"
#include "ui/WidgetText.h"

namespace korvale {

PathButton::PathButton(const QString& title, const std::optional<Url>& pathURL, QWidget* parent)
    : QPushButton(title, parent), pathURL_(pathURL) {
  setFlat(true);
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  QFont font = this->font();
  font.setPixelSize(13);
  WidgetText::setWeight(font, QFont::Medium);
  setFont(font);
  // The member is already initialised; this call is for the tooltip.
  setPathURL(pathURL);
}

void PathButton::setPathURL(const std::optional<Url>& url) {
  pathURL_ = url;
  // Without a location the empty string removes any earlier tooltip.
  setToolTip(url ? (url->isLocalFile() ? url->toLocalFile() : url->toString()) : QString());
}

int PathButton::widthForTitle(const QString& title) const {
  // A title 50 px wide asks for 68, or 54 when compact.
  return QFontMetrics(font()).horizontalAdvance(title) + (compact_ ? 4 : 12 + 6);
}

void PathButton::setCompact(bool compact) {
  if (compact_ == compact) return;
  compact_ = compact;
  // The size hint depends on compact_, so a parent layout must be told to ask again.
  updateGeometry();
}

QSize PathButton::sizeHint() const {
  // The title and a little air (the address bar shortens a title only when it alone is wider than the bar).
  return {widthForTitle(text()), QFontMetrics(font()).height() + 6};
}

void PathButton::enterEvent(QEnterEvent* event) {
  QPushButton::enterEvent(event);
  isHovered_ = true;
  update();
}

void PathButton::leaveEvent(QEvent* event) {
  QPushButton::leaveEvent(event);
  isHovered_ = false;
  update();
}

void PathButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A disabled segment stays unlit even while isHovered_ is true.
  if (isHovered_ && isEnabled()) {
    QColor fill = labelColor(palette());
    fill.setAlphaF(0.05f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 4, 4);
  }
  QColor text = labelColor(palette());
  if (!isEnabled()) text = secondaryLabelColor(palette());
  painter.setPen(text);
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignCenter, this->text());
}

}  // namespace korvale

#include "moc_PathButton.cpp"
