// The Go commands of the window (Back, Forward, Enclosing Folder, Go to Location…) and the
// switching of tabs: the desktop's keys for them (Alt+Left, Backspace, Alt+Right, Alt+Up, Ctrl+L,
// Ctrl+Tab, Ctrl+PgDn, ...) and the Go menu hold the same actions. Back, Forward and Up act on the
// pane the window's commands act on, through its tab as the header's buttons do (the search ends
// first); the tab commands act on the key main window. They are validated again whenever the pane
// commands are, so that a key never runs a step that is not there: Backspace with nothing to go back
// to stays with the view that has the focus.
#pragma once

#include <QObject>
#include <QPointer>

#include "platform/widgets/CommandRegistry.h"

namespace korvale {

class DetailViewController;
class MainWindowViewController;
class PaneActionHandler;
class RootViewController;

class NavigationActionHandler : public QObject {
  Q_OBJECT
 public:
  NavigationActionHandler(CommandRegistry& registry, PaneActionHandler& paneActions, QObject* parent = nullptr);

  // The commands this handler answers, in the order of the Go menu.
  static QList<CommandId> commands();
  void validateAll();

 private:
  // The tab that holds the pane the commands act on, or null.
  RootViewController* activeTab() const;
  static MainWindowViewController* keyWindowContent();
  // One tab further in the key window, wrapping around at either end.
  void stepTab(int step);

  CommandRegistry& registry_;
  QPointer<PaneActionHandler> paneActions_;
};

}  // namespace korvale
