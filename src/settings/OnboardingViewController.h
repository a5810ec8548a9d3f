// The content of the first-run window, in two steps. First it checks that Korvale can read the
// user's Desktop, Documents and Downloads folders (there is no permission to ask for: their own
// access rights decide), naming those it cannot, and checks again on "Check Again"; then
// it reminds the user that many commands live in right-click menus and offers the desktop's mouse
// and touchpad settings. The last button closes the window and then reports completed().
#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;

namespace korvale {

class PanelLabel;

enum class OnboardingStep { fileAccess, rightClickInfo };

class OnboardingViewController : public QWidget {
  Q_OBJECT
 public:
  explicit OnboardingViewController(QWidget* parent = nullptr);
  ~OnboardingViewController() override;

  static constexpr int kWidth = 500;
  static constexpr int kHeight = 400;

  OnboardingStep currentStep() const { return currentStep_; }
  // The folders the last check could not read, by name, in the order Desktop, Documents, Downloads.
  QStringList deniedFolders() const { return deniedFolders_; }
  QLabel* titleLabel() const;
  QLabel* subtitleLabel() const;
  QLabel* statusLabel() const;
  QPushButton* actionButton() const { return actionButton_; }
  QPushButton* nextButton() const { return nextButton_; }
  // Whether the user went through the last step (the window is then closing on purpose).
  bool isFinished() const { return finished_; }

  // The folders checked: Desktop, Documents and Downloads of the user (by name and path).
  static QList<std::pair<QString, QString>> accessFolders();

 public Q_SLOTS:
  void handleActionButton();
  void handleNextButton();
  // Lists each folder; those that cannot be listed are denied.
  void triggerFolderAccess();
  void openMouseSettings();

 Q_SIGNALS:
  // The user went through the last step; the window has closed.
  void completed();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void setupUI();
  void updateUI();

  OnboardingStep currentStep_ = OnboardingStep::fileAccess;
  QStringList deniedFolders_;
  QLabel* iconView_ = nullptr;
  PanelLabel* titleLabel_ = nullptr;
  PanelLabel* subtitleLabel_ = nullptr;
  QPushButton* actionButton_ = nullptr;
  QPushButton* nextButton_ = nullptr;
  PanelLabel* statusLabel_ = nullptr;
  QLabel* statusIcon_ = nullptr;
  bool finished_ = false;
};

}  // namespace korvale
