// The document popup menu of a browser window and the windows' icon.
#include "ui/windows/popup.h"

#include <stdio.h>

#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/Xm.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "conductor/loadurl.h"
#include "conductor/window.h"
#include "runtime/messages.h"
#include "runtime/str.h"
#include "ui/windows/pictures.h"
#include "ui/windows/planui.h"
#include "ui/windows/toolbar.h"
#include "ui/windows/winlist.h"
#include "ui/windows/winshell.h"

namespace {

// Four separate sets of numbers share this enum, and their values overlap: 4 is ITEM_OPEN_IMAGE,
// FLAG_OVER_LINK and PART_LINK alike. The compiler will not notice a name from the wrong set.
enum {
    ITEM_CLONE = 1,
    ITEM_SET_HOME = 2,
    ITEM_LOAD_MISSING = 3,
    ITEM_OPEN_IMAGE = 4,
    ITEM_OPEN_LINK = 5,
    ITEM_OPEN_LINK_NEW = 6,
    ITEM_SAVE_LINK = 7,
    ITEM_ADD_LINK = 8,
    ITEM_SAVE_IMAGE = 9,
    // A bit to be tested in the flags given to POPUP_Show, unlike the image states below, which
    // are compared as whole values.
    FLAG_OVER_LINK = 4,
    IMAGE_LOADED = 1,
    IMAGE_NONE = 3,
    PART_LINK = 4,
    PART_IMAGE = 16,
};

// The member pointer tells POPUP_Create which PlanWidgets field receives the new widget, so a
// single loop can fill fields that have different names. Separators leave the mnemonic and the
// code at 0.
struct PopupItem {
    const char *name;
    MessageName label;  // MSG_NONE: a separator
    char mnemonic;
    int code;
    Widget PlanWidgets::*field;
};

// Row order is menu order; the codes do not follow it, as ITEM_SAVE_IMAGE is 9 but stands in the
// middle. A new row needs its own code, a case in POPUP_OnItem and a mnemonic that no other row
// uses.
const PopupItem kItems[] = {
    {"clone_win", MSG_POPUP_CLONE_WINDOW, 'c', ITEM_CLONE, &PlanWidgets::cloneWin},
    {"set_home", MSG_POPUP_SET_HOME, 'h', ITEM_SET_HOME, &PlanWidgets::setHome},
    {"html_popup_separator1", MSG_NONE, 0, 0, &PlanWidgets::popupSeparator1},
    {"load_missing", MSG_POPUP_LOAD_MISSING, 'l', ITEM_LOAD_MISSING, &PlanWidgets::loadMissing},
    {"open_image", MSG_POPUP_OPEN_IMAGE, 'o', ITEM_OPEN_IMAGE, &PlanWidgets::openImage},
    {"down_load_image", MSG_POPUP_SAVE_IMAGE, 'd', ITEM_SAVE_IMAGE, &PlanWidgets::downLoadImage},
    {"html_popup_separator2", MSG_NONE, 0, 0, &PlanWidgets::popupSeparator2},
    {"open_link", MSG_POPUP_OPEN_LINK, 'p', ITEM_OPEN_LINK, &PlanWidgets::openLink},
    {"open_link_new_win", MSG_POPUP_OPEN_LINK_NEW, 'k', ITEM_OPEN_LINK_NEW,
     &PlanWidgets::openLinkNewWin},
    {"down_load_link", MSG_POPUP_SAVE_LINK, 'w', ITEM_SAVE_LINK, &PlanWidgets::downLoadLink},
    {"add_link_hotlist", MSG_POPUP_ADD_LINK, 'a', ITEM_ADD_LINK, &PlanWidgets::addLinkHotlist},
};

// The icons, made on first use and shared by every window: none until
// then, XmUNSPECIFIED_PIXMAP when there is none.
Pixmap g_bitmapIcon = None;
Pixmap g_colourIcon = None;
// The colour icon's size, known once it is made.
unsigned g_colourIconWidth = 0;
unsigned g_colourIconHeight = 0;

// Accepts a widget that was not created, so callers can pass PlanWidgets fields without testing
// them.
void Sensitive(Widget widget, bool on) {
    if (widget) XtSetSensitive(widget, on ? True : False);
}

// Treats "not made yet" and "could not be made" alike: in both cases there is no pixmap to draw
// with. MakeIcons compares with None directly where it has to tell them apart.
bool Unspecified(Pixmap pixmap) { return pixmap == XmUNSPECIFIED_PIXMAP || pixmap == None; }

// The size of colour icon the window manager takes: 64, less 32 for every
// published size smaller than that; 32 when it publishes none.
int ColourIconSize(Display *display, Window root) {
    // Each published size is compared with the value reached so far, not with 64. A single 48 x 48
    // gives 32; two entries of 32 x 32 also give 32, since the second is not smaller; 16 x 16
    // followed by 24 x 24 gives 0, for which MakeIcons makes no colour icon.
    XIconSize *sizes = nullptr;
    int count = 0;
    if (!XGetIconSizes(display, root, &sizes, &count) || !sizes || count == 0) {
        if (sizes) XFree(sizes);
        return 32;
    }
    int size = 64;
    for (int i = 0; i < count; ++i)
        if (sizes[i].max_height < size || sizes[i].max_width < size) size -= 32;
    XFree(sizes);
    return size;
}

// Called for every window but does its work once: each icon's variable leaves None on the first
// attempt, whether that succeeds or not, so a failure is not tried again.
void MakeIcons(const WinDisplay *d) {
    const WinShellServices *shell = WIN_Shell();
    Screen *screen = DefaultScreenOfDisplay(d->display);
    if (g_bitmapIcon == None) {
        // The icon pixmap must be one bit deep, which a picture file read at
        // the display's depth is not: it is always the built-in bitmap.
        g_bitmapIcon = XCreatePixmapFromBitmapData(
            d->display, RootWindowOfScreen(screen),
            reinterpret_cast<char *>(const_cast<unsigned char *>(WIN_IconBitmap32)), 32, 32, 1, 0,
            1);
        if (!g_bitmapIcon) g_bitmapIcon = XmUNSPECIFIED_PIXMAP;
        // A one-bit display gets no colour icon; marking it here also makes the block below skip.
        if (d->depth == 1) g_colourIcon = XmUNSPECIFIED_PIXMAP;
    }
    if (g_colourIcon == None) {
        const int size = ColourIconSize(d->display, RootWindowOfScreen(screen));
        // Set before the attempts, so that an unsupported size or a missing service leaves a
        // definite "none" behind.
        g_colourIcon = XmUNSPECIFIED_PIXMAP;
        if (size == 32 || size == 64) {
            if (shell->PixmapFromFile)
                g_colourIcon =
                    shell->PixmapFromFile(nullptr, size == 32 ? "icon32c.xpm" : "icon64c.xpm");
            // A picture from a file tells its size once; the built-in one
            // carries it.
            Window root;
            int x, y;
            unsigned border, depth;
            // The size is needed to create the icon window. If the server cannot report it, the
            // picture from the file is given up and the built-in one is tried next.
            if (!Unspecified(g_colourIcon) &&
                !XGetGeometry(d->display, g_colourIcon, &root, &x, &y, &g_colourIconWidth,
                              &g_colourIconHeight, &border, &depth))
                g_colourIcon = XmUNSPECIFIED_PIXMAP;
            const char *const *data = size == 32 ? WIN_IconXpm32 : WIN_IconXpm64;
            // The first string of XPM data begins with width and height, so "32 32" at its start
            // yields a 32 x 32 icon. If two numbers cannot be read, the icon counts as absent,
            // because a window cannot be made without a size.
            if (Unspecified(g_colourIcon) && shell->PixmapFromData) {
                g_colourIcon = shell->PixmapFromData(nullptr, const_cast<char **>(data));
                if (!Unspecified(g_colourIcon) &&
                    sscanf(data[0], "%u %u", &g_colourIconWidth, &g_colourIconHeight) != 2)
                    g_colourIcon = XmUNSPECIFIED_PIXMAP;
            }
        }
    }
}

}  // namespace

// Prefers the colour picture, shown as the background of a separate icon window. The one-bit
// pixmap is used when there is no colour icon or no window could be made for it.
void WIN_SetWindowIcon(Widget shell) {
    const WinDisplay *d = WIN_Display();
    if (!d || !shell) return;
    MakeIcons(d);
    bool done = false;
    if (!Unspecified(g_colourIcon)) {
        Window root = RootWindowOfScreen(DefaultScreenOfDisplay(d->display));
        Window icon = None;
        // An icon window the shell already has is used again, so a repeated call does not create
        // another.
        XtVaGetValues(shell, XmNiconWindow, &icon, nullptr);
        if (!icon) {
            icon = XCreateSimpleWindow(d->display, root, 0, 0, g_colourIconWidth,
                                       g_colourIconHeight, 0, 0, 0);
            if (icon) XtVaSetValues(shell, XmNiconWindow, icon, nullptr);
        }
        if (icon) {
            // A new background pixmap does not repaint a window by itself; clearing the window
            // makes it show.
            XSetWindowBackgroundPixmap(d->display, icon, g_colourIcon);
            XClearWindow(d->display, icon);
            done = true;
        }
    }
    if (!done && !Unspecified(g_bitmapIcon))
        XtVaSetValues(shell, XmNiconPixmap, g_bitmapIcon, nullptr);
}

// Does not check for an existing menu: POPUP_Show calls it only while popupMenu is NULL.
void POPUP_Create(Plan *window) {
    PlanWidgets *w = WIN_Widgets(window);
    const WinDisplay *d = WIN_Display();
    if (!w || !d) return;
    // The five settings below fill this array completely, so a sixth needs a larger one.
    Arg args[5];
    Cardinal n = 0;
    XtSetArg(args[n], XmNwidth, 1), ++n;
    XtSetArg(args[n], XmNheight, 1), ++n;
    XtSetArg(args[n], XmNdepth, d->depth), ++n;
    XtSetArg(args[n], XmNvisual, d->visual), ++n;
    XtSetArg(args[n], XmNcolormap, d->colormap), ++n;
    // Under the application shell: a popup menu grabs its parent's third
    // button, which the window's document must keep for itself.
    w->popupMenu =
        XmCreatePopupMenu(d->applicationShell, const_cast<char *>("html_popup"), args, n);
    for (const PopupItem &item : kItems) {
        if (item.label == MSG_NONE) {
            w->*item.field =
                XtVaCreateManagedWidget(item.name, xmSeparatorWidgetClass, w->popupMenu, nullptr);
            continue;
        }
        XmString label = XmStringCreateLtoR(const_cast<char *>(MSG_GetString(item.label)),
                                            const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
        // The casts matter in a variable argument list: Xt reads each value at pointer width, and
        // a plain char or int could be passed narrower than that.
        Widget button = XtVaCreateManagedWidget(
            item.name, xmPushButtonWidgetClass, w->popupMenu, XmNcolormap, d->colormap, XmNdepth,
            d->depth, XmNfontList, d->labelFontList, XmNlabelString, label, XmNmnemonic,
            static_cast<KeySym>(item.mnemonic), XmNuserData, static_cast<intptr_t>(item.code),
            nullptr);
        XmStringFree(label);
        // The window travels as client data, which is how POPUP_OnItem knows whose menu was used.
        XtAddCallback(button, XmNactivateCallback, POPUP_OnItem, window);
        w->*item.field = button;
    }
}

// Sets which items can be chosen for what lies under the pointer, places the menu and pops it up.
// The menu is created once and keeps its state between uses, so every item that depends on the
// context is set again each time.
void POPUP_Show(Plan *window, const char *kind, uint32_t flags, int imageState, int x, int y) {
    PlanWidgets *w = WIN_Widgets(window);
    if (!w) return;
    if (!w->popupMenu) POPUP_Create(window);
    if (!w->popupMenu) return;
    const bool link = (flags & FLAG_OVER_LINK) != 0;
    for (Widget item : {w->openLink, w->openLinkNewWin, w->downLoadLink, w->addLinkHotlist})
        Sensitive(item, link);
    // The image items start disabled and are enabled by state: a loaded image can be opened or
    // saved, IMAGE_NONE enables nothing, and any other state offers loading.
    Sensitive(w->loadMissing, false);
    Sensitive(w->openImage, false);
    Sensitive(w->downLoadImage, false);
    if (kind && STR_CaseCompare(kind, "image") == 0) {
        if (imageState == IMAGE_LOADED) {
            Sensitive(w->openImage, true);
            Sensitive(w->downLoadImage, true);
        } else if (imageState != IMAGE_NONE) {
            Sensitive(w->loadMissing, true);
        }
    }
    // x and y count from the document form's corner, while the menu needs root coordinates. With
    // the form at 100, 200 on the screen, the point 10, 20 becomes 110, 220. Without a form the
    // point is used as it is.
    Position rootX = 0, rootY = 0;
    if (w->htmlForm) XtTranslateCoords(w->htmlForm, 0, 0, &rootX, &rootY);
    XtVaSetValues(w->popupMenu, XmNx, rootX + x, XmNy, rootY + y, nullptr);
    // Managing the menu is what pops it up, so its position has to be set before this.
    XtManageChild(w->popupMenu);
}

// Fetches the window's current URL again with GET into a new window; the document already on
// display is not copied.
void POPUP_CloneWindow(Plan *window) {
    if (!window) return;
    LoadRequest load;
    LOADREQ_Init(&load, window->url, "GET");
    CD_LoadURL(&load, {nullptr, nullptr, LOAD_NEW_WINDOW});
}

void POPUP_SetHome(Plan *window) { PLAN_SetHomeToCurrent(window); }

void POPUP_OnItem(Widget item, XtPointer client, XtPointer) {
    auto *window = static_cast<Plan *>(client);
    if (!window) return;
    // Xt stores the resource at pointer width, so the variable must be an XtPointer and is
    // narrowed to a number afterwards.
    XtPointer code = nullptr;
    XtVaGetValues(item, XmNuserData, &code, nullptr);
    switch (reinterpret_cast<intptr_t>(code)) {
    case ITEM_CLONE:
        POPUP_CloneWindow(window);
        break;
    case ITEM_SET_HOME:
        POPUP_SetHome(window);
        break;
    case ITEM_LOAD_MISSING:
        PLAN_LoadPopupImage(window);
        break;
    // Passes the same 2 as the item that opens a link in a new window; the save items pass 3. The
    // last argument selects the image or the link under the pointer.
    case ITEM_OPEN_IMAGE:
        PLAN_OpenLink(window, 2, PART_IMAGE);
        break;
    case ITEM_SAVE_IMAGE:
        PLAN_OpenLink(window, 3, PART_IMAGE);
        break;
    case ITEM_OPEN_LINK:
        PLAN_OpenLink(window, 1, PART_LINK);
        break;
    case ITEM_OPEN_LINK_NEW:
        PLAN_OpenLink(window, 2, PART_LINK);
        break;
    case ITEM_SAVE_LINK:
        PLAN_OpenLink(window, 3, PART_LINK);
        break;
    case ITEM_ADD_LINK:
        PLAN_AddLinkToHotlist(window, PART_LINK);
        break;
    default:
        break;
    }
}
