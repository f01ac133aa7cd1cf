// The keyboard map for the toolkit's start-up. Creating the application
// shell makes the toolkit parse its virtual key bindings (osfBackSpace,
// osfCancel and the rest), and for each binding it asks the server again
// for that one keycode's row of the keyboard map, which the intrinsics
// have just fetched whole: one request and one wait on its reply per
// binding. While MAIN_ServeKeyboardMap is in force every row comes from one
// copy of the whole map, fetched once, so the bindings come out the same
// for one request.
#ifndef OSTREL_SHELL_KEYMAP_H
#define OSTREL_SHELL_KEYMAP_H

#include <X11/Xlib.h>

// Serve the keyboard map of `display` from one fetched copy until called
// again (with nullptr to stop); the copy is dropped then.
void MAIN_ServeKeyboardMap(Display *display);

#endif
