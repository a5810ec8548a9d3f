#include "ui/JobProgressSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/BidiText.h"

namespace korvale {

JobProgressSheet::JobProgressSheet(JobPtr job, const QString& title, const QString& informativeText, QWidget* parent)
    : QDialog(parent), job_(std::move(job)) {
  setWindowModality(Qt::WindowModal);
  setWindowTitle(title);
  auto* column = new QVBoxLayout(this);
  // Titles and messages name the items a job works on: never read as markup, nor as controls that
  // reorder them.
  auto* titleLabel = new QLabel(BidiText::shownSentence(title), this);
  titleLabel->setTextFormat(Qt::PlainText);
  QFont bold = titleLabel->font();
  bold.setBold(true);
  titleLabel->setFont(bold);
  titleLabel->setObjectName(QStringLiteral("messageText"));
  auto* informative = new QLabel(BidiText::shownSentence(informativeText), this);
  informative->setTextFormat(Qt::PlainText);
  informative->setObjectName(QStringLiteral("informativeText"));
  informative->setWordWrap(true);
  column->addWidget(titleLabel);
  column->addWidget(informative);

  auto* accessory = new QWidget(this);
  accessory->setFixedSize(300, 60);
  auto* stack = new QVBoxLayout(accessory);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(8);
  stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  messageLabel_ = new QLabel(
      job_->message().isEmpty() ? QStringLiteral("Preparing...") : BidiText::shownSentence(job_->message()), accessory);
  messageLabel_->setTextFormat(Qt::PlainText);
  QFont small = messageLabel_->font();
  small.setPointSize(11);
  messageLabel_->setFont(small);
  messageLabel_->setForegroundRole(QPalette::PlaceholderText);
  progressBar_ = new QProgressBar(accessory);
  progressBar_->setFixedWidth(290);
  progressBar_->setTextVisible(false);
  // Without a name a screen reader announces a bare percentage: it is the bar of this work.
  progressBar_->setAccessibleName(title);
  // Nothing reported yet is an empty bar, not a busy one: the work may be about to report.
  progressBar_->setRange(0, 1);
  progressBar_->setValue(0);
  if (job_->fraction() >= 0) showFraction(job_->fraction());
  stack->addWidget(messageLabel_);
  stack->addWidget(progressBar_);
  column->addWidget(accessory);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancelButton_->setEnabled(job_->isCancellable());
  buttons->addWidget(cancelButton_);
  column->addLayout(buttons);

  connect(cancelButton_, &QPushButton::clicked, this, &JobProgressSheet::cancelJob);
  connect(job_.get(), &Job::messageChanged, messageLabel_,
          [label = messageLabel_](const QString& message) { label->setText(BidiText::shownSentence(message)); });
  connect(job_.get(), &Job::fractionChanged, this, &JobProgressSheet::showFraction);
  connect(job_.get(), &Job::finished, this, &JobProgressSheet::jobFinished);
  // Whoever cancels (this sheet's button, or the owner of the work), the sheet says so.
  connect(job_.get(), &Job::cancelRequested, this, &JobProgressSheet::showStopping);
}

JobProgressSheet::~JobProgressSheet() = default;

JobProgressSheet* JobProgressSheet::watch(JobPtr job, const QString& title, const QString& informativeText,
                                          QWidget* window) {
  const bool ended = job->isFinished();
  auto* sheet = new JobProgressSheet(std::move(job), title, informativeText, window);
  if (ended) {
    sheet->deleteLater();
    return sheet;
  }
  if (window && window->isVisible()) sheet->open();
  return sheet;
}

void JobProgressSheet::showFraction(double fraction) {
  if (fraction < 0) {
    progressBar_->setRange(0, 0);
    return;
  }
  progressBar_->setRange(0, 100);
  progressBar_->setValue(qRound(std::clamp(fraction, 0.0, 1.0) * 100.0));
}

void JobProgressSheet::reject() {
  if (cancelButton_->isEnabled()) cancelButton_->click();
}

void JobProgressSheet::cancelJob() {
  job_->cancel();
}

void JobProgressSheet::showStopping() {
  cancelButton_->setEnabled(false);
  // The work stops at its next safe point and may report once more on its way there.
  messageLabel_->setText(QStringLiteral("Stopping... please wait."));
  progressBar_->setRange(0, 0);
}

void JobProgressSheet::jobFinished() {
  hide();
  deleteLater();
}

}  // namespace korvale

#include "moc_JobProgressSheet.cpp"
