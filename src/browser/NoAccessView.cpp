#include "browser/NoAccessView.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Symbols.h"
#include "ui/Appearance.h"
#include "ui/Colors.h"

namespace korvale {

NoAccessView::NoAccessView(QWidget* parent) : QWidget(parent) {
  symbol_ = new QLabel(this);
  symbol_->setAccessibleName(QStringLiteral("No Access"));
  symbol_->setAlignment(Qt::AlignCenter);

  title_ = new QLabel(QStringLiteral("Access Denied"), this);
  QFont titleFont = title_->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 16.0 / 13.0);
  titleFont.setBold(true);
  title_->setFont(titleFont);
  title_->setAlignment(Qt::AlignCenter);

  message_ = new QLabel(QStringLiteral("Korvale does not have permission to view the contents of this folder."), this);
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignCenter);

  // The desktop has no privacy panel for folders: who may read one is in its properties.
  button_ = new QPushButton(QStringLiteral("Open Folder Properties"), this);
  connect(button_, &QPushButton::clicked, this, &NoAccessView::openSettingsRequested);

  auto* column = new QVBoxLayout;
  column->setSpacing(12);
  column->addWidget(symbol_, 0, Qt::AlignHCenter);
  column->addWidget(title_, 0, Qt::AlignHCenter);
  column->addWidget(message_);
  column->addWidget(button_, 0, Qt::AlignHCenter);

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
  applyColors();
}

void NoAccessView::applyColors() {
  const QPalette& palette = this->palette();
  const QColor secondary = secondaryLabelColor(palette);
  symbol_->setPixmap(Symbols::image(QStringLiteral("lock.slash.fill"), 48, secondary, devicePixelRatioF()));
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
