// The content of the first-run window: two steps, a welcome and a short tour of the layout. The
// last step's button closes the window and then reports completed().
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace korvale {

class OnboardingViewController : public QWidget {
  Q_OBJECT
 public:
  explicit OnboardingViewController(QWidget* parent = nullptr);
  ~OnboardingViewController() override;

  int stepCount() const;
  int currentStep() const;
  // The button that moves on: "Continue" on the first step, "Get Started" on the last.
  QPushButton* nextButton() const { return nextButton_; }
  QPushButton* backButton() const { return backButton_; }
  // Whether the user went through the last step (the window is then closing on purpose).
  bool isFinished() const { return finished_; }

 Q_SIGNALS:
  // The user went through the last step; the window has closed.
  void completed();

 private:
  bool finished_ = false;
  void goNext();
  void goBack();
  void updateButtons();

  QStackedWidget* steps_ = nullptr;
  QPushButton* backButton_ = nullptr;
  QPushButton* nextButton_ = nullptr;
};

}  // namespace korvale
