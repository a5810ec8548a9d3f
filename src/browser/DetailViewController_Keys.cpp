// The pane's own keys, handed on by the list and icon views: Return opens, Delete deletes or goes
// back (as "DeleteKeyBehavior" says), Escape drops a pending Cut. F2 is the Rename command's
// shortcut; Backspace is the window's Back command's, as the desktop's file managers have it, and
// reaches the pane only while there is no step back.
#include "browser/DetailViewController.h"
#include "platform/Settings.h"

namespace korvale {

bool DetailViewController::handleCommandKey(int key, Qt::KeyboardModifiers modifiers) {
  // While a name is being edited no key acts on the entries.
  if (view_->isEditingName()) return false;
  // The keypad flag says where a key sits, not what it means; Ctrl stands for the other platform's
  // Command key.
  const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Only a plain Return opens: a modified Return was meant as another command (the old Rename
      // key arrives here as Ctrl+Enter under X11) and must never open what should be renamed.
      if (held == Qt::NoModifier) {
        if (const FileItemPtr item = selectedItem()) openItem(item);
      }
      return true;
    case Qt::Key_Backspace:
      // Ctrl+Backspace is the other platform's Command-Delete, which always deletes.
      if (held & Qt::ControlModifier) {
        moveToTrash();
      } else if (held == Qt::NoModifier && history_.historyIndex() > 0) {
        goBack();
      }
      return true;
    case Qt::Key_Delete:
      if (held & Qt::ShiftModifier) {
        deletePermanently();
      } else if (Settings::value(Settings::deleteKeyBehavior) == 1 && !(held & Qt::ControlModifier)) {
        if (history_.historyIndex() > 0) goBack();
      } else {
        moveToTrash();
      }
      return true;
    case Qt::Key_Escape:
      clearPendingCut();
      return true;
    default:
      return false;
  }
}

}  // namespace korvale
