#include "ui/JobProgressSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/BidiText.h"
#include "ui/Appearance.h"
#include "ui/Colors.h"

namespace korvale {

namespace {

// The accessory under the texts: what the work does now, and the bar below it.
constexpr int kAccessoryWidth = 300;
constexpr int kAccessoryHeight = 60;
constexpr int kAccessorySpacing = 8;

}  // namespace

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

  accessory_ = new QWidget(this);
  accessory_->setFixedSize(kAccessoryWidth, kAccessoryHeight);
  auto* stack = new QVBoxLayout(accessory_);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(kAccessorySpacing);
  stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  messageLabel_ = new QLabel(accessory_);
  messageLabel_->setTextFormat(Qt::PlainText);
  QFont small = messageLabel_->font();
  small.setPointSize(11);
  messageLabel_->setFont(small);
  messageLabel_->setWordWrap(true);
  showDimmedMessage();
  progressBar_ = new QProgressBar(accessory_);
  progressBar_->setFixedWidth(290);
  progressBar_->setTextVisible(false);
  // Without a name a screen reader announces a bare percentage: it is the bar of this work.
  progressBar_->setAccessibleName(title);
  // Nothing reported yet is an empty bar, not a busy one: the work may be about to report.
  progressBar_->setRange(0, 1);
  progressBar_->setValue(0);
  if (job_->fraction() >= 0) showFraction(job_->fraction());
  showMessage(job_->message().isEmpty() ? QStringLiteral("Preparing...") : job_->message());
  stack->addWidget(messageLabel_);
  stack->addWidget(progressBar_);
  column->addWidget(accessory_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancelButton_->setEnabled(job_->isCancellable());
  buttons->addWidget(cancelButton_);
  column->addLayout(buttons);

  connect(cancelButton_, &QPushButton::clicked, this, &JobProgressSheet::cancelJob);
  connect(job_.get(), &Job::messageChanged, this, &JobProgressSheet::showMessage);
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

void JobProgressSheet::showMessage(const QString& message) {
  // A message wider than the accessory (a name, then the bytes copied of it) goes on in a second
  // line, and the sheet grows to hold it: the count and the bytes stay in view, never cut off.
  messageLabel_->setText(BidiText::shownSentence(message));
  const int lines = messageLabel_->heightForWidth(kAccessoryWidth);
  accessory_->setFixedHeight(std::max(kAccessoryHeight, lines + kAccessorySpacing + progressBar_->sizeHint().height()));
}

void JobProgressSheet::showDimmedMessage() {
  // The secondary label colour, which reads at 4.5:1 on the sheet; the theme's placeholder colour
  // (the text's at half strength) read at under 4:1 on light and dark windows alike.
  QPalette dimmed = messageLabel_->palette();
  dimmed.setColor(QPalette::WindowText, secondaryLabelColor(palette()));
  messageLabel_->setPalette(dimmed);
}

void JobProgressSheet::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (Appearance::isAppearanceChangeEvent(event)) showDimmedMessage();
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
  showMessage(QStringLiteral("Stopping... please wait."));
  progressBar_->setRange(0, 0);
}

void JobProgressSheet::jobFinished() {
  hide();
  deleteLater();
}

}  // namespace korvale

#include "moc_JobProgressSheet.cpp"
