// The navigation bar's Quick Connect button ("bolt.horizontal"): toggles the Quick Connect popover.
#pragma once

#include "common/ToolbarPopoverButton.h"
#include "remote/RemoteConnection.h"

namespace korvale {

class QuickConnectToolbarButton : public ToolbarPopoverButton {
  Q_OBJECT
 public:
  explicit QuickConnectToolbarButton(QWidget* parent = nullptr);

 Q_SIGNALS:
  // The user connects from the popover, with the connection and the password typed.
  void connectRequested(const korvale::RemoteConnection& connection, const QString& password);

 protected:
  void buildPopover(QWidget* popover) override;
};

}  // namespace korvale
