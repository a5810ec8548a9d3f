#include "ui/HintButton.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/Symbols.h"
#include "ui/Colors.h"

namespace korvale {

HintButton::HintButton(const QString& message, QWidget* parent) : QAbstractButton(parent), message_(message) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setAccessibleName(QStringLiteral("Help"));
  connect(this, &QAbstractButton::clicked, this, [this] { setShowing(!isShowing_); });
}

QSize HintButton::sizeHint() const {
  return {kSymbolPointSize + 4, kSymbolPointSize + 4};
}

void HintButton::setShowing(bool showing) {
  if (showing == isShowing_) return;
  isShowing_ = showing;
  if (showing) {
    openPopover();
  } else if (popover_) {
    popover_->removeEventFilter(this);
    popover_->close();
    popover_->deleteLater();
    popover_ = nullptr;
  }
  Q_EMIT isShowingChanged(showing);
}

void HintButton::openPopover() {
  popover_ = new QWidget(this, Qt::Popup);
  popover_->setAttribute(Qt::WA_DeleteOnClose);
  // The click that closes the popover is not replayed: on this button it would open it again at once.
  popover_->setAttribute(Qt::WA_NoMouseReplay);
  auto* column = new QVBoxLayout(popover_);
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  auto* label = new QLabel(message_, popover_);
  label->setObjectName(QStringLiteral("hintMessage"));
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setPixelSize(kMessagePixelSize);
  font.setWeight(QFont::Normal);
  label->setFont(font);
  // At most 260 wide, and as tall as the wrapped text needs.
  const int textWidth = kMaxPopoverWidth - 2 * kPadding;
  const int natural = QFontMetrics(font).horizontalAdvance(message_);
  label->setFixedWidth(std::min(natural + 1, textWidth));
  label->setFixedHeight(label->heightForWidth(label->width()));
  column->addWidget(label);
  popover_->adjustSize();
  popover_->installEventFilter(this);

  // Under the button, centred on it, kept on the screen.
  QPoint at = mapToGlobal(QPoint(width() / 2 - popover_->width() / 2, height() + 2));
  if (const QScreen* screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - popover_->width())));
  }
  popover_->move(at);
  popover_->show();
}

bool HintButton::eventFilter(QObject* watched, QEvent* event) {
  // A click outside closes a Qt::Popup; the flag follows it.
  if (watched == popover_ && event->type() == QEvent::Hide && isShowing_) {
    popover_->removeEventFilter(this);
    popover_ = nullptr;
    isShowing_ = false;
    Q_EMIT isShowingChanged(false);
  }
  return QAbstractButton::eventFilter(watched, event);
}

void HintButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPixmap symbol = Symbols::image(QStringLiteral("questionmark.circle"), kSymbolPointSize,
                                        secondaryLabelColor(palette()), devicePixelRatioF());
  const QSizeF size = symbol.deviceIndependentSize();
  painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), symbol);
}

}  // namespace korvale

#include "moc_HintButton.cpp"
