#include "settings/WhatsNewViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/Symbols.h"
#include "platform/widgets/WindowPlacement.h"
#include "settings/PanelLabel.h"
#include "ui/SeparatorLine.h"
#include "ui/WidgetText.h"

namespace korvale {

WhatsNewViewController::WhatsNewViewController(const WhatsNewVersion& version, QWidget* parent)
    : QWidget(parent), version_(version) {
  setObjectName(QStringLiteral("WhatsNewViewController"));
  setFixedWidth(kWidth);
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  stack->setSpacing(16);

  auto* headline = new PanelLabel(version_.headline, PanelLabel::Tone::label, this);
  WidgetText::setPixelSize(headline, 18, QFont::Bold);
  stack->addWidget(headline);
  // The rows and the footer scroll between the headline and "Continue" when the screen is too low
  // for all of them; on a screen with the room they show whole, and nothing scrolls.
  list_ = new QWidget();
  auto* rows = new QVBoxLayout(list_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(16);
  for (const WhatsNewItem& item : version_.items) rows->addWidget(makeRow(item));
  if (version_.footerWarning) {
    rows->addWidget(new SeparatorLine(Qt::Horizontal, list_));
    auto* footer = PanelLabel::wrapping(*version_.footerWarning, PanelLabel::Tone::secondary, list_);
    QFont font = footer->font();
    font.setPixelSize(12);
    footer->setFont(font);
    rows->addWidget(footer);
  }
  rows->addStretch(1);
  listArea_ = new QScrollArea(this);
  listArea_->setFrameShape(QFrame::NoFrame);
  listArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  listArea_->setWidgetResizable(true);
  listArea_->viewport()->setAutoFillBackground(false);
  list_->setAutoFillBackground(false);
  // A least height of its own: the area would otherwise take the least heights of the wrapping
  // texts, worked out for a width far below theirs, and scroll rows that fit.
  list_->setMinimumHeight(1);
  listArea_->setWidget(list_);
  stack->addWidget(listArea_);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  continueButton_ = new QPushButton(QStringLiteral("Continue"), this);
  continueButton_->setDefault(true);
  continueButton_->setAutoDefault(true);
  connect(continueButton_, &QPushButton::clicked, this, &WhatsNewViewController::closeWindow);
  buttons->addWidget(continueButton_);
  stack->addLayout(buttons);
  continueButton_->setFocus();
  fitToHeight(QWIDGETSIZE_MAX);
  // Return presses "Continue" wherever the focus is (the window is no dialog with a default button).
  for (int key : {Qt::Key_Return, Qt::Key_Enter})
    connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, continueButton_, &QPushButton::click);
}

void WhatsNewViewController::fitToHeight(int most) {
  const int listWidth = kWidth - 2 * kMargin;
  const int whole = list_->heightForWidth(listWidth);
  listArea_->setFixedHeight(whole);
  layout()->invalidate();
  const int over = layout()->totalSizeHint().height() - most;
  if (over > 0) listArea_->setFixedHeight(std::max(kLeastListHeight, whole - over));
  layout()->invalidate();
}

void WhatsNewViewController::fitWindowToScreen() {
  QWidget* w = window();
  if (w == this) return;
  fitToHeight(WindowPlacement::mostContentHeight(w));
  w->adjustSize();
  WindowPlacement::centreOnScreen(w);
  if (!refitWhenFramed_) return;
  // Fitted again once the window manager has framed the window, its title bar's height known then.
  refitWhenFramed_ = false;
  WindowPlacement::whenFramed(w, [self = QPointer<WhatsNewViewController>(this)] {
    if (self) self->fitWindowToScreen();
  });
}

QWidget* WhatsNewViewController::makeRow(const WhatsNewItem& item) {
  auto* row = new QWidget(list_);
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
