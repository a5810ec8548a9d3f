#include "transfers/TransferViewController.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "files/seams/NotificationNames.h"
#include "transfers/TransferManager.h"
#include "transfers/TransferRowView.h"
#include "ui/Colors.h"
#include "ui/SeparatorLine.h"

namespace korvale {

TransferViewController::TransferViewController(QWidget* parent) : QWidget(parent) {
  setAccessibleName(QStringLiteral("Transfer Manager"));
  resize(440, 520);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QWidget(this);
  header->setFixedHeight(52);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(16, 0, 12, 0);
  titleLabel_ = new QLabel(QStringLiteral("Transfer Manager"), header);
  QFont title = titleLabel_->font();
  title.setPointSizeF(11);
  title.setWeight(QFont::DemiBold);
  titleLabel_->setFont(title);
  pauseAllBtn_ = new QPushButton(QStringLiteral("Pause All"), header);
  clearBtn_ = new QPushButton(QStringLiteral("Clear Finished"), header);
  headerRow->addWidget(titleLabel_);
  headerRow->addStretch(1);
  headerRow->addWidget(pauseAllBtn_);
  headerRow->addSpacing(6);
  headerRow->addWidget(clearBtn_);
  column->addWidget(header);
  column->addWidget(new SeparatorLine(Qt::Horizontal, this));

  scrollView_ = new QScrollArea(this);
  scrollView_->setWidgetResizable(true);
  scrollView_->setFrameShape(QFrame::NoFrame);
  scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* document = new QWidget(scrollView_);
  stack_ = new QVBoxLayout(document);
  stack_->setContentsMargins(12, 12, 12, 12);
  stack_->setSpacing(8);
  stack_->setAlignment(Qt::AlignTop);
  scrollView_->setWidget(document);
  column->addWidget(scrollView_, 1);

  connect(pauseAllBtn_, &QPushButton::clicked, this, [this] { toggleAllTransfers(); });
  connect(clearBtn_, &QPushButton::clicked, this, [] { TransferManager::shared().clearFinished(); });
  reload();
  Notifications::observeTransferTasksChanged(this, [this] { reload(); });
  Notifications::observeTransferProgressUpdated(this, [this] { refreshProgress(); });
}

std::vector<TransferRowView*> TransferViewController::rows() const {
  std::vector<TransferRowView*> found;
  for (int i = 0; i < stack_->count(); ++i)
    if (auto* row = dynamic_cast<TransferRowView*>(stack_->itemAt(i)->widget())) found.push_back(row);
  return found;
}

QString TransferViewController::emptyText() const {
  return emptyLabel_ ? emptyLabel_->text() : QString();
}

void TransferViewController::reload() {
  // The keyboard stays on the same button of the same task's new row (or, where that button is
  // gone, on the first the row shows).
  std::optional<QUuid> focusedTask;
  int focusedButton = 0;
  const QWidget* focus = QApplication::focusWidget();
  for (TransferRowView* row : rows()) {
    if (!focus || !row->isAncestorOf(focus)) continue;
    focusedTask = row->taskID();
    focusedButton = focus == row->cancelButton() ? 1 : focus == row->folderButton() ? 2 : 0;
  }
  // A row's own button is often what asked for this (Pause, Resume, Retry, Cancel): the row and the
  // button are still in use until that press has been handled, so the old rows go only then.
  while (QLayoutItem* item = stack_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  emptyLabel_ = nullptr;
  const auto& tasks = TransferManager::shared().tasks();
  if (tasks.empty()) {
    emptyLabel_ = new QLabel(QStringLiteral("No transfers yet."), stack_->parentWidget());
    emptyLabel_->setAlignment(Qt::AlignCenter);
    QPalette dim = emptyLabel_->palette();
    QColor text = dim.color(QPalette::WindowText);
    text.setAlphaF(0.5);
    // Dim, but never below 4.5:1 on the list: half the text is 3.9:1 on the usual windows.
    dim.setColor(QPalette::WindowText, readableOn(text, dim.color(QPalette::Window)));
    emptyLabel_->setPalette(dim);
    stack_->addWidget(emptyLabel_);
  } else {
    // The newest task on top.
    for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) {
      auto* row = new TransferRowView(*it, stack_->parentWidget());
      stack_->addWidget(row);
      if (row->taskID() != focusedTask) continue;
      // Shown now rather than when the layout gets to it: the list lives in a popup, and a popup's
      // widget takes the keyboard only while it is shown (the hidden old button gave it to the
      // header's Pause All, which a second Space would press).
      row->show();
      std::vector<QToolButton*> buttons = {row->pauseButton(), row->cancelButton(), row->folderButton()};
      std::rotate(buttons.begin(), buttons.begin() + focusedButton, buttons.end());
      const auto shown = std::find_if(buttons.begin(), buttons.end(), [](QToolButton* b) { return !b->isHidden(); });
      if (shown != buttons.end()) (*shown)->setFocus();
    }
  }
  updatePauseButton();
}

void TransferViewController::refreshProgress() {
  auto& queue = TransferManager::shared();
  for (TransferRowView* row : rows())
    if (const TransferTask* task = queue.task(row->taskID())) row->update(*task);
  updatePauseButton();
}

void TransferViewController::updatePauseButton() {
  bool running = false;
  bool paused = false;
  bool unfinished = false;
  for (const TransferTask& task : TransferManager::shared().tasks()) {
    running |= task.status == TransferStatus::transferring || task.status == TransferStatus::pending;
    paused |= task.status == TransferStatus::paused;
    unfinished |= task.status != TransferStatus::completed && task.status != TransferStatus::failed;
  }
  pauseAllBtn_->setText(!running && paused ? QStringLiteral("Resume All") : QStringLiteral("Pause All"));
  pauseAllBtn_->setEnabled(unfinished);
}

void TransferViewController::toggleAllTransfers() {
  auto& queue = TransferManager::shared();
  bool running = false;
  for (const TransferTask& task : queue.tasks())
    running |= task.status == TransferStatus::transferring || task.status == TransferStatus::pending;
  if (running)
    queue.pauseAll();
  else
    queue.resumeAll();
}

}  // namespace korvale
