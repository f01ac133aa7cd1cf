// Browser windows: creation, the current window, loads, titles and close.
#include "ui/windows/winlist.h"

#include <X11/Shell.h>
#include <X11/Xutil.h>
#include <Xm/Protocols.h>
#include <Xm/Xm.h>

#include <poll.h>

#include <cstdio>
#include <cstring>

#include "conductor/custom.h"
#include "conductor/errreport.h"
#include "conductor/hotlist.h"
#include "conductor/loadurl.h"
#include "conductor/prefs.h"
#include "conductor/safefile.h"
#include "conductor/window.h"
#include "include/api_ids.h"
#include "include/rect.h"
#include "runtime/localfile.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/startlog.h"
#include "runtime/str.h"
#include "ui/windows/commands.h"
#include "ui/windows/dialogs.h"
#include "ui/windows/planui.h"
#include "ui/windows/popup.h"
#include "ui/windows/progress.h"
#include "ui/windows/toolbar.h"
#include "ui/windows/widgets.h"
#include "ui/windows/winmenu.h"
#include "ui/windows/winshell.h"

namespace {

// The table has no text for a path beyond the loader's limit.
const char *const kPathTooLong = "The path is too long to open as a local file: ";

enum {
    FALLBACK_POSITION = 30,
    CASCADE_STEP = 30,
    PATH_BUFFER = 1024,
    COPY_BLOCK = 2048,
};

Plan *g_current;
// Where the next window opens; moved on by one frame offset per window.
int16_t g_nextX;
int16_t g_nextY;
// Windows placed so far.
long g_windowsPlaced;
// Set once some window's first expose was seen.
bool g_firstExposeSeen;

// The first window's map is waited for at most this long: a window
// manager may hold it.
const int kFirstMapWaitMilliseconds = 500;

// The first window takes the user's "-geometry" (the application shell's
// geometry resource, as for any toolkit program); later ones cascade.
bool g_userGeometryTaken;

// Overrides what the geometry text gives of the size and place; a place
// counted from the right or bottom edge keeps its sign in `text`. False
// when there is no text to apply.
bool UserGeometry(Widget applicationShell, int displayWidth, int displayHeight, int *width,
                  int *height, int *x, int *y, char *text, size_t size) {
    char *geometry = nullptr;
    XtVaGetValues(applicationShell, XtNgeometry, &geometry, nullptr);
    if (!geometry || !*geometry) return false;
    int gx = 0, gy = 0;
    unsigned gw = 0, gh = 0;
    const int mask = XParseGeometry(geometry, &gx, &gy, &gw, &gh);
    if (mask & WidthValue && gw > 0) *width = static_cast<int>(gw);
    if (mask & HeightValue && gh > 0) *height = static_cast<int>(gh);
    char xPart[24], yPart[24];
    snprintf(xPart, sizeof xPart, "+%d", *x);
    snprintf(yPart, sizeof yPart, "+%d", *y);
    if (mask & XValue) {
        *x = mask & XNegative ? displayWidth + gx - *width : gx;
        snprintf(xPart, sizeof xPart, mask & XNegative ? "-%d" : "+%d",
                 mask & XNegative ? -gx : gx);
    }
    if (mask & YValue) {
        *y = mask & YNegative ? displayHeight + gy - *height : gy;
        snprintf(yPart, sizeof yPart, mask & YNegative ? "-%d" : "+%d",
                 mask & YNegative ? -gy : gy);
    }
    snprintf(text, size, "%dx%d%s%s", *width, *height, xPart, yPart);
    return true;
}

void InitUIFields(PlanUI *ui) {
    ui->statusText[0] = '\0';
    ui->globeFrame = 0;
    ui->globeTimer = 0;
    ui->globeSuspended = 0;
    ui->lastPercent = 0;
    ui->startFromTop = 1;
    ui->lastTypedURL[0] = '\0';
    ui->openDialog = nullptr;
    ui->errorDialog = nullptr;
    ui->menuTail = &ui->firstEntry;
    ui->barGC = nullptr;
}

// Lets Motif draw what waits to be drawn in the widget's window.
void UpdateDisplay(Widget widget) {
    if (widget) XmUpdateDisplay(widget);
}

void Sync(Widget widget) {
    if (widget && XtDisplay(widget)) XSync(XtDisplay(widget), False);
}

}  // namespace

// ---- the current window ----

Plan *WIN_GetCurrent(void) {
    for (Plan *window = PLAN_First(); window && g_current; window = window->next)
        if (window == g_current) return window;
    return nullptr;
}

Plan *WIN_GetActive(void) {
    Plan *current = WIN_GetCurrent();
    if (current && current->type == PLAN_TYPE_BROWSER) return current;
    for (Plan *window = PLAN_First(); window; window = window->next)
        if (window->type == PLAN_TYPE_BROWSER) return window;
    return nullptr;
}

void WIN_SetCurrent(Plan *window) {
    if (window && window->type == PLAN_TYPE_BROWSER) g_current = window;
}

Widget WIN_GetShell(Plan *window) {
    PlanUI *ui = WIN_UI(window);
    return ui ? ui->shell : nullptr;
}

Plan *WIN_FromWidget(Widget widget) {
    while (widget && !XtIsWMShell(widget)) widget = XtParent(widget);
    if (!widget) return nullptr;
    for (Plan *window = PLAN_First(); window; window = window->next)
        if (WIN_GetShell(window) == widget) return window;
    return nullptr;
}

// ---- creation ----

Plan *WIN_New(void) {
    Plan *window = PLAN_Alloc(PLAN_TYPE_BROWSER);
    if (!window) return nullptr;
    if (!WIN_CreateWidgets(window)) {
        WIN_Close(window);
        return nullptr;
    }
    WIN_SetCurrent(window);
    return window;
}

Plan *WIN_NewOrReport(void) {
    Plan *window = WIN_New();
    if (!window) ERR_Report(nullptr, MSG_NO_MEMORY, {}, {});
    return window;
}

int WIN_CreateWidgets(Plan *window) {
    const WinDisplay *display = WIN_Display();
    if (!window || !display || !display->applicationShell) return 0;
    auto *ui = static_cast<PlanUI *>(MEM_Calloc(1, sizeof(PlanUI)));
    if (!ui) return 0;
    window->ui = ui;
    InitUIFields(ui);
    auto *w = static_cast<PlanWidgets *>(MEM_Calloc(1, sizeof(PlanWidgets)));
    if (!w) return 0;

    // Each window opens one frame offset right of and below the one before,
    // and at least a step: without a window manager (or with one whose frame
    // has no offset) a new window would hide the one before exactly. The
    // first opens at the corner.
    const WinFrame *frame = WIN_Frame();
    const int stepX = frame->left > CASCADE_STEP ? frame->left : CASCADE_STEP;
    const int stepY = frame->top > CASCADE_STEP ? frame->top : CASCADE_STEP;
    if (g_windowsPlaced++ > 0) {
        g_nextX = static_cast<int16_t>(g_nextX + stepX);
        g_nextY = static_cast<int16_t>(g_nextY + stepY);
    }
    int width = PREFS_GetInt(PREFS_VENDOR, PREFS_BROWSER, "Cx_Window");
    int height = PREFS_GetInt(PREFS_VENDOR, PREFS_BROWSER, "Cy_Window");
    if (g_nextX > display->width - width) g_nextX = FALLBACK_POSITION;
    if (g_nextY > display->height - height) g_nextY = FALLBACK_POSITION;

    int x = g_nextX, y = g_nextY;
    char geometry[64];
    snprintf(geometry, sizeof geometry, "%dx%d+%d+%d", width, height, x, y);
    if (!g_userGeometryTaken) {
        g_userGeometryTaken = true;
        UserGeometry(display->applicationShell, display->width, display->height, &width, &height,
                     &x, &y, geometry, sizeof geometry);
    }
    w->plan = window;
    ui->widgets = w;
    w->height = height;
    w->width = width;
    w->x = x;
    w->y = y;

    XtInitializeWidgetClass(topLevelShellWidgetClass);
    ui->shell = XtVaCreatePopupShell("ostrelShell", topLevelShellWidgetClass,
                                     display->applicationShell, XmNdepth, display->depth, XmNvisual,
                                     display->visual, XmNcolormap, display->colormap, XmNtitle,
                                     CM_ProductName("CM_ProductNameLong", "Ostrel"), XmNiconName,
                                     CM_ProductName("CM_ProductNameShort", "Ostrel"), XmNgeometry,
                                     geometry, XmNdeleteResponse, XmDO_NOTHING, nullptr);
    WIN_SetWindowIcon(ui->shell);
    WIN_CreateMainForm(w);

    if (!g_firstExposeSeen || WIN_Frame()->left < 0)
        XtAddCallback(w->globeArea, XmNexposeCallback, WIN_OnFirstExpose, window);

    MEM_Free(ui->viewParents);
    ui->viewParents = static_cast<Widget *>(MEM_Calloc(1, sizeof(Widget)));
    if (!ui->viewParents) return 0;
    ui->viewParents[0] = w->documentParent;
    window->documentArea = ui->viewParents;
    w->popupMenu = nullptr;

    XtOverrideTranslations(
        w->urlText, XtParseTranslationTable("<Key>osfCancel: URL_CancelKey()\n"
                                            "~Meta ~Alt ~Ctrl<Key>osfPageUp: URL_PageKey(up)\n"
                                            "~Meta ~Alt ~Ctrl<Key>osfPageDown: URL_PageKey(down)"));
    XmAddWMProtocolCallback(ui->shell, display->wmDeleteWindow, WIN_DeleteWindowCallback, window);
    XtAddEventHandler(ui->shell, StructureNotifyMask | FocusChangeMask, False, WIN_ShellEvent,
                      window);

    XtManageChild(w->mainForm);
    XtPopup(ui->shell, XtGrabNone);
    // The map goes out at once, so that the server shows the window before
    // (at start-up) or while the tool bar's pictures are drawn: they still
    // reach the server ahead of the first paint, which waits for the
    // window's exposures.
    XFlush(XtDisplay(ui->shell));
    // At start-up, before the rest of the window and the first page are
    // made, the server is left to show the window: on a busy machine it
    // would wait for a processor behind that work.
    if (!g_firstExposeSeen) WIN_WaitForMap(ui->shell, kFirstMapWaitMilliseconds);
    TBAR_DrawPixmaps();
    // Before any event is dispatched, so that every accelerator is there.
    MENU_FillMenuBar(w);
    XtUnmanageChild(w->printerSetup);
    if (PREFS_GetBool(PREFS_VENDOR, PREFS_BROWSER, "Show_Tool_Bar")) {
        XtVaSetValues(w->toolForm, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, w->toolBar,
                      nullptr);
        XtManageChild(w->toolBar);
    } else {
        XtVaSetValues(w->toolForm, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, w->menuBar,
                      nullptr);
        XtUnmanageChild(w->toolBar);
    }
    UpdateDisplay(w->documentParent);
    if (display->depth == 8) {
        XSetWindowColormap(display->display, XtWindow(ui->shell), display->colormap);
        XSetWindowColormap(display->display, XtWindow(w->documentParent), display->colormap);
    }
    XtVaGetValues(w->colourSource, XmNforeground, &ui->barForeground, XmNbackground,
                  &ui->barBackground, nullptr);
    XGCValues values;
    values.foreground = ui->barForeground;
    values.background = ui->barBackground;
    values.graphics_exposures = False;
    ui->barGC = XCreateGC(display->display, XtWindow(w->colourSource),
                          GCForeground | GCBackground | GCGraphicsExposures, &values);
    // The globe's first expose came before the GC existed.
    WAIT_ExposeGlobe(w->globeArea, window, nullptr);
    return 1;
}

namespace {

struct MapWatch {
    Window window;
    bool seen;
};

// Notes the window's MapNotify among the queued events and takes none.
Bool SeeMap(Display *, XEvent *event, XPointer watch) {
    auto *w = reinterpret_cast<MapWatch *>(watch);
    if (event->type == MapNotify && event->xmap.window == w->window) w->seen = true;
    return False;
}

}  // namespace

int WIN_WaitForMap(Widget shell, int milliseconds) {
    if (shell == nullptr || !XtIsRealized(shell)) return 0;
    Boolean iconic = False;
    int state = NormalState;
    XtVaGetValues(shell, XmNiconic, &iconic, XmNinitialState, &state, nullptr);
    if (iconic || state == IconicState) return 0;
    Display *display = XtDisplay(shell);
    MapWatch watch = {XtWindow(shell), false};
    const int64_t deadline = STR_NowMilliseconds() + milliseconds;
    XEvent unused;
    for (;;) {
        XCheckIfEvent(display, &unused, SeeMap, reinterpret_cast<XPointer>(&watch));
        if (watch.seen) return 1;
        const int64_t left = deadline - STR_NowMilliseconds();
        if (left <= 0) return 0;
        struct pollfd connection = {ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, int(left));
    }
}

void WIN_OnFirstExpose(Widget widget, XtPointer window, XtPointer) {
    XtRemoveCallback(widget, XmNexposeCallback, WIN_OnFirstExpose, window);
    g_firstExposeSeen = true;
    WinFrame *frame = WIN_Frame();
    const WinShellServices *shell = WIN_Shell();
    if (frame->extraHeight < 0) {
        frame->extraHeight = 0;
        if (shell->MeasureFrame)
            shell->MeasureFrame(WIN_GetShell(static_cast<Plan *>(window)), frame);
    }
    MAIN_LogStep(MSG_GetString(MSG_CLOSE_SPLASH), MAIN_IsVerbose());
    if (shell->CloseSplash) shell->CloseSplash();
}

// ---- loads and titles ----

int WIN_LoadURL(Plan *window, const char *url, const char *referer) {
    PLAN_UserLoads(window);
    LoadRequest load;
    LOADREQ_Init(&load, url, "GET");
    uint32_t flags = CD_MakeLoadFlags(1, 0, 0, 0);
    if (!window) flags |= LOAD_NEW_WINDOW;
    return CD_LoadURL(&load, {window, referer, flags});
}

int WIN_LoadFile(Plan *window, const char *path) {
    char escaped[PATH_BUFFER];
    if (!path || snprintf(escaped, sizeof escaped, "%s", path) >= static_cast<int>(sizeof escaped))
        return RC_BAD_ARGUMENT;
    if (!URL_EscapePath(escaped, sizeof escaped)) return RC_BAD_ARGUMENT;
    char url[PATH_BUFFER];
    if (snprintf(url, sizeof url, "file://%s", escaped) >= static_cast<int>(sizeof url))
        return RC_BAD_ARGUMENT;
    return WIN_LoadURL(window, url, nullptr);
}

int WIN_LoadTyped(Plan *window, const char *text, uint32_t flags) {
    if (!text) return RC_BAD_ARGUMENT;
    PLAN_UserLoads(window);
    const char *start = text;
    while (*start == ' ' || *start == '\t') ++start;
    // A path is what a user types for a local file: it opens as Open Local
    // opens it, never as the host of an http address.
    if (*start == '/') {
        const int result = WIN_LoadFile(window, start);
        if (result == RC_BAD_ARGUMENT)
            ERR_Report(window, MSG_TWO_TEXTS, ShownText::Words(kPathTooLong),
                       ShownText::Words(start));
        return result;
    }
    LoadRequest load;
    LOADREQ_Init(&load, text, "GET");
    if (!window) flags |= LOAD_NEW_WINDOW;
    return CD_LoadURL(&load, {window, nullptr, flags});
}

int WIN_SetTitle(Plan *window, const char *text) {
    Widget shell = WIN_GetShell(window);
    if (shell && text) XtVaSetValues(shell, XmNtitle, text, XmNiconName, text, nullptr);
    return 0;
}

// ---- close ----

void WIN_Close(Plan *window) {
    if (!window) return;
    PlanUI *ui = WIN_UI(window);
    PlanWidgets *w = ui ? ui->widgets : nullptr;
    const bool widgets = window->type != PLAN_TYPE_VIEWER && ui;
    if (widgets) {
        WAIT_AnimateGlobe(window, 0);
        UpdateDisplay(ui->shell);
        Sync(ui->shell);
    }
    if (window->type != PLAN_TYPE_BROWSER && window->type != PLAN_TYPE_VIEWER)
        fputs("Error - Plan Close: invalid window type.\n", stdout);
    if (widgets && ui->shell) {
        XtPopdown(ui->shell);
        if (w && w->mainForm) XtUnmanageChild(w->mainForm);
        UpdateDisplay(ui->shell);
        Sync(ui->shell);
        if (w && w->popupMenu) XtDestroyWidget(XtParent(w->popupMenu));
        XtDestroyWidget(ui->shell);
        ui->shell = nullptr;
        // The widgets went with the shell: what runs while the documents
        // are released (the progress of cancelled loads) must not reach them.
        if (w) *w = PlanWidgets{};
    }
    PLAN_Unlink(window);
    if (ui && ui->barGC && WIN_Display()) {
        XFreeGC(WIN_Display()->display, ui->barGC);
        ui->barGC = nullptr;
    }
    PLAN_ReleaseDocuments(window);
    WIN_ReleaseWindow(window);
    PLAN_Free(window);
    if (!WIN_AnyBrowserWindow() && WIN_Shell()->Quit) WIN_Shell()->Quit(0);
}

void WIN_ReleaseWindow(Plan *window) {
    PlanUI *ui = WIN_UI(window);
    if (!ui) return;
    if (ui->globeTimer) XtRemoveTimeOut(ui->globeTimer);
    if (ui->statusShrinkTimer) XtRemoveTimeOut(ui->statusShrinkTimer);
    if (ui->statusGeometryTimer) XtRemoveTimeOut(ui->statusGeometryTimer);
    if (ui->barGC && WIN_Display()) XFreeGC(WIN_Display()->display, ui->barGC);
    DLG_ForgetWindow(window);
    WAIT_FreeStack(window);
    MENU_FreeWindowEntries(window);
    MEM_Free(ui->widgets);
    MEM_Free(ui->viewParents);
    MEM_Free(ui->shownStatus);
    MEM_Free(ui);
    window->ui = nullptr;
    window->documentArea = nullptr;
}

int WIN_AnyBrowserWindow(void) {
    for (Plan *window = PLAN_First(); window; window = window->next)
        if (window->type == PLAN_TYPE_BROWSER) return 1;
    return 0;
}

void WIN_DeleteWindowCallback(Widget, XtPointer window, XtPointer) {
    WIN_Close(static_cast<Plan *>(window));
}

void WIN_ShellEvent(Widget, XtPointer client, XEvent *event, Boolean *) {
    if (!event || event->type != ConfigureNotify) return;
    WIN_TellViewGeometry(static_cast<Plan *>(client));
}

void WIN_TellViewGeometry(Plan *window) {
    PlanWidgets *w = WIN_Widgets(window);
    Dimension width = 0, height = 0;
    if (w && w->documentParent && XtWindow(w->documentParent))
        XtVaGetValues(w->documentParent, XmNwidth, &width, XmNheight, &height, nullptr);
    RECT area;
    RECT_SetBounds(&area, 0, 0, width, height);
    PLAN_SetViewGeometry(window, &area);
}

// ---- files ----

int FILE_Copy(const char *destination, const char *source) {
    FILE *in = LOCALFILE_OpenQuietly(source);
    if (!in) return RC_FAIL;
    SafeFile out;
    if (!destination || SAFEFILE_OpenDocument(&out, destination) != 1) {
        fclose(in);
        return RC_FAIL;
    }
    char block[COPY_BLOCK];
    size_t n;
    while ((n = fread(block, 1, sizeof block, in)) > 0) SAFEFILE_Write(&out, block, n);
    const bool readFailed = ferror(in) != 0;
    fclose(in);
    if (readFailed) {
        SAFEFILE_Abort(&out);
        return RC_FAIL;
    }
    return SAFEFILE_Commit(&out) == 1 ? 0 : RC_FAIL;
}
