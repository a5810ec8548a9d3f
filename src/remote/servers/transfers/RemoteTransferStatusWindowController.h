// The "Transfer Status" window of the server transfer queue: one shared window, made on first use,
// centred when it first appears and kept (hidden, not destroyed) when the user closes it. It shows
// and clears; it never starts, cancels or retries a transfer.
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QListWidget;

namespace korvale {

class RemoteTransferStatusView;

class RemoteTransferStatusWindowController : public QWidget {
  Q_OBJECT
 public:
  static RemoteTransferStatusWindowController& shared();
  ~RemoteTransferStatusWindowController() override;

  // Shows the window (centred the first time); the caller makes it key and orders it front.
  void showWindow();

  RemoteTransferStatusView* statusView() const { return view_; }
  QListWidget* transferList() const;
  QLabel* placeholderLabel() const;

 private:
  RemoteTransferStatusWindowController();

  RemoteTransferStatusView* view_ = nullptr;
  bool placed_ = false;
};

}  // namespace korvale
