/*
 * Connects the browser windows with the shell in one call, SHELL_LinkWindows. It copies the
 * display values from MAIN_Display into a static block, fills a table of function pointers that
 * refers to this block and installs it for the windows. It then gives the preferences dialog its
 * font and language functions, and the shell its hooks into the window list. The values are a
 * snapshot: a later change in MAIN_Display shows only after another call.
 */
#include "shell/winlink.h"

#include "conductor/window.h"
#include "shell/config.h"
#include "shell/fonts.h"
#include "shell/display.h"
#include "shell/helperdlg.h"
#include "shell/helpers.h"
#include "shell/mainloop.h"
#include "shell/services.h"
#include "shell/splash.h"
#include "shell/support.h"
#include "ui/prefs/prefdlg.h"
#include "ui/windows/progress.h"
#include "ui/windows/winlist.h"
#include "ui/windows/winshell.h"

namespace {

// Static, because the installed services point to it after SHELL_LinkWindows has returned.
WinDisplay g_display;

// What the measure cannot find stays unmeasured (-1).
void MeasureFrame(Widget shell, WinFrame *frame) {
    // WM_Frame is shared by all measurements, so it is reset first; otherwise the numbers of an
    // earlier window could pass for this one's.
    WM_Frame.clientX = WM_Frame.clientY = WM_Frame.extraWidth = WM_Frame.extraHeight = -1;
    WM_MeasureFrame(shell);
    frame->left = WM_Frame.clientX;
    frame->top = WM_Frame.clientY;
    frame->extraWidth = WM_Frame.extraWidth;
    frame->extraHeight = WM_Frame.extraHeight;
}

// The splash picture made once for the about box.
Pixmap SplashPicture(int *width, int *height) {
    // The unspecified value means not made yet. It stays while there is no shell or when creation
    // fails, so the next call tries again.
    static Pixmap picture = XmUNSPECIFIED_PIXMAP;
    if (picture == XmUNSPECIFIED_PIXMAP && MAIN_Display.shell) {
        picture = SPLASH_CreatePixmap(MAIN_Display.shell);
        if (!picture) picture = XmUNSPECIFIED_PIXMAP;
    }
    *width = SPLASH_GetWidth();
    *height = SPLASH_GetHeight();
    return picture;
}

// Accepts null, so a walk may step on from its end.
Plan *NextWindow(Plan *window) { return window ? window->next : nullptr; }

// Filled by position: the entries must keep the order of the fields in ShellWindowHooks.
const ShellWindowHooks kHooks = {PLAN_First, NextWindow, WIN_GetShell, STATUS_ShowText};

}  // namespace

void SHELL_LinkWindows(void) {
    const MainDisplay &d = MAIN_Display;
    g_display.display = d.display;
    // The context is taken from a widget, so without a shell it stays null.
    g_display.app = d.shell ? XtWidgetToApplicationContext(d.shell) : nullptr;
    g_display.applicationShell = d.shell;
    g_display.visual = d.visualInfo.visual;
    g_display.colormap = d.colormap;
    g_display.depth = d.depth;
    g_display.width = d.width;
    g_display.height = d.height;
    g_display.wmDeleteWindow = d.wmDeleteWindow;
    g_display.foreground = d.foreground;
    g_display.background = d.background;
    g_display.labelFontList = d.labelFontList;
    g_display.boldFontList = d.boldFontList;
    g_display.textFontList = d.mediumFontList;
    g_display.quirks = d.quirks;

    static WinShellServices services;
    // Clears what an earlier call left, so a service not assigned below is null.
    services = WinShellServices{};
    services.display = &g_display;
    services.PixmapFromData = XPM_CreateFromData;
    services.ReservePixmapFromData = XPM_ReserveFromData;
    services.DrawReservedPixmaps = XPM_DrawReserved;
    services.PixmapFromFile = XPM_LoadPixmapFile;
    services.SetNoneColor = XPM_SetNoneColor;
    services.MeasureFrame = MeasureFrame;
    services.Quit = MAIN_Quit;
    services.TasksRunning = MAIN_TasksRunning;
    services.CloseSplash = SPLASH_Close;
    services.SplashPicture = SplashPicture;
    services.HomeURL = CONFIG_HomeURL;
    services.InitialURL = CONFIG_InitialURL;
    services.HelpFile = CONFIG_HelpFile;
    services.FromHome = CONFIG_FromHome;
    services.WrapAtSpaces = STR_WrapAtSpaces;
    services.AllocColor = UI_AllocColor;
    services.ShowHelpers = HELPERS_ShowList;
    services.ShowSupport = SUPPORT_ShowInfo;
    services.ShowPreferences = PREFDLG_Show;
    services.DisplayLost = MAIN_DisplayLost;
    WIN_Install(&services);
    static const PrefsDialogServices kPrefsDialog = {
        VO_SYS_CountFontFamilies, VO_SYS_GetFontFamilyName, VO_SYS_FindFontFamily,
        PREFS_LanguageNames,      PREFS_LANGUAGE_COUNT,     PREFS_LanguageIndex,
    };
    PREFDLG_SetServices(&kPrefsDialog);
    UI_SetWindowHooks(&kHooks);
}
