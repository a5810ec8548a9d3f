// What a pane shows in place of its list when the folder cannot be read: a crossed-out lock,
// "Access Denied", why, and a button that opens the folder's properties, where its owner can
// change who may read it.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace korvale {

class NoAccessView : public QWidget {
  Q_OBJECT
 public:
  explicit NoAccessView(QWidget* parent = nullptr);

  QLabel* symbolLabel() const { return symbol_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* messageLabel() const { return message_; }
  QPushButton* button() const { return button_; }

 Q_SIGNALS:
  // The button was pressed.
  void openSettingsRequested();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyColors();

  QLabel* symbol_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* button_ = nullptr;
};

}  // namespace korvale
