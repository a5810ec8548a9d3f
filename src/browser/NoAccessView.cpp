#include "browser/NoAccessView.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Symbols.h"
#include "ui/Appearance.h"
#include "ui/Colors.h"
#include "ui/WidgetText.h"

namespace korvale {

NoAccessView::NoAccessView(QWidget* parent) : QWidget(parent) {
  symbol_ = new QLabel(this);
  symbol_->setAlignment(Qt::AlignCenter);

  title_ = new QLabel(this);
  QFont titleFont = title_->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 16.0 / 13.0);
  titleFont.setBold(true);
  title_->setFont(titleFont);
  title_->setAlignment(Qt::AlignCenter);

  message_ = new QLabel(this);
  message_->setTextFormat(Qt::PlainText);  // names the server, and says what it answered
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignCenter);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

  button_ = new QPushButton(this);
  connect(button_, &QPushButton::clicked, this, [this] {
    if (unreachable_)
      Q_EMIT retryRequested();
    else
      Q_EMIT openSettingsRequested();
  });
  disconnectButton_ = new QPushButton(QStringLiteral("Disconnect"), this);
  connect(disconnectButton_, &QPushButton::clicked, this, &NoAccessView::disconnectRequested);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  buttons->addWidget(button_);
  buttons->addWidget(disconnectButton_);
  buttons->addStretch(1);

  auto* column = new QVBoxLayout;
  column->setSpacing(12);
  column->addWidget(symbol_, 0, Qt::AlignHCenter);
  column->addWidget(title_, 0, Qt::AlignHCenter);
  column->addWidget(message_);
  column->addLayout(buttons);

  // Centred in the pane, between 300 pixels wide and the pane's width less 20 on each side.
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(20, 0, 20, 0);
  auto* middle = new QWidget(this);
  middle->setLayout(column);
  middle->setMinimumWidth(300);
  middle->setMaximumWidth(420);
  auto* vertical = new QVBoxLayout;
  vertical->addStretch(1);
  vertical->addWidget(middle);
  vertical->addStretch(1);
  outer->addStretch(1);
  outer->addLayout(vertical);
  outer->addStretch(1);
  showAccessDenied();
}

void NoAccessView::showAccessDenied() {
  unreachable_ = false;
  symbol_->setAccessibleName(QStringLiteral("No Access"));
  title_->setText(QStringLiteral("Access Denied"));
  WidgetText::showSentence(message_,
                           QStringLiteral("Korvale does not have permission to view the contents of this folder."));
  // The desktop has no privacy panel for folders: who may read one is in its properties.
  button_->setText(QStringLiteral("Open Folder Properties"));
  disconnectButton_->setVisible(false);
  applyColors();
}

void NoAccessView::showServerUnreachable(const QString& serverName, const QString& reason) {
  unreachable_ = true;
  symbol_->setAccessibleName(QStringLiteral("No Connection"));
  title_->setText(QStringLiteral("Server Cannot Be Reached"));
  QString text = QStringLiteral(
                     "The server of \u201C%1\u201D cannot be reached: it may have stopped, or the network "
                     "may be down.")
                     .arg(serverName);
  if (!reason.isEmpty()) text += QStringLiteral("\n\n") + reason;
  WidgetText::showSentence(message_, text);
  button_->setText(QStringLiteral("Retry"));
  disconnectButton_->setVisible(true);
  applyColors();
}

void NoAccessView::applyColors() {
  const QPalette& palette = this->palette();
  const QColor secondary = secondaryLabelColor(palette);
  symbol_->setPixmap(Symbols::image(unreachable_ ? QStringLiteral("network.slash") : QStringLiteral("lock.slash.fill"),
                                    48, secondary, devicePixelRatioF()));
  QPalette messagePalette = message_->palette();
  messagePalette.setColor(QPalette::WindowText, secondary);
  message_->setPalette(messagePalette);
}

void NoAccessView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (Appearance::isAppearanceChangeEvent(event)) applyColors();
}

}  // namespace korvale

#include "moc_NoAccessView.cpp"
