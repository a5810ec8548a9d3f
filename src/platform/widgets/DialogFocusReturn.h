// When a dialog that holds the keyboard closes, the window it belongs to gets the keyboard back.
//
// A window manager does this itself. Without one (a bare X server, a kiosk session) nobody does:
// the X focus falls back to the root window, Qt sees no active window, and the main window's
// shortcuts (Ctrl+Z right after a deletion was confirmed, Ctrl+V after a copy's progress sheet)
// do nothing until the user clicks into it. Asking once more where a window manager runs is
// harmless: the window it would activate is the same.
//
// With a window manager Qt can lose track instead: a sheet shown and closed at once (the progress
// sheet of a quick run, right after its confirmation) is activated from a focus event that arrives
// after it has gone, and destroying it leaves Qt with no active window while the X server has long
// given the keyboard to the main window. Asking the window manager changes nothing then (that window
// is already its active one), so no focus event ever comes to correct Qt. Where the X server says
// the keyboard is in one of our windows, Qt is told so through the focus event it missed.
#pragma once

class QApplication;

namespace korvale::DialogFocusReturn {

// Watches every window of the application from now on; a second call does nothing.
void install(QApplication* application);

}  // namespace korvale::DialogFocusReturn
