// The settings window's Connection Manager panel: it only hosts the connection manager's view,
// filling the whole panel; everything the view does is the remote subsystem's.
#pragma once

#include <QWidget>

namespace korvale {

class ConnectionManagerViewFactory;

class ConnectionManagerDetailVC : public QWidget {
  Q_OBJECT
 public:
  // Without a factory the panel says that saved connections cannot be managed here.
  explicit ConnectionManagerDetailVC(ConnectionManagerViewFactory* factory, QWidget* parent = nullptr);

  // The hosted view (or the note shown in its place).
  QWidget* hostedView() const { return hosted_; }

 private:
  QWidget* hosted_ = nullptr;
};

}  // namespace korvale
