#include "shell/splash.h"

#include <poll.h>
#include <stdio.h>
#include <string.h>

#include <X11/Shell.h>
#include <X11/xpm.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Xm.h>

#include "runtime/mem.h"
#include "runtime/str.h"
#include "runtime/messages.h"
#include "shell/display.h"
#include "shell/helpers.h"
#include "shell/startup.h"

namespace {

#include "shell/splash.xpm"

enum {
    MARGIN = 5,
    // A server that never maps the splash must not hold the start-up.
    MAP_WAIT_MILLISECONDS = 2000,
};

struct SplashRecord {
    Widget shell;
    Widget form;
    Widget drawingArea;
    Pixmap pixmap;
};

SplashRecord *g_current = nullptr;

bool g_unread = true;
// The file's picture as the picture library read it, or none; its lines
// are made only when asked for.
XpmImage g_picture;
bool g_fromFile = false;
char **g_data = nullptr;
bool g_dataMade = false;
int g_width = 0;
int g_height = 0;

Widget NearestShell(Widget widget) {
    while (widget != nullptr && !XtIsShell(widget)) widget = XtParent(widget);
    return widget;
}

bool Viewable(Display *display, Widget shell, bool *readable) {
    XWindowAttributes attributes;
    *readable =
        XtIsRealized(shell) && XGetWindowAttributes(display, XtWindow(shell), &attributes) != 0;
    return *readable && attributes.map_state == IsViewable;
}

}  // namespace

void SPLASH_EnsureImage(void) {
    if (!g_unread) return;
    g_unread = false;
    if (!SPLASH_LoadImage()) {
        char path[1200];
        XPM_PixmapPath(path, sizeof path, "_splash.xpm");
        fprintf(stderr, MSG_GetString(MSG_SPLASH_UNREADABLE), path);
        g_data = const_cast<char **>(splash_xpm);
        g_fromFile = false;
    }
    g_width = g_height = 0;
    if (g_fromFile) {
        g_width = int(g_picture.width);
        g_height = int(g_picture.height);
    } else if (g_data != nullptr && g_data[0] != nullptr) {
        sscanf(g_data[0], "%d %d", &g_width, &g_height);
    }
}

int SPLASH_LoadImage(void) {
    char path[1200];
    XPM_PixmapPath(path, sizeof path, "_splash.xpm");
    XpmImage picture;
    if (!XPM_ReadImage(path, &picture)) return 0;
    g_picture = picture;
    g_fromFile = true;
    g_data = nullptr;
    g_dataMade = false;
    return 1;
}

void SPLASH_FreeImage(void) {
    if (g_fromFile) XpmFreeXpmImage(&g_picture);
    if (g_dataMade && g_data != nullptr) XpmFree(g_data);
    g_data = nullptr;
    g_dataMade = false;
    g_fromFile = false;
    g_unread = true;
}

int SPLASH_GetWidth(void) {
    SPLASH_EnsureImage();
    return g_width;
}

int SPLASH_GetHeight(void) {
    SPLASH_EnsureImage();
    return g_height;
}

char **SPLASH_GetImageData(void) {
    SPLASH_EnsureImage();
    if (g_fromFile && !g_dataMade) {
        g_dataMade = true;
        if (XpmCreateDataFromXpmImage(&g_data, &g_picture, nullptr) != XpmSuccess) g_data = nullptr;
    }
    return g_data;
}

Pixmap SPLASH_CreatePixmap(Widget widget) {
    SPLASH_EnsureImage();
    return g_fromFile ? XPM_CreateFromImage(widget, &g_picture)
                      : XPM_CreateFromData(widget, g_data);
}

void SPLASH_Geometry(char *out, size_t size, int screenWidth, int screenHeight, int width,
                     int height) {
    const int w = width + 2 * MARGIN, h = height + 2 * MARGIN;
    snprintf(out, size, "%dx%d+%d+%d", w, h, screenWidth / 2 - w / 2, screenHeight / 2 - h / 2);
}

void UI_WaitUntilMapped(Widget widget) {
    Widget shell = NearestShell(widget);
    if (shell == nullptr) return;
    Widget top = shell;
    while (XtParent(top) != nullptr) top = XtParent(top);
    Display *display = XtDisplay(shell);
    XtAppContext app = XtWidgetToApplicationContext(shell);
    // Under a top-level shell that is not realized (the application shell
    // never is) nothing is waited for: the display is brought up to date.
    if (!XtIsRealized(shell) || !XtIsRealized(top)) {
        XmUpdateDisplay(top);
        return;
    }
    const int64_t deadline = STR_NowMilliseconds() + MAP_WAIT_MILLISECONDS;
    bool readable = false;
    while (!Viewable(display, shell, &readable) && readable) {
        // A top-level shell that is up but hidden will not let the child show.
        bool topReadable = false;
        if (top != shell && !Viewable(display, top, &topReadable) && topReadable) break;
        const int64_t left = deadline - STR_NowMilliseconds();
        if (left <= 0) break;
        if (XtAppPending(app) & XtIMXEvent) {
            XEvent event;
            XtAppNextEvent(app, &event);
            XtDispatchEvent(&event);
        } else {
            struct pollfd connection = {ConnectionNumber(display), POLLIN, 0};
            poll(&connection, 1, left < 50 ? (int)left : 50);
        }
    }
    XmUpdateDisplay(top);
}

void SPLASH_Show(void) {
    const MainDisplay &d = MAIN_Display;
    if (d.shell == nullptr || g_current != nullptr) return;
    SPLASH_EnsureImage();
    auto *record = static_cast<SplashRecord *>(MEM_Calloc(1, sizeof(SplashRecord)));
    if (record == nullptr) return;

    char title[256];
    snprintf(title, sizeof title, "%s%s", MSG_GetString(MSG_WELCOME_TO), MAIN_ProductName);
    char geometry[64];
    SPLASH_Geometry(geometry, sizeof geometry, d.width, d.height, g_width, g_height);

    record->shell = XtVaCreatePopupShell(
        "OstrelDialog", overrideShellWidgetClass, d.shell, XmNdepth, d.depth, XmNvisual,
        d.visualInfo.visual, XmNcolormap, d.colormap, XmNautoUnmanage, False, XmNdeleteResponse,
        XmDO_NOTHING, XmNgeometry, geometry, XmNtitle, title, nullptr);
    record->form =
        XtVaCreateWidget("splash", xmFormWidgetClass, record->shell, XmNcolormap, d.colormap,
                         XmNdepth, d.depth, XmNresizePolicy, XmRESIZE_NONE, nullptr);
    // The picture's transparent pixels take the application's background.
    Pixel previous = XPM_SetNoneColor(d.background);
    record->pixmap = SPLASH_CreatePixmap(record->form);
    XPM_SetNoneColor(previous);
    record->drawingArea = XtVaCreateManagedWidget(
        "drawingArea", xmDrawingAreaWidgetClass, record->form, XmNtopAttachment, XmATTACH_FORM,
        XmNtopOffset, MARGIN, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, MARGIN, XmNx, MARGIN,
        XmNy, MARGIN, XmNwidth, (Dimension)g_width, XmNheight, (Dimension)g_height,
        XmNbackgroundPixmap, record->pixmap, nullptr);

    g_current = record;
    XtManageChild(record->form);
    XtPopup(record->shell, XtGrabNone);
    XFlush(d.display);
    UI_WaitUntilMapped(record->form);
}

void SPLASH_Close(void) {
    SplashRecord *record = g_current;
    if (record == nullptr) return;
    g_current = nullptr;
    Display *display = XtDisplay(record->shell);
    XtPopdown(record->shell);
    XtDestroyWidget(record->shell);
    if (record->pixmap != None && record->pixmap != XPM_UNSPECIFIED_PIXMAP)
        XFreePixmap(display, record->pixmap);
    MEM_Free(record);
}

int SPLASH_IsShown(void) { return g_current != nullptr ? 1 : 0; }
