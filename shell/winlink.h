// Hands the browser windows what they use of the shell (display values,
// pictures, the window manager's frame, paths, exit) and the shell what it
// uses of the windows (the window list, shells and status line).
#ifndef OSTREL_SHELL_WINLINK_H
#define OSTREL_SHELL_WINLINK_H

// Call once the display, the application shell, the application resources
// and the default fonts are set up, before the first window is made.
void SHELL_LinkWindows(void);

#endif
