// When a dialog that holds the keyboard closes, the window it belongs to gets the keyboard back.
//
// A window manager does this itself. Without one (a bare X server, a kiosk session) nobody does:
// the X focus falls back to the root window, Qt sees no active window, and the main window's
// shortcuts (Ctrl+Z right after a deletion was confirmed, Ctrl+V after a copy's progress sheet)
// do nothing until the user clicks into it. Asking once more where a window manager runs is
// harmless: the window it would activate is the same.
#pragma once

class QApplication;

namespace korvale::DialogFocusReturn {

// Watches every window of the application from now on; a second call does nothing.
void install(QApplication* application);

}  // namespace korvale::DialogFocusReturn
