// The "Transfer Status" window of the server transfer queue: one shared window, made on first use,
// centred when it first appears and kept (hidden, not destroyed) when the user closes it.
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QListWidget;

namespace korvale {

class RemoteTransferStatusWindowController : public QWidget {
  Q_OBJECT
 public:
  static RemoteTransferStatusWindowController& shared();
  ~RemoteTransferStatusWindowController() override;

  // Shows the window (centred the first time); the caller makes it key and orders it front.
  void showWindow();

  QListWidget* transferList() const { return list_; }
  QLabel* placeholderLabel() const { return placeholder_; }

 private:
  RemoteTransferStatusWindowController();
  void refresh();

  QListWidget* list_ = nullptr;
  QLabel* placeholder_ = nullptr;
  bool placed_ = false;
};

}  // namespace korvale
