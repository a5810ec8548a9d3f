#include "settings/WhatsNewViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "platform/Symbols.h"
#include "settings/PanelLabel.h"
#include "ui/SeparatorLine.h"
#include "ui/WidgetText.h"

namespace korvale {

WhatsNewViewController::WhatsNewViewController(const WhatsNewVersion& version, QWidget* parent)
    : QWidget(parent), version_(version) {
  setObjectName(QStringLiteral("WhatsNewViewController"));
  setFixedWidth(kWidth);
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(28, 28, 28, 28);
  stack->setSpacing(16);

  auto* headline = new PanelLabel(version_.headline, PanelLabel::Tone::label, this);
  WidgetText::setPixelSize(headline, 18, QFont::Bold);
  stack->addWidget(headline);
  for (const WhatsNewItem& item : version_.items) stack->addWidget(makeRow(item));
  if (version_.footerWarning) {
    stack->addWidget(new SeparatorLine(Qt::Horizontal, this));
    auto* footer = PanelLabel::wrapping(*version_.footerWarning, PanelLabel::Tone::secondary, this);
    QFont font = footer->font();
    font.setPixelSize(12);
    footer->setFont(font);
    stack->addWidget(footer);
  }
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  continueButton_ = new QPushButton(QStringLiteral("Continue"), this);
  continueButton_->setDefault(true);
  continueButton_->setAutoDefault(true);
  connect(continueButton_, &QPushButton::clicked, this, &WhatsNewViewController::closeWindow);
  buttons->addWidget(continueButton_);
  stack->addLayout(buttons);
  continueButton_->setFocus();
  // Return presses "Continue" wherever the focus is (the window is no dialog with a default button).
  for (int key : {Qt::Key_Return, Qt::Key_Enter})
    connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, continueButton_, &QPushButton::click);
}

QWidget* WhatsNewViewController::makeRow(const WhatsNewItem& item) {
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  auto* icon = new QLabel(row);
  icon->setFixedSize(36, 36);
  icon->setAlignment(Qt::AlignCenter);
  // An unknown symbol leaves the icon area empty; the row still shows.
  WidgetText::setSymbol(icon, item.icon, 22, item.iconColor);
  layout->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* title = new PanelLabel(item.title, PanelLabel::Tone::label, row);
  WidgetText::setPixelSize(title, 13, QFont::DemiBold);
  auto* body = PanelLabel::wrapping(item.body, PanelLabel::Tone::secondary, row);
  WidgetText::setPixelSize(body, 12);
  texts->addWidget(title);
  texts->addWidget(body);
  layout->addLayout(texts, 1);
  return row;
}

void WhatsNewViewController::closeWindow() {
  window()->close();
}

}  // namespace korvale

#include "moc_WhatsNewViewController.cpp"
