// Gives the settings window's Connection Manager panel the remote subsystem's connection manager
// view, which the settings folder cannot include.
#pragma once

#include "settings/ConnectionManagerViewFactory.h"

namespace korvale {

class ConnectionManagerPanelFactory : public ConnectionManagerViewFactory {
 public:
  QWidget* makeConnectionManagerView(QWidget* parent) override;
};

}  // namespace korvale
