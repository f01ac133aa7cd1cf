// What the conductor and the shell call in the browser window code and the
// display services before those are linked in. The window code and the
// display services install their tables at start-up; until they do, the
// conductor falls back to standard error for messages and black for colours.
#pragma once

#include <cstdint>

class ShownText;

struct Plan;
struct RECT;

struct WindowServices {
    // Shows the text in the window's error message dialog and rings the
    // bell; a NULL window means the current window, and with no window at
    // all the text goes to standard error as "ERROR: %s\n". The caller
    // keeps the text.
    void (*ErrorMessage)(Plan *window, const char *text);
    // Sets the title and the icon name of the window's shell when it has
    // one; 0. The caller keeps the text.
    int (*SetTitle)(Plan *window, const char *text);
};

struct DisplayServices {
    // The pixel of the colour (16-bit components) on the display, the
    // closest one the colormap allows; 0 before the display is set up.
    uint32_t (*PixelForColor)(uint16_t red, uint16_t green, uint16_t blue);
};

// Installs the tables (NULL restores the fallbacks). The tables must live
// until they are replaced.
void CD_SetWindowServices(const WindowServices *services);
void CD_SetDisplayServices(const DisplayServices *services);
const WindowServices *CD_GetWindowServices(void);
const DisplayServices *CD_GetDisplayServices(void);

// The browser window code's side of navigation and progress, installed by
// the window code next to WindowServices. Slots left NULL do nothing, except
// NewWindow: without it a window record without widgets is made.
struct PlanServices {
    // Makes a new browser window and returns its Plan; NULL after
    // reporting message 20055.
    Plan *(*NewWindow)(void);
    // Pushes a progress entry (level -1: the top entry's; the text is
    // copied, NULL takes the top entry's text).
    void (*WaitPush)(Plan *window, int level, const ShownText *text);
    // Removes the top progress entry.
    void (*WaitPop)(Plan *window);
    // The busy level of the top progress entry; 0 with none.
    int (*WaitGetLevel)(Plan *window);
    // Puts the current URL in the URL field and updates the sensitivity of
    // the controls (Back and Forward among them).
    void (*RefreshControls)(Plan *window);
    // The rectangle of the window's document area.
    void (*DocumentArea)(Plan *window, RECT *area);
};

// Installs the table (NULL restores the fallbacks); it must live until it
// is replaced.
void CD_SetPlanServices(const PlanServices *services);
