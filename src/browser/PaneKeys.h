// The pane's own keys, handed on by the list and icon views: Return opens, Delete deletes or goes
// back (as "DeleteKeyBehavior" says), Escape drops a pending Cut. F2 is the Rename command's
// shortcut; Backspace is the window's Back command's, as the desktop's file managers have it, and
// reaches the pane only while there is no step back.
#pragma once

#include <Qt>

namespace korvale {

class DetailViewController;

class PaneKeys {
 public:
  // Runs the pane's command for a key that is not a command's shortcut (Return, Backspace, Delete,
  // Escape); answers whether the pane claimed the key.
  static bool handle(DetailViewController& pane, int key, Qt::KeyboardModifiers modifiers);
};

}  // namespace korvale
