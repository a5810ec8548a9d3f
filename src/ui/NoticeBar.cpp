#include "ui/NoticeBar.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "platform/BidiText.h"
#include "ui/Colors.h"
#include "ui/WidgetText.h"

namespace korvale {

namespace {

constexpr int kNoticeSymbolSize = 16;

// The palette's window colour moved a little towards amber, as far as its own text still reads.
QColor noticeBackground(const QPalette& palette) {
  const QColor window = palette.color(QPalette::Window);
  const QColor amber = systemColor(SystemColor::orange);
  QColor tinted =
      QColor::fromRgbF(window.redF() * 0.8f + amber.redF() * 0.2f, window.greenF() * 0.8f + amber.greenF() * 0.2f,
                       window.blueF() * 0.8f + amber.blueF() * 0.2f);
  return withReadableText(tinted, window, palette.color(QPalette::WindowText));
}

}  // namespace

NoticeBar::NoticeBar(const QString& text, QWidget* parent) : QFrame(parent), text_(text) {
  setObjectName(QStringLiteral("noticeBar"));
  setAccessibleName(QStringLiteral("Notice"));
  setAccessibleDescription(text);

  icon_ = WidgetText::symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), kNoticeSymbolSize,
                                  systemColor(SystemColor::orange), this);
  icon_->setAccessibleName(QStringLiteral("Warning"));
  // The notices name files of the user's and of servers: any name is shown as it is, never read
  // as markup that could restyle the sentence around it, nor as controls that reorder it.
  label_ = new QLabel(BidiText::shownSentence(text), this);
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(true);
  label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label_->setAccessibleName(text);
  dismiss_ = new QPushButton(QStringLiteral("Dismiss"), this);
  dismiss_->setAccessibleName(QStringLiteral("Dismiss"));
  dismiss_->setAccessibleDescription(QStringLiteral("Hides this notice"));

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(10);
  row->addWidget(icon_, 0, Qt::AlignTop);
  row->addWidget(label_, 1);
  row->addWidget(dismiss_, 0, Qt::AlignVCenter);
  connect(dismiss_, &QPushButton::clicked, this, [this] {
    hide();
    Q_EMIT dismissed();
  });
}

QString NoticeBar::text() const {
  return text_;
}

void NoticeBar::paintEvent(QPaintEvent* event) {
  // Painted from the palette of the moment: it follows the window into light or dark.
  QPainter painter(this);
  painter.fillRect(rect(), noticeBackground(palette()));
  painter.setPen(separatorColor(palette()));
  painter.drawLine(rect().bottomLeft(), rect().bottomRight());
  QFrame::paintEvent(event);
}

void NoticeBar::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  // Told to a screen reader as it appears, not only when someone moves to it.
  QAccessibleEvent alert(this, QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
}

}  // namespace korvale

#include "moc_NoticeBar.cpp"
