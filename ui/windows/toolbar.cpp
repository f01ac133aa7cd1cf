// The tool bar and the bars shown or hidden by the preferences.
#include "ui/windows/toolbar.h"

#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>

#include <stdio.h>

#include "conductor/prefs.h"
#include "conductor/window.h"
#include "runtime/messages.h"
#include "ui/windows/commands.h"
#include "ui/windows/dialogs.h"
#include "ui/windows/pictures.h"
#include "ui/windows/planui.h"
#include "ui/windows/progress.h"
#include "ui/windows/winshell.h"

namespace {

// Ties three things together: TBAR_Create makes this many row widgets, kRows names them and the
// row numbers in kButtons run from 0 to 5. A button with row 6 would never be created, since the
// loop ends before reaching it. PlanWidgets::toolBarRC needs room for as many entries.
enum { ROW_COUNT = 6 };

struct ToolButton {
    int row;
    const char *name;
    int code;
    // A pointer to member, so the one loop in TBAR_Create can store each button in its own
    // PlanWidgets field.
    Widget PlanWidgets::*field;
};

// In creation order; the pictures of WIN_ToolXpm follow the same order.
const ToolButton kButtons[WIN_TOOL_COUNT] = {
    {0, "tb_home", CMD_HOME, &PlanWidgets::tbHome},
    {0, "tb_openURL", CMD_OPEN_URL, &PlanWidgets::tbOpenURL},
    {0, "tb_openLocal", CMD_OPEN_LOCAL, &PlanWidgets::tbOpenLocal},
    {1, "tb_reload", CMD_RELOAD, &PlanWidgets::tbReload},
    {1, "tb_loadMissingImages", CMD_LOAD_MISSING_IMAGES, &PlanWidgets::tbLoadMissingImages},
    {2, "tb_find", CMD_FIND, &PlanWidgets::tbFind},
    {2, "tb_findAgain", CMD_FIND_AGAIN, &PlanWidgets::tbFindAgain},
    {3, "tb_hotList", CMD_HOTLIST, &PlanWidgets::tbHotList},
    {3, "tb_addToHotList", CMD_ADD_TO_HOTLIST, &PlanWidgets::tbAddToHotList},
    {4, "tb_print", CMD_PRINT, &PlanWidgets::tbPrint},
    {4, "tb_saveAs", CMD_SAVE_AS, &PlanWidgets::tbSaveAs},
    {5, "tb_help", CMD_HELP_PAGE, &PlanWidgets::tbHelp},
    {5, "tb_stop", CMD_STOP, &PlanWidgets::tbStop},
};

const char *const kRows[ROW_COUNT] = {"toolBarRC1", "toolBarRC2", "toolBarRC3",
                                      "toolBarRC4", "toolBarRC5", "toolBarRC6"};

// The toolkit keeps the size of every pixmap a label shows in a cache of
// its own, and asks the server for one it does not hold there: a round trip
// for each picture as the first window is made. It is told the size of
// the tool pictures as they are made instead.
extern "C" Boolean _XmCachePixmap(Pixmap pixmap, Screen *screen, char *name, Pixel foreground,
                                  Pixel background, int depth, Dimension width, Dimension height);

// Made once, for every window.
Pixmap g_label[WIN_TOOL_COUNT];
// All three arrays share the index of kButtons. TBAR_LoadPixmaps has to fill them before
// TBAR_Create reads them; until then they hold zero, which is None, and the buttons would be made
// without pictures.
Pixmap g_armed[WIN_TOOL_COUNT];
Pixmap g_insensitive[WIN_TOOL_COUNT];

// Motif marks a missing pixmap with XmUNSPECIFIED_PIXMAP and Xlib with None, so both count as no
// picture.
bool Unspecified(Pixmap pixmap) { return pixmap == XmUNSPECIFIED_PIXMAP || pixmap == None; }

// The button's name and the picture's part keep it apart from others in
// the toolkit's cache.
Pixmap FromData(Widget shell, const char *const *xpm, const char *button, const char *part) {
    const WinShellServices *services = WIN_Shell();
    // PixmapFromData is required even where ReservePixmapFromData would be used: without it no
    // picture is made at all.
    if (!xpm || !services->PixmapFromData) return XmUNSPECIFIED_PIXMAP;
    // The pixels reach the server once the first window is on its way
    // (TBAR_DrawPixmaps); the buttons need only the pixmaps and their size.
    Pixmap pixmap = services->ReservePixmapFromData
                        ? services->ReservePixmapFromData(shell, const_cast<char **>(xpm))
                        : services->PixmapFromData(shell, const_cast<char **>(xpm));
    int width = 0, height = 0;
    // The first string of an XPM starts with its width and height: "24 20 5 1" gives 24 and 20.
    // Dimension is 16 bits wide, so 65537 would wrap to 1 without the upper limit. If the sizes
    // can't be read, the pixmap is still returned, only not entered in the cache.
    if (!Unspecified(pixmap) && sscanf(xpm[0], "%d %d", &width, &height) == 2 && width > 0 &&
        height > 0 && width <= 0xffff && height <= 0xffff) {
        int depth = 0;
        XtVaGetValues(shell, XmNdepth, &depth, nullptr);
        char key[96];
        // The first button's label picture gets the key "toolBar.tb_home.label". The longest key,
        // for the insensitive picture of tb_loadMissingImages, has 40 characters and fits well.
        snprintf(key, sizeof key, "toolBar.%s.%s", button, part);
        _XmCachePixmap(pixmap, XtScreen(shell), key, 1, 0, depth, static_cast<Dimension>(width),
                       static_cast<Dimension>(height));
    }
    return pixmap;
}

// Moves the top side only; the widget's other attachments stay as they were.
void Attach(Widget widget, Widget above) {
    XtVaSetValues(widget, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above, nullptr);
}

// Managing a managed widget, or unmanaging an unmanaged one, changes nothing in Xt, so callers
// needn't check the present state.
void Show(Widget widget, bool on) {
    if (!widget) return;
    if (on) XtManageChild(widget);
    else XtUnmanageChild(widget);
}

}  // namespace

void TBAR_LoadPixmaps(Widget applicationShell) {
    const WinShellServices *services = WIN_Shell();
    const WinDisplay *display = WIN_Display();
    Pixel previous = 0;
    // The earlier value is kept and put back after the loop, so this colour applies to the tool
    // pictures alone. Both calls stand under the same condition: previous is never restored unless
    // it was fetched here.
    if (services->SetNoneColor && display) previous = services->SetNoneColor(display->background);
    for (int i = 0; i < WIN_TOOL_COUNT; ++i) {
        const char *name = kButtons[i].name;
        g_label[i] = FromData(applicationShell, WIN_ToolXpm[i].label, name, "label");
        g_armed[i] = FromData(applicationShell, WIN_ToolXpm[i].armed, name, "armed");
        g_insensitive[i] =
            FromData(applicationShell, WIN_ToolXpm[i].insensitive, name, "insensitive");
    }
    if (services->SetNoneColor && display) services->SetNoneColor(previous);
}

void TBAR_DrawPixmaps(void) {
    const WinShellServices *services = WIN_Shell();
    // Does nothing where the shell offers no such service; FromData then had its pixmaps from
    // whichever call it could use.
    if (services && services->DrawReservedPixmaps) services->DrawReservedPixmaps();
}

// Needs w->mainForm, w->menuBar and w->plan set beforehand: the bar is a child of the form, hangs
// below the menu bar, and its buttons keep the plan as callback data.
void TBAR_Create(PlanWidgets *w) {
    const WinDisplay *d = WIN_Display();
    w->toolBar = XtVaCreateManagedWidget(
        "toolBar", xmRowColumnWidgetClass, w->mainForm, XmNcolormap, d->colormap, XmNdepth,
        d->depth, XmNspacing, 7, XmNorientation, XmHORIZONTAL, XmNtopAttachment, XmATTACH_WIDGET,
        XmNtopWidget, w->menuBar, XmNtopOffset, 0, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset,
        5, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 5, nullptr);
    // Runs on across the rows instead of starting again, so kButtons must stay grouped by rising
    // row. Row 0 takes indexes 0 to 2 and stops at tb_reload, whose row is 1; row 1 goes on from
    // index 3. An entry out of order would stop the walk, and neither it nor those after it would
    // be made.
    int button = 0;
    for (int row = 0; row < ROW_COUNT; ++row) {
        w->toolBarRC[row] = XtVaCreateManagedWidget(
            kRows[row], xmRowColumnWidgetClass, w->toolBar, XmNcolormap, d->colormap, XmNdepth,
            d->depth, XmNspacing, 2, XmNorientation, XmHORIZONTAL, nullptr);
        for (; button < WIN_TOOL_COUNT && kButtons[button].row == row; ++button) {
            const ToolButton &b = kButtons[button];
            w->*b.field = TBAR_CreateButton(w, w->toolBarRC[row], b.name, b.code, g_label[button],
                                            g_armed[button], g_insensitive[button]);
        }
    }
}

Widget TBAR_CreateButton(PlanWidgets *w, Widget row, const char *name, int code, Pixmap label,
                         Pixmap armed, Pixmap insensitive) {
    const WinDisplay *d = WIN_Display();
    XtInitializeWidgetClass(xmPushButtonWidgetClass);
    // At most ten of the twelve slots are filled: five always, then the shadow, two for the label
    // and one each for the armed and insensitive pictures.
    Arg args[12];
    Cardinal n = 0;
    // XtSetArg is a macro that uses its first argument more than once, so n is raised outside it.
    // The comma keeps both parts in one statement, which the unbraced ifs below depend on.
    XtSetArg(args[n], XmNcolormap, d->colormap), ++n;
    XtSetArg(args[n], XmNdepth, d->depth), ++n;
    // The callbacks get only the plan as client data, so the command code travels with the widget
    // itself.
    XtSetArg(args[n], XmNuserData, static_cast<intptr_t>(code)), ++n;
    XtSetArg(args[n], XmNmarginWidth, 0), ++n;
    XtSetArg(args[n], XmNmarginHeight, 0), ++n;
    if (d->depth > 1) XtSetArg(args[n], XmNshadowThickness, 0), ++n;
    // Without a label picture the label type is left alone, and the button shows text by the
    // toolkit's default.
    if (!Unspecified(label)) {
        XtSetArg(args[n], XmNlabelType, XmPIXMAP), ++n;
        XtSetArg(args[n], XmNlabelPixmap, label), ++n;
    }
    if (!Unspecified(armed)) XtSetArg(args[n], XmNarmPixmap, armed), ++n;
    if (!Unspecified(insensitive)) XtSetArg(args[n], XmNlabelInsensitivePixmap, insensitive), ++n;
    Widget button = XtCreateManagedWidget(name, xmPushButtonWidgetClass, row, args, n);
    XtAddCallback(button, XmNactivateCallback, MENU_Dispatch, w->plan);
    XtAddEventHandler(button, EnterWindowMask | LeaveWindowMask, False, TBAR_CrossingHelp, w->plan);
    return button;
}

void TBAR_CrossingHelp(Widget widget, XtPointer client, XEvent *event, Boolean *) {
    auto *window = static_cast<Plan *>(client);
    // An enter passes the code less one, and STATUS_ShowCommandHelp adds the one back. A leave
    // passes -1, which clears the hint.
    if (event->type == EnterNotify) STATUS_ShowCommandHelp(window, DLG_Code(widget) - 1);
    else if (event->type == LeaveNotify) STATUS_ShowCommandHelp(window, -1);
}

// For the button with code CMD_NEW_WINDOW, n is one less, so the offset is 0 and
// MSG_HELP_NEW_WINDOW itself is shown; the next code gives offset 1. The messages must therefore
// stay in the order of the command codes.
void STATUS_ShowCommandHelp(Plan *window, int n) {
    // The commands' status helps follow their codes, from New Window's on.
    STATUS_ShowHint(window, n < 0 ? ShownText()
                                  : ShownText::Words(MSG_GetString(
                                        MSG_InRun(MSG_HELP_NEW_WINDOW, n - CMD_NEW_WINDOW + 1))));
}

void TBAR_UpdateBars(void) {
    const bool url = PREFS_GetBool(PREFS_VENDOR, PREFS_BROWSER, "Show_URL_Bar");
    const bool tool = PREFS_GetBool(PREFS_VENDOR, PREFS_BROWSER, "Show_Tool_Bar");
    const bool status = PREFS_GetBool(PREFS_VENDOR, PREFS_BROWSER, "Show_Status_Bar");
    for (Plan *window = PLAN_First(); window; window = window->next) {
        PlanWidgets *w = WIN_Widgets(window);
        if (window->type != PLAN_TYPE_BROWSER || !w) continue;
        // Bars come back before the attachments name them and go after the
        // attachments have left them: the form never lays out against a
        // widget that is attached to but not managed.
        if (tool) Show(w->toolBar, true);
        if (url) Show(w->toolForm, true);
        if (status) Show(w->statusForm, true);
        // The bars form a chain from the top down. With the tool bar off and the URL bar on,
        // toolForm hangs from the menu bar and htmlForm from toolForm; with both off, htmlForm
        // hangs from the menu bar directly.
        if (url) {
            Attach(w->toolForm, tool ? w->toolBar : w->menuBar);
            Attach(w->htmlForm, w->toolForm);
        } else {
            Attach(w->htmlForm, tool ? w->toolBar : w->menuBar);
        }
        if (status) {
            XtVaSetValues(w->htmlForm, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget,
                          w->statusForm, XmNbottomOffset, 0, nullptr);
        } else {
            // The offset stays on the widget between calls, so both branches set it: 5 against the
            // form's edge, 0 against the status bar.
            XtVaSetValues(w->htmlForm, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 5,
                          nullptr);
        }
        if (!tool) Show(w->toolBar, false);
        if (!url) Show(w->toolForm, false);
        if (!status) Show(w->statusForm, false);
    }
}

Pixmap UI_PixmapFromBitmap(Widget widget, int width, int height, const unsigned char *bits) {
    const WinDisplay *d = WIN_Display();
    if (!d || !bits) return XmUNSPECIFIED_PIXMAP;
    // Without a widget the default screen and the display's depth serve; with one, its own screen
    // and depth are used, as a pixmap of another depth can't be shown in it.
    Screen *screen = widget ? XtScreen(widget) : DefaultScreenOfDisplay(d->display);
    int depth = d->depth;
    if (widget) {
        Cardinal widgetDepth = 0;
        XtVaGetValues(widget, XmNdepth, &widgetDepth, nullptr);
        depth = static_cast<int>(widgetDepth);
    }
    // Set bits come out black and clear bits white. Each row of bits fills whole bytes, so a 10 x
    // 8 bitmap needs 16 bytes. Nothing here keeps the pixmap; freeing it is up to the caller.
    Pixmap pixmap = XCreatePixmapFromBitmapData(
        d->display, RootWindowOfScreen(screen),
        reinterpret_cast<char *>(const_cast<unsigned char *>(bits)), static_cast<unsigned>(width),
        static_cast<unsigned>(height), BlackPixelOfScreen(screen), WhitePixelOfScreen(screen),
        static_cast<unsigned>(depth));
    return pixmap ? pixmap : XmUNSPECIFIED_PIXMAP;
}
