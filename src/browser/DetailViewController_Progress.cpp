// The pane's progress sheet (one per running copy, move, Trash or archive run) and its error alerts.
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "browser/DetailViewController.h"
#include "browser/FileCommands.h"
#include "platform/Alert.h"
#include "platform/Dispatch.h"

namespace korvale {

namespace {

// Escape presses Cancel, as in an alert, instead of closing the sheet under a running operation.
class ProgressSheet : public QDialog {
 public:
  using QDialog::QDialog;
  QPushButton* cancelButton = nullptr;
  void reject() override {
    if (cancelButton) cancelButton->click();
  }
};

}  // namespace

// ---- Progress sheet and errors

void DetailViewController::showProgressSheet(const QString& title, const QString& message) {
  if (progressSheet_) dismissProgressSheet();
  auto* sheet = new ProgressSheet(window());
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setWindowTitle(title);
  auto* column = new QVBoxLayout(sheet);
  auto* titleLabel = new QLabel(title, sheet);
  QFont bold = titleLabel->font();
  bold.setBold(true);
  titleLabel->setFont(bold);
  titleLabel->setObjectName(QStringLiteral("messageText"));
  auto* messageLabel = new QLabel(message, sheet);
  messageLabel->setObjectName(QStringLiteral("informativeText"));
  messageLabel->setWordWrap(true);
  column->addWidget(titleLabel);
  column->addWidget(messageLabel);

  auto* accessory = new QWidget(sheet);
  accessory->setFixedSize(300, 60);
  auto* stack = new QVBoxLayout(accessory);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(8);
  stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* label = new QLabel(QStringLiteral("Preparing..."), accessory);
  QFont small = label->font();
  small.setPointSize(11);
  label->setFont(small);
  label->setForegroundRole(QPalette::PlaceholderText);
  auto* bar = new QProgressBar(accessory);
  bar->setFixedWidth(290);
  bar->setRange(0, 1);
  bar->setValue(0);
  bar->setTextVisible(false);
  stack->addWidget(label);
  stack->addWidget(bar);
  column->addWidget(accessory);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
  sheet->cancelButton = cancel;
  buttons->addWidget(cancel);
  column->addLayout(buttons);
  // Only the run this pane started stops: another pane's run goes on.
  connect(cancel, &QPushButton::clicked, commands_, &FileCommands::cancelRun);

  progressSheet_ = sheet;
  progressLabel_ = label;
  progressBar_ = bar;
  if (window()->isVisible()) sheet->open();
}

void DetailViewController::setProgressBar(double fraction) {
  if (!progressBar_) return;
  progressBar_->setRange(0, 100);
  progressBar_->setValue(qRound(std::clamp(fraction, 0.0, 1.0) * 100.0));
}

void DetailViewController::dismissProgressSheet() {
  if (progressSheet_) {
    progressSheet_->hide();
    progressSheet_->deleteLater();
  }
  progressSheet_ = nullptr;
  progressBar_ = nullptr;
}

void DetailViewController::showError(const QString& message) {
  if (!isMainThread()) {
    QPointer<DetailViewController> weak(this);
    runOnMain([weak, message] {
      if (weak) weak->showError(message);
    });
    return;
  }
  Alert alert(QStringLiteral("Error"), message, {QStringLiteral("OK")}, Alert::Style::Warning);
  alert.runModal(window());
}

void DetailViewController::setProgressLabelText(const QString& text) {
  if (progressLabel_) progressLabel_->setText(text);
}

void DetailViewController::setProgressBarIndeterminate() {
  if (progressBar_) progressBar_->setRange(0, 0);
}

}  // namespace korvale
