// The Windows menu of a browser window and the arrangement of windows:
// raise, iconify, move and resize, tile and cascade.
#include "ui/windows/winmenu.h"

#include <X11/Xutil.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <cstring>

#include "conductor/prefs.h"
#include "conductor/window.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "ui/windows/commands.h"
#include "ui/windows/planui.h"
#include "ui/windows/widgets.h"
#include "ui/windows/winlist.h"
#include "ui/windows/winshell.h"

namespace {

// TITLE_COPY_MAX leaves out the terminator, so the copy passes one more to snprintf and the title
// buffer must hold at least 255 bytes. CELL_MIN is the smallest cell side in pixels that tiling
// aims for, and POSITIONS sizes the arrays of tiling places.
enum {
    TITLE_COPY_MAX = 254,
    CELL_MIN = 200,
    POSITIONS = 30,
    QUIRK_NORMAL_STATE = 0x04,
};

const WinDisplay *D() { return WIN_Display(); }

// Frame measures count as 0 while unmeasured.
int Measure(int value) { return value < 0 ? 0 : value; }

void Relabel(Widget toggle, const char *title) {
    XmString label =
        XmStringCreateLtoR(const_cast<char *>(title), const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
    // The widget keeps its own copy of the string, so this one must be freed here.
    XtVaSetValues(toggle, XmNlabelString, label, nullptr);
    XmStringFree(label);
}

// Brings a reused entry up to date. An equal title returns early, which spares the toggle a
// relabel at each menu drop. An entry that has no toggle yet gets one under the owner's menu.
void Retitle(WindowMenuEntry *entry, Plan *owner, const char *title) {
    if (strcmp(entry->title, title) == 0) return;
    snprintf(entry->title, sizeof entry->title, "%s", title);
    if (entry->toggle) Relabel(entry->toggle, title);
    else entry->toggle = MENU_CreateWindowToggle(title, owner);
}

// Does nothing unless the quirk bit is set and the shell has an X window. Only StateHint is
// flagged, so the fields of hints left unset carry no meaning.
void SetState(Plan *window, const WinDisplay *d, int state) {
    Widget shell = WIN_GetShell(window);
    if (!(d->quirks & QUIRK_NORMAL_STATE) || !shell || !XtWindow(shell)) return;
    XWMHints hints;
    hints.flags = StateHint;
    hints.initial_state = state;
    XSetWMHints(d->display, XtWindow(shell), &hints);
}

}  // namespace

void MENU_OnWindowsCascading(Widget, XtPointer client, XtPointer call) {
    auto *cbs = static_cast<XmAnyCallbackStruct *>(call);
    if (!cbs || cbs->reason != XmCR_CASCADING) return;
    auto *window = static_cast<Plan *>(client);
    MENU_UpdateWindowList(window);
    PlanWidgets *w = WIN_Widgets(window);
    if (!w) return;
    // Mask 5 is 1 + 4, browsers and type 3. One browser beside one viewer therefore counts as 1
    // and leaves both commands insensitive, though the menu lists both windows.
    const bool several = WIN_CountByType(5) > 1;
    XtSetSensitive(w->tile, several ? True : False);
    XtSetSensitive(w->cascade, several ? True : False);
}

// Refills the entries in place, in list order: rewind the tail, set one entry per window, then
// trim what is left over. Toggles from the last drop are reused, not rebuilt.
void MENU_UpdateWindowList(Plan *window) {
    PlanUI *ui = WIN_UI(window);
    if (!ui) return;
    ui->menuTail = &ui->firstEntry;
    // A null window marks the embedded first entry as unfilled. MENU_SetWindowEntry relies on that
    // to tell the first call of a rebuild from the second, since the tail is the same in both.
    ui->firstEntry.window = nullptr;
    for (Plan *listed = PLAN_First(); listed; listed = listed->next) {
        char title[WIN_MENU_TITLE_SIZE];
        snprintf(title, TITLE_COPY_MAX + 1, "%s", PLAN_GetTitleText(listed));
        MENU_SetWindowEntry(window, title, listed);
    }
    MENU_TrimWindowEntries(window);
}

// Fills the entry after the tail and moves the tail onto it. With two entries left from the last
// drop and three windows now, the first call refills the embedded entry, the second reuses its
// successor and the third allocates.
void MENU_SetWindowEntry(Plan *window, const char *title, Plan *listed) {
    PlanUI *ui = WIN_UI(window);
    if (!ui) return;
    WindowMenuEntry *entry = ui->menuTail;
    if (entry == &ui->firstEntry && !entry->window) {
        entry->window = listed;
        Retitle(entry, window, title);
    } else if (entry->next) {
        entry = entry->next;
        entry->window = listed;
        Retitle(entry, window, title);
        ui->menuTail = entry;
    } else {
        // Zeroed memory gives the new entry a null next, which ends the list. If allocation fails
        // the tail stays put, so the window is missing from the menu but the list remains intact.
        auto *added = static_cast<WindowMenuEntry *>(MEM_Calloc(1, sizeof(WindowMenuEntry)));
        if (!added) {
            fputs(MSG_GetString(MSG_NO_MEMORY_WINDOW_MENU), stdout);
            return;
        }
        snprintf(added->title, sizeof added->title, "%s", title);
        added->toggle = MENU_CreateWindowToggle(title, window);
        added->window = listed;
        entry->next = added;
        ui->menuTail = added;
        entry = added;
    }
    if (entry->toggle)
        XmToggleButtonSetState(entry->toggle, listed == window ? True : False, False);
}

void MENU_TrimWindowEntries(Plan *window) {
    PlanUI *ui = WIN_UI(window);
    if (!ui || !ui->menuTail) return;
    WindowMenuEntry *entry = ui->menuTail->next;
    // The list is cut before the leftovers are freed, so no entry in it points at released memory.
    ui->menuTail->next = nullptr;
    while (entry) {
        WindowMenuEntry *next = entry->next;
        if (entry->toggle) XtDestroyWidget(entry->toggle);
        MEM_Free(entry);
        entry = next;
    }
}

Widget MENU_CreateWindowToggle(const char *title, Plan *window) {
    PlanWidgets *w = WIN_Widgets(window);
    const WinDisplay *d = D();
    if (!w || !w->windowsMenu || !d) return nullptr;
    Arg args[12];
    Cardinal n = 0;
    XtSetArg(args[n], XmNfontList, d->labelFontList), ++n;
    // The user data carries the command number. The callbacks below receive the window that owns
    // the menu, not the one listed, so the raise command has to find its target through the
    // toggle.
    XtSetArg(args[n], XmNuserData, static_cast<intptr_t>(CMD_RAISE_WINDOW)), ++n;
    XtSetArg(args[n], XmNindicatorType, XmONE_OF_MANY), ++n;
    XtSetArg(args[n], XmNvisibleWhenOff, False), ++n;
    XtSetArg(args[n], XmNset, False), ++n;
    XtSetArg(args[n], XmNspacing, 0), ++n;
    XtSetArg(args[n], XmNmarginTop, 0), ++n;
    XtSetArg(args[n], XmNmarginBottom, 0), ++n;
    XtSetArg(args[n], XmNmarginHeight, 0), ++n;
    XtSetArg(args[n], XmNindicatorSize, 15), ++n;
    // The widget's name is the title, so that it is also its label.
    Widget toggle = XmCreateToggleButton(w->windowsMenu, const_cast<char *>(title), args, n);
    XtAddCallback(toggle, XmNvalueChangedCallback, MENU_Dispatch, window);
    XtAddCallback(toggle, XmNarmCallback, MENU_ArmHelp, window);
    XtAddCallback(toggle, XmNdisarmCallback, MENU_DisarmHelp, window);
    // XmCreateToggleButton returns an unmanaged widget, which would not show in the menu without
    // this.
    XtManageChild(toggle);
    return toggle;
}

void MENU_FreeWindowEntries(Plan *window) {
    PlanUI *ui = WIN_UI(window);
    if (!ui) return;
    // Starts past firstEntry, which is embedded in the PlanUI and must not be freed.
    WindowMenuEntry *entry = ui->firstEntry.next;
    ui->firstEntry.next = nullptr;
    while (entry) {
        WindowMenuEntry *next = entry->next;
        MEM_Free(entry);
        entry = next;
    }
    ui->menuTail = &ui->firstEntry;
}

void MENU_RaiseFromToggle(Plan *window, Widget toggle) {
    PlanUI *ui = WIN_UI(window);
    for (WindowMenuEntry *entry = ui ? &ui->firstEntry : nullptr; entry; entry = entry->next) {
        // Matches by widget, not by title, since two windows may share a title.
        if (entry->toggle != toggle) continue;
        WIN_Raise(entry->window);
        Widget shell = WIN_GetShell(entry->window);
        if (shell && XtWindow(shell)) XRaiseWindow(XtDisplay(shell), XtWindow(shell));
        return;
    }
}

void WIN_Raise(Plan *window) {
    const WinDisplay *d = D();
    Widget shell = WIN_GetShell(window);
    if (!d || !shell || !XtWindow(shell)) return;
    // The hint is written before the map request, so it is in place when the window manager
    // handles that request.
    SetState(window, d, NormalState);
    XMapRaised(d->display, XtWindow(shell));
}

void WIN_MoveResize(Plan *window, int16_t x, int16_t y, uint16_t width, uint16_t height) {
    const WinFrame *frame = WIN_Frame();
    Widget shell = WIN_GetShell(window);
    if (!shell) return;
    // With an extraWidth of 10, a frame width of 640 gives the client 630. A shell without an X
    // window takes only the size and is not moved.
    XtVaSetValues(shell, XmNwidth, static_cast<Dimension>(width - Measure(frame->extraWidth)),
                  XmNheight, static_cast<Dimension>(height - Measure(frame->extraHeight)), nullptr);
    if (!XtWindow(shell)) return;
    XMoveWindow(XtDisplay(shell), XtWindow(shell), x + Measure(frame->left),
                y + Measure(frame->top));
    XRaiseWindow(XtDisplay(shell), XtWindow(shell));
}

void WIN_Tile(void) {
    const WinDisplay *d = D();
    if (!d) return;
    const int W = d->width, H = d->height;
    int n = 0;
    for (Plan *window = PLAN_First(); window; window = window->next) ++n;
    int cols = W / CELL_MIN, rows = H / CELL_MIN;
    // With fewer windows than minimum-size cells, the grid shrinks to suit the count. On 1280 by
    // 1024 the limit is 6 by 5; four windows give 2 by 2 cells of 640 by 512, and two share one
    // row.
    if (n < cols * rows) {
        if (n <= 2) {
            cols = n;
            rows = 1;
        } else {
            cols = (n + 1) / 2;
            rows = 2;
        }
        while (W < CELL_MIN * cols) --cols;
    }
    while (cols * rows > POSITIONS) --rows;
    // No windows, or a screen narrower than CELL_MIN, gives 0 columns, and the row loop above can
    // reach 0; either would divide by zero below.
    if (cols < 1) cols = 1;
    if (rows < 1) rows = 1;
    const int cellW = W / cols, cellH = H / rows;
    int16_t px[POSITIONS], py[POSITIONS];
    int filled = 0;
    // Each further layer repeats the grid 4 pixels right and down. Twenty windows on 1280 by 1024
    // get 6 by 2 cells, so the thirteenth lands at 4, 4.
    for (int k = 0; filled < POSITIONS && k <= n / (rows * cols); ++k)
        for (int row = 0; row < rows && filled < POSITIONS; ++row)
            for (int col = 0; col < cols && filled < POSITIONS; ++col, ++filled) {
                px[filled] = static_cast<int16_t>(col * cellW + 4 * k);
                py[filled] = static_cast<int16_t>(row * cellH + 4 * k);
            }
    int at = 0;
    for (Plan *window = PLAN_First(); window; window = window->next) {
        // The layers provide more places than windows until the cap of 30, so only a 31st window
        // starts over.
        if (at >= filled) at = 0;
        // A cell spanning the whole screen is made one pixel smaller: 1024 becomes 1023.
        WIN_MoveResize(window, px[at], py[at], static_cast<uint16_t>(cellW < W ? cellW : W - 1),
                       static_cast<uint16_t>(cellH < H ? cellH : H - 1));
        ++at;
    }
}

void WIN_Cascade(void) {
    const WinDisplay *d = D();
    if (!d) return;
    const int W = d->width, H = d->height;
    const int cw = PREFS_GetInt(PREFS_VENDOR, PREFS_BROWSER, "Cx_Window");
    const int ch = PREFS_GetInt(PREFS_VENDOR, PREFS_BROWSER, "Cy_Window");
    const WinFrame *frame = WIN_Frame();
    const int stepX = Measure(frame->left) + 1, stepY = Measure(frame->top) + 1;
    int startX = 0, startY = 0, x = 0, y = 0;
    for (Plan *window = PLAN_First(); window; window = window->next) {
        // Passing the right edge starts a new diagonal one step lower at the left; passing the
        // bottom starts one a step further right at the top. With steps of 6 and 26, windows 700
        // by 600 and a 1280 by 1024 screen, the eighteenth would begin at y 442 and goes to 6, 0
        // instead.
        if (W < x + cw) {
            startX = 0;
            startY += stepY;
            x = 0;
            y = startY;
        } else if (H < y + ch) {
            startY = 0;
            startX += stepX;
            y = 0;
            x = startX;
        }
        WIN_MoveResize(window, static_cast<int16_t>(x), static_cast<int16_t>(y),
                       static_cast<uint16_t>(cw), static_cast<uint16_t>(ch));
        x += stepX;
        y += stepY;
    }
}

int WIN_CountByType(int mask) {
    int count = 0;
    for (Plan *window = PLAN_First(); window; window = window->next) {
        // Types outside these three map to 0, so no mask counts them.
        const int bit = window->type == PLAN_TYPE_BROWSER  ? 1
                        : window->type == 3                ? 4
                        : window->type == PLAN_TYPE_VIEWER ? 8
                                                           : 0;
        if (mask & bit) ++count;
    }
    return count;
}
