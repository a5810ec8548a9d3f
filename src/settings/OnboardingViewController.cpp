#include "settings/OnboardingViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace korvale {
namespace {

QWidget* makeStep(const QString& title, const QString& body, QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(32, 32, 32, 16);
  layout->setSpacing(16);
  auto* heading = new QLabel(title, page);
  QFont font = heading->font();
  font.setPointSizeF(font.pointSizeF() * 1.6);
  font.setBold(true);
  heading->setFont(font);
  heading->setAlignment(Qt::AlignHCenter);
  auto* text = new QLabel(body, page);
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  layout->addWidget(heading);
  layout->addWidget(text, 1);
  return page;
}

}  // namespace

OnboardingViewController::OnboardingViewController(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("OnboardingViewController"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 20);
  steps_ = new QStackedWidget(this);
  steps_->addWidget(makeStep(QStringLiteral("Welcome to Korvale"),
                             QStringLiteral("A dual-pane file manager: tabs in every window, a sidebar of places, "
                                            "one or two panes side by side and a Quick Look pane."),
                             steps_));
  steps_->addWidget(makeStep(QStringLiteral("You're All Set"),
                             QStringLiteral("Open a second pane from the toolbar to copy and move between two "
                                            "folders. Settings (Ctrl+,) holds the window theme and whether "
                                            "hidden files are shown."),
                             steps_));
  layout->addWidget(steps_, 1);

  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(20, 0, 20, 0);
  backButton_ = new QPushButton(QStringLiteral("Back"), this);
  nextButton_ = new QPushButton(this);
  nextButton_->setDefault(true);
  buttons->addWidget(backButton_);
  buttons->addStretch(1);
  buttons->addWidget(nextButton_);
  layout->addLayout(buttons);

  connect(nextButton_, &QPushButton::clicked, this, &OnboardingViewController::goNext);
  connect(backButton_, &QPushButton::clicked, this, &OnboardingViewController::goBack);
  setFixedSize(560, 380);
  updateButtons();
}

OnboardingViewController::~OnboardingViewController() = default;

int OnboardingViewController::stepCount() const {
  return steps_->count();
}
int OnboardingViewController::currentStep() const {
  return steps_->currentIndex();
}

void OnboardingViewController::goNext() {
  if (currentStep() + 1 < stepCount()) {
    steps_->setCurrentIndex(currentStep() + 1);
    updateButtons();
    return;
  }
  // The window goes first, so the owner can open the main window in its place. A window closed with
  // WA_DeleteOnClose is deleted later, from the event loop, so this controller is still alive here.
  finished_ = true;
  window()->close();
  Q_EMIT completed();
}

void OnboardingViewController::goBack() {
  if (currentStep() > 0) steps_->setCurrentIndex(currentStep() - 1);
  updateButtons();
}

void OnboardingViewController::updateButtons() {
  const bool last = currentStep() == stepCount() - 1;
  nextButton_->setText(last ? QStringLiteral("Get Started") : QStringLiteral("Continue"));
  backButton_->setVisible(currentStep() > 0);
}

}  // namespace korvale

#include "moc_OnboardingViewController.cpp"
