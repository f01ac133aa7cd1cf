// A browser window as the window code sees it: the conductor's Plan and the
// record hung on it (Plan::ui) with the widgets, the progress stack, the
// status line, the globe, the dialogs and what the user last typed.
#pragma once

#include <X11/Intrinsic.h>

#include "conductor/plan.h"

struct DialogRecord;
struct WaitEntry;

// Every widget of a browser window, NULL until created. The widgets go with
// the shell; the record is freed when the window closes.
struct PlanWidgets {
    int height;
    int width;
    int x;
    int y;
    Plan *plan;
    // The document popup menu, made on first use.
    Widget popupMenu;
    Widget cloneWin, setHome, popupSeparator1, loadMissing, openImage, downLoadImage,
        popupSeparator2, openLink, openLinkNewWin, downLoadLink, addLinkHotlist;
    Widget mainForm, statusForm, htmlForm, toolForm;
    Widget menuBar, cascadeHelp, cascadeWindows, cascadeURL, urlMenuShell, urlMenu, cascadeNavigate,
        cascadeEdit, cascadeFile;
    Widget fileMenuShell, fileMenu, exit, separator1, printerSetup, print, separator, saveAs, close,
        openLocal, openURL, newWindow;
    Widget editMenuShell, editMenu, preferences, separator4, viewSource, separator3, findAgain,
        find, separator2, selectAll;
    Widget navigateMenuShell, navigateMenu, reload, loadMissingImages, separator6, addToHotList,
        hotList, history, separator5, home, forward, back;
    Widget windowsMenuShell, windowsMenu, separator7, cascade, tile;
    Widget helpMenuShell, helpMenu, helpPage, separator8, about;
    Widget globeArea, urlText, urlLabel, arrowRight, arrowLeft;
    // Both the document form: the bar colours come from the first, the
    // document view is a child of the second.
    Widget colourSource, documentParent;
    Widget waitFrame, statusFrame, statusLabel, waitArea;
    Widget helpers;
    Widget toolBar;
    Widget toolBarRC[6];
    Widget tbHome, tbOpenURL, tbOpenLocal, tbReload, tbLoadMissingImages, tbFind, tbFindAgain,
        tbPrint, tbSaveAs, tbHotList, tbAddToHotList, tbHelp, tbStop;
};

enum { WIN_MENU_TITLE_SIZE = 256 };

// One entry of a window's Windows menu; the first lives in the window's
// record, the rest are allocated and reused from rebuild to rebuild.
struct WindowMenuEntry {
    Widget toggle;
    char title[WIN_MENU_TITLE_SIZE];
    Plan *window;
    WindowMenuEntry *next;
};

enum {
    WIN_STATUS_SIZE = 256,   // the override text: 255 characters at most
    WIN_STATUS_HEIGHT = 25,  // the status bar with one line of text
    WIN_TYPED_URL_SIZE = 1028,
};

struct PlanUI {
    char statusText[WIN_STATUS_SIZE];  // empty: the top progress entry's text shows
    int statusHint;                    // 1: the override text is a hint, on one line
    char *shownStatus;                 // the status line's text as last set (MEM); null before
    // The main form's size the status line was last laid out for.
    int statusLaidWidth, statusLaidHeight;
    // A status line that needs fewer lines gives them back a moment later:
    // help and texts changing as the pointer moves do not move the layout
    // at every step. 0: none waits.
    XtIntervalId statusShrinkTimer;
    int statusShrinkNow;  // 1 while the lines are given back
    // The status line's lines changed the document area's size: the view is
    // told at the next turn, not from within whatever set the text. 0: none.
    XtIntervalId statusGeometryTimer;
    XtIntervalId globeTimer;  // 0: none
    DialogRecord *errorDialog;
    int lastPercent;
    int16_t globeFrame;  // 0..15
    int16_t globeSuspended;
    Widget *viewParents;  // one entry: the document form (Plan::documentArea)
    Widget shell;
    GC barGC;
    Pixel barForeground;
    Pixel barBackground;
    PlanWidgets *widgets;
    WindowMenuEntry *menuTail;
    WindowMenuEntry firstEntry;
    char lastTypedURL[WIN_TYPED_URL_SIZE];
    int showingURL;  // 1 while WIN_ShowURL sets the URL field
    DialogRecord *openDialog;
    WaitEntry *waitTop;
    // The find text and match case live in the Plan (findText, findOption).
    int startFromTop;
};

// The window code's record of a window; NULL for a window without one.
inline PlanUI *WIN_UI(Plan *window) { return window ? static_cast<PlanUI *>(window->ui) : nullptr; }
inline PlanWidgets *WIN_Widgets(Plan *window) {
    PlanUI *ui = WIN_UI(window);
    return ui ? ui->widgets : nullptr;
}
