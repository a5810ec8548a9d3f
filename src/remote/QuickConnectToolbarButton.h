// The navigation bar's Quick Connect button ("bolt.horizontal"): toggles the Quick Connect popover.
#pragma once

#include <functional>

#include "remote/RemoteConnection.h"
#include "ui/ToolbarPopoverButton.h"

namespace korvale {

class QuickConnectToolbarButton : public ToolbarPopoverButton {
  Q_OBJECT
 public:
  explicit QuickConnectToolbarButton(QWidget* parent = nullptr);

  // Called when the user connects from the popover, with the connection and the password.
  std::function<void(const RemoteConnection&, const QString&)> onConnect;

 protected:
  void buildPopover(QWidget* popover) override;
};

}  // namespace korvale
