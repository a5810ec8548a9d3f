#include "transfers/TransferStatusBarView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "files/seams/NotificationNames.h"
#include "transfers/TransferManager.h"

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

  auto refreshLater = [this] { refresh(); };
  Notifications::observeTransferTasksChanged(this, refreshLater);
  Notifications::observeTransferProgressUpdated(this, refreshLater);
  refresh();
}

QSize TransferStatusBarView::sizeHint() const {
  return {400, targetHeight()};
}

void TransferStatusBarView::setUserEnabled(bool enabled) {
  userEnabled_ = enabled;
  if (popover_) popover_->hide();
  animation_->stop();
  animation_->setStartValue(height());
  animation_->setEndValue(targetHeight());
  animation_->start();
}

QString TransferStatusBarView::statusText() const {
  return statusLabel_->text();
}

bool TransferStatusBarView::isDetailsPopoverShown() const {
  return popover_ && popover_->isVisible();
}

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
  popover_->findChild<QLabel*>(QStringLiteral("transferDetails"))->setText(detailsText());
  popover_->adjustSize();
  popover_->move(mapToGlobal(QPoint(width() - popover_->width(), -popover_->height())));
  popover_->show();
}

QString TransferStatusBarView::detailsText() const {
  QStringList lines;
  for (const TransferTask& task : TransferManager::shared().tasks())
    lines << QStringLiteral("%1 — %2").arg(task.fileName, rawValue(task.status));
  return lines.isEmpty() ? QStringLiteral("No transfers") : lines.join(QLatin1Char('\n'));
}

void TransferStatusBarView::refresh() {
  const std::vector<TransferTask>& tasks = TransferManager::shared().tasks();
  int waiting = 0, failed = 0;
  for (const TransferTask& task : tasks) {
    if (task.status == TransferStatus::failed) ++failed;
    if (task.status == TransferStatus::pending || task.status == TransferStatus::transferring ||
        task.status == TransferStatus::paused)
      ++waiting;
  }
  if (tasks.empty()) {
    statusLabel_->setText(QStringLiteral("No transfers"));
  } else {
    QString text = tasks.size() == 1 ? QStringLiteral("1 transfer") : QStringLiteral("%1 transfers").arg(tasks.size());
    QStringList parts;
    if (waiting > 0) parts << QStringLiteral("%1 waiting").arg(waiting);
    if (failed > 0) parts << QStringLiteral("%1 failed").arg(failed);
    if (!parts.isEmpty()) text += QStringLiteral(" (%1)").arg(parts.join(QStringLiteral(", ")));
    statusLabel_->setText(text);
  }
  if (popover_) popover_->findChild<QLabel*>(QStringLiteral("transferDetails"))->setText(detailsText());
}

}  // namespace korvale

#include "moc_TransferStatusBarView.cpp"
