// How the settings window gets the connection manager's view without knowing the remote subsystem:
// the application (the composition root) hands the window an implementation.
#pragma once

class QWidget;

namespace korvale {

class ConnectionManagerViewFactory {
 public:
  virtual ~ConnectionManagerViewFactory() = default;
  // A new connection manager view in its first state (its own list, nothing selected, no editor
  // open), owned by `parent`. Every change it makes goes to the saved connections of record, so
  // the sidebars and the standalone window follow.
  virtual QWidget* makeConnectionManagerView(QWidget* parent) = 0;
};

}  // namespace korvale
