#include "transfers/TransferStatusBarView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVariantAnimation>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/NotificationNames.h"
#include "platform/NotificationCenter.h"

namespace korvale {

TransferStatusBarView::TransferStatusBarView(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 0, 12, 0);
  row->setSizeConstraint(QLayout::SetNoConstraint);  // the height is ours to animate down to 0
  statusLabel_ = new QLabel(this);
  detailsButton_ = new QToolButton(this);
  detailsButton_->setText(QStringLiteral("Details"));
  detailsButton_->setAutoRaise(true);
  connect(detailsButton_, &QToolButton::clicked, this, &TransferStatusBarView::toggleDetailsPopover);
  row->addWidget(statusLabel_, 1);
  row->addWidget(detailsButton_);

  // The bar's height is its height constraint: fixed, and animated between 0 and 36.
  animation_ = new QVariantAnimation(this);
  animation_->setDuration(200);
  connect(animation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { setFixedHeight(value.toInt()); });

  auto refreshLater = [this](const Notification&) { refresh(); };
  NotificationCenter::defaultCenter().observe(NotificationNames::transferTasksChanged, this, refreshLater);
  NotificationCenter::defaultCenter().observe(NotificationNames::transferProgressUpdated, this, refreshLater);
  refresh();
}

QSize TransferStatusBarView::sizeHint() const { return {400, targetHeight()}; }

void TransferStatusBarView::setUserEnabled(bool enabled) {
  userEnabled_ = enabled;
  if (popover_) popover_->hide();
  animation_->stop();
  animation_->setStartValue(height());
  animation_->setEndValue(targetHeight());
  animation_->start();
}

QString TransferStatusBarView::statusText() const { return statusLabel_->text(); }

bool TransferStatusBarView::isDetailsPopoverShown() const { return popover_ && popover_->isVisible(); }

void TransferStatusBarView::toggleDetailsPopover() {
  if (isDetailsPopoverShown()) {
    popover_->hide();
    return;
  }
  if (!popover_) {
    popover_ = new QWidget(this, Qt::Popup);
    auto* layout = new QVBoxLayout(popover_);
    auto* label = new QLabel(popover_);
    label->setObjectName(QStringLiteral("transferDetails"));
    layout->addWidget(label);
  }
  popover_->findChild<QLabel*>(QStringLiteral("transferDetails"))->setText(statusText());
  popover_->adjustSize();
  popover_->move(mapToGlobal(QPoint(width() - popover_->width(), -popover_->height())));
  popover_->show();
}

void TransferStatusBarView::refresh() { statusLabel_->setText(QStringLiteral("No transfers")); }

}  // namespace korvale
