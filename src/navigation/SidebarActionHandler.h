// The sidebar's side of the window's commands: while the sidebar has the keyboard focus, Cut, Copy,
// Paste and Properties act on its rows instead of the active pane's entries, and its own commands
// (Eject, Unpin, Connect, Disconnect) run on it; when the focus leaves, the pane has them back.
// While it holds them it validates them itself, whenever what they read changes (nothing a pane
// does is among it). It also builds the sidebar's context menu, whose entries show and run those
// same commands.
#pragma once

#include <QObject>
#include <QPointer>

#include "platform/widgets/CommandRegistry.h"

class QMenu;

namespace korvale {

class SidebarViewController;

class SidebarActionHandler : public QObject {
  Q_OBJECT
 public:
  // Lives as long as the sidebar (its parent).
  SidebarActionHandler(CommandRegistry& registry, SidebarViewController* sidebar);
  ~SidebarActionHandler() override;

  // The commands answered by the sidebar while it has the focus.
  static QList<CommandId> commands();

  // Makes the sidebar the commands' target now (the focus came in, or its menu opens).
  void takeCommands();
  void releaseCommands();
  bool hasCommands() const { return holding_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QMenu* buildContextMenu();
  // Validates the commands again, while the sidebar holds them, whenever what they read changes.
  void followInputs();
  void validateCommands();

  QPointer<CommandRegistry> registry_;
  QPointer<SidebarViewController> sidebar_;
  bool holding_ = false;
};

}  // namespace korvale
