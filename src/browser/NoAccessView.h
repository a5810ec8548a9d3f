// What a pane shows in place of its list when the folder cannot be read: a crossed-out lock,
// "Access Denied", why, and a button that opens the folder's properties, where its owner can
// change who may read it. A folder of a server (or of a share mounted from one) that cannot be
// reached is another matter, which no property mends: the page then says that the server cannot
// be reached and why, and offers Retry and Disconnect.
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
  QPushButton* disconnectButton() const { return disconnectButton_; }

  // The page of a folder that cannot be read (as made).
  void showAccessDenied();
  // The page of a server that cannot be reached: its connection's name and the reason.
  void showServerUnreachable(const QString& serverName, const QString& reason);
  bool showsServerUnreachable() const { return unreachable_; }

 Q_SIGNALS:
  // The button was pressed on the Access Denied page.
  void openSettingsRequested();
  // Retry or Disconnect was pressed on the page of a server that cannot be reached.
  void retryRequested();
  void disconnectRequested();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyColors();

  QLabel* symbol_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* button_ = nullptr;
  QPushButton* disconnectButton_ = nullptr;
  bool unreachable_ = false;
};

}  // namespace korvale
