#include "browser/PaneKeys.h"

#include "browser/DetailViewController.h"
#include "browser/PaneCommands.h"
#include "platform/Settings.h"

namespace korvale {

bool PaneKeys::handle(DetailViewController& pane, int key, Qt::KeyboardModifiers modifiers) {
  // While a name is being edited no key acts on the entries.
  if (pane.view()->isEditingName()) return false;
  // The keypad flag says where a key sits, not what it means.
  const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Only a plain Return opens: a modified Return was meant as another command (the old Rename
      // key arrives here as Ctrl+Enter under X11) and must never open what should be renamed.
      if (held == Qt::NoModifier) pane.commands()->openFile();
      return true;
    case Qt::Key_Backspace:
      // Ctrl+Backspace deletes whatever the Delete key's setting says, as Ctrl+Delete does: the
      // keyboards without a Delete key (many laptops') need a way to delete.
      if (held & Qt::ControlModifier) {
        pane.commands()->moveToTrash();
      } else if (held == Qt::NoModifier && pane.navigationHistory().canGoBack()) {
        pane.goBack();
      }
      return true;
    case Qt::Key_Delete:
      if (held & Qt::ShiftModifier) {
        pane.commands()->deletePermanently();
      } else if (Settings::value(Settings::deleteKeyBehavior) == 1 && !(held & Qt::ControlModifier)) {
        if (pane.navigationHistory().canGoBack()) pane.goBack();
      } else {
        pane.commands()->moveToTrash();
      }
      return true;
    case Qt::Key_Escape:
      pane.commands()->clearPendingCut();
      return true;
    default:
      return false;
  }
}

}  // namespace korvale
