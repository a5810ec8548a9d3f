#include "ui/ElidedLabel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace korvale {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // A plain widget tells a screen reader nothing of what it paints: the whole text is its name
  // (and setting it tells the reader when the text changes).
  setAccessibleName(text_);
  refreshToolTip();
}

void ElidedLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text_);
  refreshToolTip();
  updateGeometry();
  update();
}

QString ElidedLabel::shownText() const {
  return fontMetrics().elidedText(text_, mode_, contentsRect().width());
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
  mode_ = mode;
  refreshToolTip();
  update();
}

QSize ElidedLabel::sizeHint() const {
  const QMargins margins = contentsMargins();
  return QSize(fontMetrics().horizontalAdvance(text_) + margins.left() + margins.right(),
               fontMetrics().height() + margins.top() + margins.bottom());
}

QSize ElidedLabel::minimumSizeHint() const {
  return QSize(0, sizeHint().height());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), int(alignment_), palette(), isEnabled(), shownText(),
                        foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refreshToolTip();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    refreshToolTip();
    updateGeometry();
  }
}

void ElidedLabel::refreshToolTip() {
  setToolTip(shownText() == text_ ? QString() : text_);
}

}  // namespace korvale

#include "moc_ElidedLabel.cpp"
