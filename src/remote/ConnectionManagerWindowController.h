// The "Connection Manager" window: one per process, made on first use and kept until the end;
// closing it only hides it, so the next showing brings back the same list, selection and editor.
#pragma once

#include <QWidget>

namespace korvale {

class ConnectionManagerView;

class ConnectionManagerWindowController : public QWidget {
  Q_OBJECT
 public:
  static constexpr QSize kContentSize{760, 520};
  static constexpr QSize kMinimumSize{640, 420};
  static inline const QString title = QStringLiteral("Connection Manager");

  static ConnectionManagerWindowController& shared();
  // Tests: forget the window so that the next shared() makes a new one.
  static void resetSharedForTesting();

  ConnectionManagerView* view() const { return view_; }
  // Shows the window, brings it to the front and gives it the keyboard.
  void showWindow();

 private:
  ConnectionManagerWindowController();
  ConnectionManagerView* view_;
};

}  // namespace korvale
