// The widget tree of a browser window and its menu bar.
#include "ui/windows/widgets.h"

#include <X11/Intrinsic.h>
#include <Xm/ArrowB.h>
#include <Xm/CascadeB.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/MenuShell.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <cstring>

#include "conductor/custom.h"
#include "conductor/loadurl.h"
#include "conductor/prefs.h"
#include "conductor/window.h"
#include "include/api_view.h"
#include "include/load_request.h"
#include "include/rect.h"
#include "conductor/viewhost.h"
#include "runtime/messages.h"
#include "runtime/url.h"
#include "ui/windows/commands.h"
#include "ui/windows/custommenu.h"
#include "ui/windows/dialogs.h"
#include "ui/windows/planui.h"
#include "ui/windows/progress.h"
#include "ui/windows/toolbar.h"
#include "ui/windows/winlist.h"
#include "ui/windows/winmenu.h"
#include "ui/windows/winshell.h"

namespace {

// These markers are kept in the XmNuserData of urlLabel and say which text it shows.
// URL_TextChanged compares the marker it wants with the one stored, so the label is set again only
// when the state really changes.
enum {
    LABEL_SHOWS_URL = 0,
    LABEL_SHOWS_GO_TO = 1,
    // Set at creation and never asked for by URL_TextChanged, so the first change of the field
    // differs from it whichever text is due. That first change also gives the label its visible
    // colour.
    LABEL_NEW = 2,
};

// One menu item: widget name, where the widget is kept and the command it
// issues, then its label message with the mnemonic, the accelerator and the
// status help, each set by name so that a row reads by itself. A separator
// has no label.
struct MenuItem {
    const char *name;
    // A pointer to a member, not a widget: the tables are shared constants, and CreateItem stores
    // the new widget through it into the PlanWidgets of the window being built.
    Widget PlanWidgets::*field;
    // Goes into the button's XmNuserData, where the callbacks find it again, since their client
    // data is just the window. Separators have 0, which MENU_HelpMessage refuses to look up.
    int code;
    // MSG_NONE is what makes CreateItem build a separator, so a row for a button must call Label.
    MessageName label = MSG_NONE;
    char mnemonic = 0;
    // Message 0 of the run is the key in translation syntax and message 1 the text beside the
    // label. An empty run gives the item no accelerator.
    MessageRun accelerator = MSG_RUN_NONE;  // the accelerator and the text the menu shows
    bool acceleratorF1 = false;             // the Help item's literal accelerator
    MessageName help = MSG_NONE;            // the status line's help while the item is armed
    // Made insensitive at creation; MENU_UpdateSensitivity alone changes it.
    bool insensitive = false;

    // This and the setters below return a changed copy and leave the row they are called on alone.
    // That lets calls be chained in a constant expression, so the tables need no code at start-up.
    constexpr MenuItem Label(MessageName message, char key) const {
        MenuItem item = *this;
        item.label = message;
        item.mnemonic = key;
        return item;
    }
    constexpr MenuItem Accelerator(MessageRun keyAndText) const {
        MenuItem item = *this;
        item.accelerator = keyAndText;
        return item;
    }
    constexpr MenuItem AcceleratorF1() const {
        MenuItem item = *this;
        item.acceleratorF1 = true;
        return item;
    }
    constexpr MenuItem Help(MessageName message) const {
        MenuItem item = *this;
        item.help = message;
        return item;
    }
    constexpr MenuItem Insensitive() const {
        MenuItem item = *this;
        item.insensitive = true;
        return item;
    }
};

// The remaining members keep their defaults: no label, no accelerator, no help, and sensitive. The
// order of the three values must follow the order of the members in MenuItem.
constexpr MenuItem Item(const char *name, Widget PlanWidgets::*field, int code) {
    return MenuItem{name, field, code};
}
constexpr MenuItem Separator(const char *name, Widget PlanWidgets::*field) {
    return MenuItem{name, field, 0};
}

// One menu of the bar: its cascade button with the label message, mnemonic
// and place on the bar, its menu shell and its pane of items, set by name
// as the items are.
struct MenuDef {
    const char *cascade;
    Widget PlanWidgets::*cascadeField;
    const MenuItem *items;
    // The length of items, which is walked by index when the menu is filled and when help is
    // looked up. It is 0 for the custom URL menu, whose items do not come from a table.
    int count;
    MessageName label = MSG_NONE;
    char mnemonic = 0;
    // Used when CreateMenu is told that the button is placed. The custom URL menu leaves both at 0
    // and passes false, so they never reach its widget.
    int x = 0;
    int width = 0;
    const char *shell = nullptr;
    Widget PlanWidgets::*shellField = nullptr;
    const char *pane = nullptr;
    Widget PlanWidgets::*paneField = nullptr;
    // The initial size given to the pane when it is created, still empty; the items are added
    // later by another call.
    int paneWidth = 0;
    int paneHeight = 0;

    constexpr MenuDef Label(MessageName message, char key) const {
        MenuDef menu = *this;
        menu.label = message;
        menu.mnemonic = key;
        return menu;
    }
    // Where the cascade button stands on the bar and how wide it is.
    constexpr MenuDef Place(int left, int buttonWidth) const {
        MenuDef menu = *this;
        menu.x = left;
        menu.width = buttonWidth;
        return menu;
    }
    constexpr MenuDef Shell(const char *name, Widget PlanWidgets::*field) const {
        MenuDef menu = *this;
        menu.shell = name;
        menu.shellField = field;
        return menu;
    }
    constexpr MenuDef Pane(const char *name, Widget PlanWidgets::*field, int w, int h) const {
        MenuDef menu = *this;
        menu.pane = name;
        menu.paneField = field;
        menu.paneWidth = w;
        menu.paneHeight = h;
        return menu;
    }
};

// N is deduced from the table, so a row added to or taken from an item array changes the count by
// itself. An array is required: a plain pointer would not match the parameter.
template <int N>
constexpr MenuDef Menu(const char *cascade, Widget PlanWidgets::*field,
                       const MenuItem (&items)[N]) {
    return MenuDef{cascade, field, items, N};
}

// Items are created in table order, which is their order in the pane. The mnemonics within one
// pane must differ: here N, U, O, C, S, P, r and x. Printer setup therefore takes 'r', as 'P'
// belongs to print.
constexpr MenuItem kFileItems[] = {
    Item("newWindow", &PlanWidgets::newWindow, CMD_NEW_WINDOW)
        .Label(MSG_MENU_NEW_WINDOW, 'N')
        .Accelerator(MSG_RUN_KEY_NEW_WINDOW)
        .Help(MSG_HELP_NEW_WINDOW),
    Item("openURL", &PlanWidgets::openURL, CMD_OPEN_URL)
        .Label(MSG_MENU_OPEN_URL, 'U')
        .Accelerator(MSG_RUN_KEY_OPEN_URL)
        .Help(MSG_HELP_OPEN_URL),
    Item("openLocal", &PlanWidgets::openLocal, CMD_OPEN_LOCAL)
        .Label(MSG_MENU_OPEN_LOCAL, 'O')
        .Accelerator(MSG_RUN_KEY_OPEN_LOCAL)
        .Help(MSG_HELP_OPEN_LOCAL),
    Item("close", &PlanWidgets::close, CMD_CLOSE)
        .Label(MSG_CLOSE, 'C')
        .Accelerator(MSG_RUN_KEY_CLOSE)
        .Help(MSG_HELP_CLOSE),
    Item("saveAs", &PlanWidgets::saveAs, CMD_SAVE_AS)
        .Label(MSG_MENU_SAVE_AS, 'S')
        .Accelerator(MSG_RUN_KEY_SAVE_AS)
        .Help(MSG_HELP_SAVE_AS),
    Separator("separator", &PlanWidgets::separator),
    Item("print", &PlanWidgets::print, CMD_PRINT)
        .Label(MSG_MENU_PRINT, 'P')
        .Accelerator(MSG_RUN_KEY_PRINT)
        .Help(MSG_HELP_PRINT),
    Item("printerSetup", &PlanWidgets::printerSetup, CMD_PRINTER_SETUP)
        .Label(MSG_MENU_PRINTER_SETUP, 'r')
        .Help(MSG_HELP_PRINTER_SETUP),
    Separator("separator1", &PlanWidgets::separator1),
    Item("exit", &PlanWidgets::exit, CMD_EXIT)
        .Label(MSG_MENU_EXIT, 'x')
        .Accelerator(MSG_RUN_KEY_EXIT)
        .Help(MSG_HELP_EXIT),
};
// Select all and find again start insensitive. A new row that depends on the state of the page
// needs the same mark, and MENU_UpdateSensitivity has to know its widget to turn it on.
constexpr MenuItem kEditItems[] = {
    Item("selectAll", &PlanWidgets::selectAll, CMD_SELECT_ALL)
        .Label(MSG_MENU_SELECT_ALL, 'A')
        .Accelerator(MSG_RUN_KEY_SELECT_ALL)
        .Help(MSG_HELP_SELECT_ALL)
        .Insensitive(),
    Separator("separator2", &PlanWidgets::separator2),
    Item("find", &PlanWidgets::find, CMD_FIND)
        .Label(MSG_MENU_FIND, 'F')
        .Accelerator(MSG_RUN_KEY_FIND)
        .Help(MSG_HELP_FIND),
    Item("findAgain", &PlanWidgets::findAgain, CMD_FIND_AGAIN)
        .Label(MSG_MENU_FIND_AGAIN, 'g')
        .Accelerator(MSG_RUN_KEY_FIND_AGAIN)
        .Help(MSG_HELP_FIND_AGAIN)
        .Insensitive(),
    Separator("separator3", &PlanWidgets::separator3),
    Item("viewSource", &PlanWidgets::viewSource, CMD_VIEW_SOURCE)
        .Label(MSG_MENU_VIEW_SOURCE, 'V')
        .Help(MSG_HELP_VIEW_SOURCE),
    Separator("separator4", &PlanWidgets::separator4),
    Item("preferences", &PlanWidgets::preferences, CMD_PREFERENCES)
        .Label(MSG_MENU_PREFERENCES, 'r')
        .Help(MSG_HELP_PREFERENCES),
    Item("helpers", &PlanWidgets::helpers, CMD_HELPERS)
        .Label(MSG_MENU_HELPERS, 'H')
        .Help(MSG_HELP_HELPERS),
};
// Back, forward, add to hotlist, load missing images and reload start insensitive, while home,
// history and the hotlist can be used at once. The codes of back and forward are also carried by
// the two arrow buttons, so both ways reach the same command.
constexpr MenuItem kNavigateItems[] = {
    Item("back", &PlanWidgets::back, CMD_BACK)
        .Label(MSG_MENU_BACK, 'B')
        .Accelerator(MSG_RUN_KEY_BACK)
        .Help(MSG_HELP_BACK)
        .Insensitive(),
    Item("forward", &PlanWidgets::forward, CMD_FORWARD)
        .Label(MSG_MENU_FORWARD, 'F')
        .Help(MSG_HELP_FORWARD)
        .Insensitive(),
    Item("home", &PlanWidgets::home, CMD_HOME).Label(MSG_MENU_HOME, 'm').Help(MSG_HELP_HOME),
    Separator("separator5", &PlanWidgets::separator5),
    Item("history", &PlanWidgets::history, CMD_HISTORY)
        .Label(MSG_MENU_HISTORY, 'i')
        .Accelerator(MSG_RUN_KEY_HISTORY)
        .Help(MSG_HELP_HISTORY),
    Item("hotList", &PlanWidgets::hotList, CMD_HOTLIST)
        .Label(MSG_MENU_HOTLIST, 'H')
        .Accelerator(MSG_RUN_KEY_HOTLIST)
        .Help(MSG_HELP_HOTLIST),
    Item("addToHotList", &PlanWidgets::addToHotList, CMD_ADD_TO_HOTLIST)
        .Label(MSG_MENU_ADD_TO_HOTLIST, 'A')
        .Help(MSG_HELP_ADD_TO_HOTLIST)
        .Insensitive(),
    Separator("separator6", &PlanWidgets::separator6),
    Item("loadMissingImages", &PlanWidgets::loadMissingImages, CMD_LOAD_MISSING_IMAGES)
        .Label(MSG_MENU_LOAD_MISSING_IMAGES, 'L')
        .Help(MSG_HELP_LOAD_MISSING_IMAGES)
        .Insensitive(),
    Item("reload", &PlanWidgets::reload, CMD_RELOAD)
        .Label(MSG_MENU_RELOAD, 'R')
        .Accelerator(MSG_RUN_KEY_RELOAD)
        .Help(MSG_HELP_RELOAD)
        .Insensitive(),
};
constexpr MenuItem kWindowsItems[] = {
    Item("tile", &PlanWidgets::tile, CMD_TILE).Label(MSG_MENU_TILE, 'T').Help(MSG_HELP_TILE),
    Item("cascade", &PlanWidgets::cascade, CMD_CASCADE)
        .Label(MSG_MENU_CASCADE, 'C')
        .Help(MSG_HELP_CASCADE),
    Separator("separator7", &PlanWidgets::separator7),
};
// The help page row uses the literal F1 key instead of a message run, so its accelerator does not
// vary with the message texts.
constexpr MenuItem kHelpItems[] = {
    Item("ostrelHelpPage", &PlanWidgets::helpPage, CMD_HELP_PAGE)
        .Label(MSG_MENU_HELP_PAGE, 'H')
        .AcceleratorF1()
        .Help(MSG_HELP_HELP_PAGE),
    Separator("separator8", &PlanWidgets::separator8),
    Item("aboutOstrel", &PlanWidgets::about, CMD_ABOUT)
        .Label(MSG_MENU_ABOUT, 'A')
        .Help(MSG_HELP_ABOUT),
};

// The places on the bar leave 5 pixels between neighbours, as XmNspacing does: File runs from 5 to
// 45, Edit from 50 to 94, Navigate from 99 to 176 and Windows from 181 to 260. A wider button
// means moving those after it.
constexpr MenuDef kFile = Menu("cascadeFile", &PlanWidgets::cascadeFile, kFileItems)
                              .Label(MSG_MENU_FILE, 'F')
                              .Place(5, 40)
                              .Shell("fileMenuMenuShell", &PlanWidgets::fileMenuShell)
                              .Pane("fileMenu", &PlanWidgets::fileMenu, 183, 248);
constexpr MenuDef kEdit = Menu("cascadeEdit", &PlanWidgets::cascadeEdit, kEditItems)
                              .Label(MSG_MENU_EDIT, 'E')
                              .Place(50, 44)
                              .Shell("editMenuMenuShell", &PlanWidgets::editMenuShell)
                              .Pane("editMenu", &PlanWidgets::editMenu, 195, 202);
constexpr MenuDef kNavigate = Menu("cascadeNavigate", &PlanWidgets::cascadeNavigate, kNavigateItems)
                                  .Label(MSG_MENU_NAVIGATE, 'N')
                                  .Place(99, 77)
                                  .Shell("navigateMenuMenuShell", &PlanWidgets::navigateMenuShell)
                                  .Pane("navigateMenu", &PlanWidgets::navigateMenu, 259, 200);
constexpr MenuDef kWindows = Menu("cascadeWindows", &PlanWidgets::cascadeWindows, kWindowsItems)
                                 .Label(MSG_MENU_WINDOWS, 'W')
                                 .Place(181, 79)
                                 .Shell("windowsMenuMenuShell", &PlanWidgets::windowsMenuShell)
                                 .Pane("windowsMenu", &PlanWidgets::windowsMenu, 72, 54);
// Stands apart from the run of the other four. MENU_CreateMenuBar also names its cascade as the
// bar's help widget, which Motif sets at the far end of the bar.
constexpr MenuDef kHelp = Menu("cascadeHelp", &PlanWidgets::cascadeHelp, kHelpItems)
                              .Label(MSG_MENU_HELP, 'H')
                              .Place(605, 47)
                              .Shell("helpMenuMenuShell", &PlanWidgets::helpMenuShell)
                              .Pane("helpMenu", &PlanWidgets::helpMenu, 202, 54);
// Searched by MENU_HelpMessage for the help of a command. A new standard menu must be added here
// as well as in MENU_CreateMenuBar and MENU_FillMenuBar, or its items show no help. The custom URL
// menu is not in the list.
const MenuDef *const kMenus[] = {&kFile, &kEdit, &kNavigate, &kWindows, &kHelp};

const WinDisplay *D() { return WIN_Display(); }

// Makes one row of a pane and records its widget in w. The pane must exist already, and w->plan
// must be set, since it becomes the client data of the callbacks.
void CreateItem(PlanWidgets *w, Widget pane, const MenuItem &item) {
    if (item.label == MSG_NONE) {
        // A separator issues no command, so it gets no user data and no callbacks.
        w->*item.field = XtVaCreateManagedWidget(item.name, xmSeparatorWidgetClass, pane, nullptr);
        return;
    }
    const WinDisplay *d = D();
    // The Help menu names the product as the about box does, from the
    // customisation.
    char text[256];
    // The compound strings made here belong to this function. The button takes its own copies when
    // it is created, so they are freed after that and not before.
    XmString label = DLG_Compound(CM_NamedMessage(item.label, text, sizeof text));
    XmString acceleratorText = nullptr;
    const char *accelerator = nullptr;
    // The literal key is tested first, so a row that set both would get F1 and its run would be
    // ignored.
    if (item.acceleratorF1) {
        accelerator = "<Key>F1:";
        acceleratorText = DLG_Compound("F1");
    } else if (item.accelerator.Length()) {
        accelerator = MSG_GetString(MSG_InRun(item.accelerator, 0));
        acceleratorText = DLG_Compound(MSG_GetString(MSG_InRun(item.accelerator, 1)));
    }
    // The texts end in ':', which the toolkit cannot take in an accelerator:
    // the key would never work.
    char key[32] = "";
    // The colon is cut from a copy because accelerator may point at a literal or at a message
    // text, neither of which is ours to change. "<Key>F1:" becomes "<Key>F1". The buffer holds 31
    // characters and the terminator; a longer text is cut short.
    if (accelerator) {
        snprintf(key, sizeof key, "%s", accelerator);
        const size_t length = strlen(key);
        if (length && key[length - 1] == ':') key[length - 1] = '\0';
    }
    // At most seven entries are filled: four for any button, two for an accelerator and one for an
    // insensitive item. Raise the size if more than five are added.
    Arg args[12];
    Cardinal n = 0;
    // The increment stands outside XtSetArg because that macro uses its first argument twice, and
    // n++ inside it would count double. The comma keeps both parts in one statement, which the
    // unbraced if below relies on.
    XtSetArg(args[n], XmNfontList, d->labelFontList), ++n;
    // MENU_ArmHelp reads the code back from the widget with DLG_Code. It is widened to intptr_t
    // because the resource is as wide as a pointer.
    XtSetArg(args[n], XmNuserData, static_cast<intptr_t>(item.code)), ++n;
    XtSetArg(args[n], XmNlabelString, label), ++n;
    // For Latin-1 characters the keysym has the same value as the character, so a cast is all that
    // is needed.
    XtSetArg(args[n], XmNmnemonic, static_cast<KeySym>(item.mnemonic)), ++n;
    if (accelerator) {
        XtSetArg(args[n], XmNaccelerator, key), ++n;
        XtSetArg(args[n], XmNacceleratorText, acceleratorText), ++n;
    }
    if (item.insensitive) XtSetArg(args[n], XmNsensitive, False), ++n;
    Widget button = XtCreateManagedWidget(item.name, xmPushButtonWidgetClass, pane, args, n);
    XmStringFree(label);
    if (acceleratorText) XmStringFree(acceleratorText);
    // All three callbacks get the window, not the item. What was chosen is known from the widget,
    // so one function can serve every row.
    XtAddCallback(button, XmNactivateCallback, MENU_Dispatch, w->plan);
    XtAddCallback(button, XmNarmCallback, MENU_ArmHelp, w->plan);
    XtAddCallback(button, XmNdisarmCallback, MENU_DisarmHelp, w->plan);
    w->*item.field = button;
}

// A menu's cascade button, its menu shell and its pane; the pane is made
// without items.
Widget CreateMenu(PlanWidgets *w, const MenuDef &menu, const char *label, bool placed,
                  char mnemonic) {
    const WinDisplay *d = D();
    XmString text = DLG_Compound(label);
    // At most nine of the sixteen entries are used: four in every case, one for the mnemonic and
    // four for the place.
    Arg args[16];
    Cardinal n = 0;
    XtSetArg(args[n], XmNcolormap, d->colormap), ++n;
    XtSetArg(args[n], XmNdepth, d->depth), ++n;
    XtSetArg(args[n], XmNfontList, d->labelFontList), ++n;
    XtSetArg(args[n], XmNlabelString, text), ++n;
    // Zero means that no mnemonic was found or given, and the resource is then left out rather
    // than set to an empty keysym.
    if (mnemonic) XtSetArg(args[n], XmNmnemonic, static_cast<KeySym>(mnemonic)), ++n;
    // A button that is not placed leaves its position and size to the menu bar's own layout.
    if (placed) {
        XtSetArg(args[n], XmNx, menu.x), ++n;
        XtSetArg(args[n], XmNy, 5), ++n;
        XtSetArg(args[n], XmNwidth, menu.width), ++n;
        XtSetArg(args[n], XmNheight, 24), ++n;
    }
    // The button is created without a submenu. The callers link the pane through XmNsubMenuId once
    // it exists, using the cascade stored in w just below.
    Widget cascade =
        XtCreateManagedWidget(menu.cascade, xmCascadeButtonWidgetClass, w->menuBar, args, n);
    XmStringFree(text);
    w->*menu.cascadeField = cascade;
    // X has no windows of zero size, so the shell starts at 1 by 1. Colormap, depth and visual are
    // given together because X refuses a window whose visual does not agree with the other two.
    Widget shell = XtVaCreatePopupShell(menu.shell, xmMenuShellWidgetClass, w->menuBar, XmNwidth, 1,
                                        XmNheight, 1, XmNcolormap, d->colormap, XmNdepth, d->depth,
                                        XmNvisual, d->visual, nullptr);
    w->*menu.shellField = shell;
    // Left unmanaged on purpose: a managed pulldown pane would be taken as posted. Motif manages
    // it when the cascade button opens the menu.
    Widget pane =
        XtVaCreateWidget(menu.pane, xmRowColumnWidgetClass, shell, XmNrowColumnType,
                         XmMENU_PULLDOWN, XmNx, 0, XmNy, 0, XmNwidth, menu.paneWidth, XmNheight,
                         menu.paneHeight, XmNcolormap, d->colormap, XmNdepth, d->depth, nullptr);
    w->*menu.paneField = pane;
    return pane;
}

// Makes the menu without its items. CreateMenu has to run first, as it sets the cascade field that
// the link to the pane is then written to.
void CreateStandardMenu(PlanWidgets *w, const MenuDef &menu) {
    Widget pane = CreateMenu(w, menu, MSG_GetString(menu.label), true, menu.mnemonic);
    XtVaSetValues(w->*menu.cascadeField, XmNsubMenuId, pane, nullptr);
}

// Relies on the pane stored by CreateStandardMenu. It does not look for items that are already
// there, so a second call for the same window would add them all again.
void FillStandardMenu(PlanWidgets *w, const MenuDef &menu) {
    for (int i = 0; i < menu.count; ++i) CreateItem(w, w->*menu.paneField, menu.items[i]);
}

// The custom URL menu (its items come with the others'): the cascade's
// mnemonic is the label's first letter that no other menu uses.
void CreateCustomMenu(PlanWidgets *w) {
    // Its label and mnemonic come from the preferences, its items later.
    static constexpr MenuDef kURL = MenuDef{"cascadeURL", &PlanWidgets::cascadeURL, nullptr, 0}
                                        .Shell("urlMenuMenuShell", &PlanWidgets::urlMenuShell)
                                        .Pane("urlMenu", &PlanWidgets::urlMenu, 72, 54);
    const char *name = PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, "Custome_URL_Menu_Name");
    // The letters in the string below are the mnemonics of File, Edit, Navigate, Windows and Help,
    // and must follow any change to those. A name such as "Hot Sites" skips 'H' and takes 'o'. A
    // name made up of the listed letters alone, or an empty one, leaves 0 and so no mnemonic.
    char mnemonic = 0;
    for (const char *p = name; *p && !mnemonic; ++p)
        if (!strchr("FENWH", *p)) mnemonic = *p;
    // Passed as not placed, because kURL has no position or width of its own; the button falls
    // into the row where MENU_CreateMenuBar creates it.
    Widget pane = CreateMenu(w, kURL, name, false, mnemonic);
    XtVaSetValues(pane, XmNmarginBottom, 0, XmNmarginTop, 0, XmNmarginHeight, 0, nullptr);
    XtVaSetValues(w->cascadeURL, XmNsubMenuId, pane, nullptr);
}

// Text, colour and marker are set in one call so that they cannot disagree. The colour matters the
// first time: the label is created in the background colour and can be seen only after this.
void SetLabelState(Widget label, MessageName message, int marker) {
    const WinDisplay *d = D();
    XmString text = DLG_Compound(MSG_GetString(message));
    XtVaSetValues(label, XmNlabelString, text, XmNforeground, d->foreground, XmNuserData,
                  static_cast<intptr_t>(marker), nullptr);
    XmStringFree(text);
}

}  // namespace

// Translation tables refer to these functions by the quoted names, so a name changed here must
// change there too. The casts are needed because the Xt record holds plain char pointers.
XtActionsRec WIN_Actions[3] = {
    {const_cast<char *>("URL_CancelKey"), URL_CancelKey},
    {const_cast<char *>("URL_PageKey"), URL_PageKey},
    {const_cast<char *>("HTML_CancelKey"), HTML_CancelKey},
};

// The font lists are set on the form itself. Labels, buttons and text fields created under it take
// them as their default when they are given no font list of their own.
void WIN_CreateMainForm(PlanWidgets *w) {
    PlanUI *ui = WIN_UI(w->plan);
    const WinDisplay *d = D();
    Arg args[3];
    Cardinal n = 0;
    XtSetArg(args[n], XmNbuttonFontList, d->boldFontList), ++n;
    XtSetArg(args[n], XmNlabelFontList, d->boldFontList), ++n;
    XtSetArg(args[n], XmNtextFontList, d->boldFontList), ++n;
    WIN_CreateWidgetTree(w, ui->shell, "ostrel", args, n);
}

// Builds the whole tree under parent and leaves mainForm unmanaged for the caller to manage.
// w->plan must be set beforehand, as it is handed to the callbacks. A form attachment needs its
// neighbour to exist, so several widgets get a provisional place first and their final one once
// the neighbour has been made.
void WIN_CreateWidgetTree(PlanWidgets *w, Widget parent, const char *name, ArgList extra,
                          Cardinal extraCount) {
    const WinDisplay *d = D();
    Plan *window = w->plan;
    Arg args[8];
    Cardinal n = 0;
    XtSetArg(args[n], XmNcolormap, d->colormap), ++n;
    XtSetArg(args[n], XmNdepth, d->depth), ++n;
    w->mainForm = XtCreateWidget(name, xmFormWidgetClass, parent, args, n);
    // Done before any child is created, since children pick up inherited defaults such as font
    // lists at their own creation and would miss values set later.
    if (extraCount) XtSetValues(w->mainForm, extra, extraCount);

    w->statusForm = XtVaCreateManagedWidget(
        "statusForm", xmFormWidgetClass, w->mainForm, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNresizePolicy, XmRESIZE_NONE, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 5,
        XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, XmNrightAttachment, XmATTACH_FORM,
        XmNrightOffset, 5, XmNx, 5, XmNy, 469, nullptr);
    // The preference decides what the bottom of the page area is attached to: the status form, or
    // the window's edge with a margin of 5. The status form and its children are made either way,
    // so their fields in w are filled in both cases.
    const bool statusBar = PREFS_GetBool(PREFS_VENDOR, PREFS_BROWSER, "Show_Status_Bar");
    w->htmlForm = XtVaCreateManagedWidget(
        "hTMLform", xmFormWidgetClass, w->mainForm, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNresizePolicy, XmRESIZE_NONE, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5,
        XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 5, XmNtopAttachment, XmATTACH_FORM,
        XmNtopOffset, 5, XmNx, 5, nullptr);
    if (statusBar)
        XtVaSetValues(w->htmlForm, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget,
                      w->statusForm, XmNbottomOffset, 0, nullptr);
    else
        XtVaSetValues(w->htmlForm, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 5, nullptr);
    // Its top is attached to the main form for now. It moves below the menu bar or the tool bar
    // further down, when both of those exist.
    w->toolForm = XtVaCreateManagedWidget(
        "toolForm", xmFormWidgetClass, w->mainForm, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNresizePolicy, XmRESIZE_NONE, XmNresizable, True, XmNleftAttachment, XmATTACH_FORM,
        XmNleftOffset, 5, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 5, XmNtopAttachment,
        XmATTACH_FORM, XmNtopOffset, 2, XmNbottomAttachment, XmATTACH_NONE, XmNx, 5, nullptr);
    MENU_CreateMenuBar(w);

    // The globe carries CMD_STOP as a menu item carries its code, so input on it goes through
    // MENU_Dispatch like a chosen command. A drawing area calls its input callback for releases as
    // well as presses.
    w->globeArea = XtVaCreateManagedWidget(
        "globeArea", xmDrawingAreaWidgetClass, w->toolForm, XmNcolormap, d->colormap, XmNdepth,
        d->depth, XmNwidth, WAIT_GLOBE_SIZE, XmNheight, WAIT_GLOBE_SIZE, XmNx, 610, XmNsensitive,
        True, XmNnavigationType, XmNONE, XmNtraversalOn, False, XmNmarginWidth, 0, XmNmarginHeight,
        0, XmNresizePolicy, XmRESIZE_NONE, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 0,
        XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 5, XmNleftAttachment, XmATTACH_NONE,
        XmNbottomAttachment, XmATTACH_NONE, XmNuserData, static_cast<intptr_t>(CMD_STOP), nullptr);
    XtAddCallback(w->globeArea, XmNexposeCallback, WAIT_ExposeGlobe, window);
    XtAddCallback(w->globeArea, XmNinputCallback, MENU_Dispatch, window);

    // XmNmaxLength limits what the user enters; an address set by the program with
    // XmTextFieldSetString is not held to it. The right side stays attached to the globe, and the
    // left side is moved to the label later.
    w->urlText = XtVaCreateManagedWidget(
        "uRLtext", xmTextFieldWidgetClass, w->toolForm, XmNcolormap, d->colormap, XmNdepth,
        d->depth, XmNvalue, "", XmNmaxLength, 1024, XmNhighlightThickness, 0, XmNfontList,
        d->textFontList, XmNwidth, 482, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 0,
        XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5, XmNrightAttachment, XmATTACH_WIDGET,
        XmNrightWidget, w->globeArea, XmNrightOffset, 5, nullptr);
    // The callbacks are added after the initial value is set, so creation does not count as
    // typing. For a change by the user, modifyVerify comes before the text is altered and
    // valueChanged after it.
    XtAddCallback(w->urlText, XmNactivateCallback, URL_Activate, window);
    XtAddCallback(w->urlText, XmNvalueChangedCallback, URL_TextChanged, window);
    XtAddCallback(w->urlText, XmNmodifyVerifyCallback, URL_ModifyVerify, window);
    XtAddCallback(w->urlText, XmNmotionVerifyCallback, URL_MotionVerify, window);

    XmString goTo = DLG_Compound(MSG_GetString(MSG_GO_TO));
    // Drawn in the background colour, the label is there but cannot be seen until SetLabelState
    // runs. XmNrecomputeSize is off so that switching between the two texts does not change its
    // width and shift the field beside it.
    w->urlLabel = XtVaCreateManagedWidget(
        "uRLlabel", xmLabelWidgetClass, w->toolForm, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNlabelString, goTo, XmNforeground, d->background, XmNalignment, XmALIGNMENT_END,
        XmNfontList, d->boldFontList, XmNrecomputeSize, False, XmNheight, 20, XmNtopAttachment,
        XmATTACH_FORM, XmNtopOffset, 5, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5,
        XmNuserData, static_cast<intptr_t>(LABEL_NEW), nullptr);
    XmStringFree(goTo);

    // Makes a navigation arrow that acts like a menu item: the code is in the user data and
    // MENU_Dispatch carries it out. It starts insensitive, as the Back and Forward items do.
    // Discarding multiple clicks makes a quick double click count once.
    auto arrow = [&](const char *arrowName, int code, unsigned char direction, int x, int y,
                     int offset) {
        Widget b = XtVaCreateManagedWidget(
            arrowName, xmArrowButtonWidgetClass, w->toolForm, XmNcolormap, d->colormap, XmNdepth,
            d->depth, XmNsensitive, False, XmNnavigationType, XmTAB_GROUP, XmNhighlightThickness, 0,
            XmNshadowThickness, 0, XmNuserData, static_cast<intptr_t>(code), XmNmultiClick,
            XmMULTICLICK_DISCARD, XmNarrowDirection, direction, XmNwidth, 32, XmNheight, 30, XmNx,
            x, XmNy, y, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, offset, XmNleftAttachment,
            XmATTACH_FORM, XmNleftOffset, 5, nullptr);
        XtAddCallback(b, XmNactivateCallback, MENU_Dispatch, window);
        // Help for an arrow follows the pointer entering and leaving it, where a menu item uses
        // its arm and disarm callbacks.
        XtAddEventHandler(b, EnterWindowMask | LeaveWindowMask, False, TBAR_CrossingHelp, window);
        return b;
    };
    // The right arrow is made first, so its place here is provisional: it can be attached beside
    // the left arrow only when that one exists.
    w->arrowRight = arrow("arrowRight", CMD_FORWARD, XmARROW_RIGHT, 0, 0, 0);
    w->arrowLeft = arrow("arrowLeft", CMD_BACK, XmARROW_LEFT, 5, 5, 5);

    // One row: back, forward, the label, the field, the globe.
    XtVaSetValues(w->arrowRight, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget,
                  w->arrowLeft, XmNtopOffset, 0, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget,
                  w->arrowLeft, XmNleftOffset, 5, nullptr);
    // XmATTACH_OPPOSITE_WIDGET lines up the two top edges, and the offset counts down from there.
    // The label is 20 high and the arrow 30, so an offset of 5 leaves 5 pixels above and 5 below
    // and centres it.
    XtVaSetValues(w->urlLabel, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget,
                  w->arrowLeft, XmNtopOffset, 5, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget,
                  w->arrowRight, XmNleftOffset, 5, nullptr);
    // With its left on the label and its right still on the globe, the field takes up the spare
    // width when the window is resized. The left chain runs arrow, arrow, label, field and never
    // turns back, as a form cannot resolve attachments that go in a circle.
    XtVaSetValues(w->urlText, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget,
                  w->arrowLeft, XmNtopOffset, 0, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget,
                  w->urlLabel, XmNleftOffset, 5, nullptr);
    XtVaSetValues(w->globeArea, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget,
                  w->arrowLeft, XmNtopOffset, 0, nullptr);

    // Must come before the attachment below, which may name w->toolBar. The preference chooses
    // only what toolForm hangs from; the tool bar is created regardless of it.
    TBAR_Create(w);
    const bool toolBar = PREFS_GetBool(PREFS_VENDOR, PREFS_BROWSER, "Show_Tool_Bar");
    XtVaSetValues(w->toolForm, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                  toolBar ? w->toolBar : w->menuBar, XmNtopOffset, 0, nullptr);
    w->colourSource = w->htmlForm;
    // Client_resize_callback measures this widget to tell the view its area, so it must be the one
    // that really holds the document.
    w->documentParent = w->htmlForm;
    // Replaces the provisional attachment to the top of the main form, so that the page begins
    // below the field's row.
    XtVaSetValues(w->htmlForm, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, w->toolForm,
                  XmNtopOffset, 5, nullptr);

    // The bar keeps one line's height, beside the first line of a status
    // line that takes more lines for a long text.
    w->waitFrame = XtVaCreateManagedWidget(
        "waitFrame", xmFrameWidgetClass, w->statusForm, XmNcolormap, d->colormap, XmNdepth,
        d->depth, XmNnavigationType, XmNONE, XmNtraversalOn, False, XmNshadowThickness, 2,
        XmNshadowType, XmSHADOW_IN, XmNmarginWidth, 0, XmNmarginHeight, 0, XmNtopAttachment,
        XmATTACH_FORM, XmNtopOffset, 0, XmNbottomAttachment, XmATTACH_NONE, XmNrightAttachment,
        XmATTACH_FORM, XmNrightOffset, 0, XmNleftAttachment, XmATTACH_NONE, XmNx, 543, XmNy, 0,
        XmNwidth, 104, XmNheight, WIN_STATUS_HEIGHT, nullptr);
    // Attached on all four sides, so unlike the wait frame it grows with the status form when the
    // text needs more lines.
    w->statusFrame = XtVaCreateManagedWidget(
        "statusFrame", xmFrameWidgetClass, w->statusForm, XmNcolormap, d->colormap, XmNdepth,
        d->depth, XmNshadowThickness, 2, XmNshadowType, XmSHADOW_IN, XmNtopAttachment,
        XmATTACH_FORM, XmNtopOffset, 0, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 0,
        XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 0, XmNrightAttachment, XmATTACH_WIDGET,
        XmNrightWidget, w->waitFrame, XmNx, 0, XmNy, 0, XmNwidth, 543, XmNheight, WIN_STATUS_HEIGHT,
        nullptr);
    char welcome[256];
    XmString text = DLG_Compound(CM_NamedMessage(MSG_WELCOME_PRODUCT, welcome, sizeof welcome));
    // The width is that of the frame less its shadow of 2 on either side: 543 - 4 = 539. With
    // XmNrecomputeSize off, a new text does not make the label ask for another size.
    w->statusLabel = XtVaCreateManagedWidget(
        "hotText", xmLabelWidgetClass, w->statusFrame, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNhighlightThickness, 0, XmNalignment, XmALIGNMENT_BEGINNING, XmNlabelType, XmSTRING,
        XmNfontList, d->textFontList, XmNlabelString, text, XmNrecomputeSize, False, XmNx, 2, XmNy,
        2, XmNwidth, 539, nullptr);
    XmStringFree(text);
    // Fits inside the wait frame in the same way: 104 less two shadows of 2 is 100.
    w->waitArea = XtVaCreateManagedWidget(
        "waitArea", xmDrawingAreaWidgetClass, w->waitFrame, XmNcolormap, d->colormap, XmNdepth,
        d->depth, XmNshadowThickness, 0, XmNtraversalOn, False, XmNmarginWidth, 0, XmNmarginHeight,
        0, XmNresizePolicy, XmRESIZE_NONE, XmNx, 2, XmNy, 2, XmNwidth, 100, nullptr);
    XtAddCallback(w->waitArea, XmNexposeCallback, WAIT_ExposeProgress, window);
    // Structure events on the form include its changes of size, so STATUS_FormResized hears of
    // every resize, whatever caused it.
    XtAddEventHandler(w->mainForm, StructureNotifyMask, False, STATUS_FormResized, window);
}

// Makes the bar, the cascades and the empty panes; MENU_FillMenuBar adds the items afterwards. It
// needs w->mainForm. The order of the calls is the order of the buttons, which puts the custom
// menu between Navigate and Windows.
void MENU_CreateMenuBar(PlanWidgets *w) {
    const WinDisplay *d = D();
    w->menuBar = XtVaCreateManagedWidget(
        "menuBar", xmRowColumnWidgetClass, w->mainForm, XmNcolormap, d->colormap, XmNdepth,
        d->depth, XmNrowColumnType, XmMENU_BAR, XmNspacing, 5, XmNtopAttachment, XmATTACH_FORM,
        XmNtopOffset, 0, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 0, XmNrightAttachment,
        XmATTACH_FORM, XmNrightOffset, 0, XmNx, 0, XmNy, 0, XmNheight, 34, nullptr);
    CreateStandardMenu(w, kFile);
    CreateStandardMenu(w, kEdit);
    CreateStandardMenu(w, kNavigate);
    // The cascading callback runs just before the pane is shown, which is the time to bring its
    // items up to date. It can be added only after the call above has stored the cascade.
    XtAddCallback(w->cascadeNavigate, XmNcascadingCallback, MENU_NavigateCascading, w->plan);
    // Without the preference w->urlMenu is not set here, and MENU_FillMenuBar takes a null there
    // to mean that there is no custom menu. PlanWidgets must therefore start out zeroed.
    if (PREFS_GetBool(PREFS_VENDOR, PREFS_BROWSER, "Custom_URL_Menu")) CreateCustomMenu(w);
    CreateStandardMenu(w, kWindows);
    XtAddCallback(w->cascadeWindows, XmNcascadingCallback, MENU_OnWindowsCascading, w->plan);
    CreateStandardMenu(w, kHelp);
    XtVaSetValues(w->menuBar, XmNmenuHelpWidget, w->cascadeHelp, nullptr);
}

// Call it once for a window, after MENU_CreateMenuBar. Until then the item fields in w are not set
// and the accelerators do nothing, since they belong to the item widgets.
void MENU_FillMenuBar(PlanWidgets *w) {
    FillStandardMenu(w, kFile);
    FillStandardMenu(w, kEdit);
    FillStandardMenu(w, kNavigate);
    if (w->urlMenu) CUSTOMMENU_CreateItems(w, w->urlMenu);
    FillStandardMenu(w, kWindows);
    FillStandardMenu(w, kHelp);
}

// ---- the URL field ----

void URL_Activate(Widget widget, XtPointer client, XtPointer) {
    auto *window = static_cast<Plan *>(client);
    WIN_SetCurrent(window);
    PlanUI *ui = WIN_UI(window);
    // An allocated copy of the text, ours to free. It stays valid even if the calls below put
    // something else into the field.
    char *text = XmTextFieldGetString(widget);
    // Return hands the field back: the load shows its address. An empty
    // field loads nothing, and a reload of the page held for the typing
    // goes.
    if (!text || !text[0]) CD_FieldGivenBack(window);
    else PLAN_UserLoads(window);
    // The window's state has been settled above before the load starts here. Failing to fit in
    // lastTypedURL costs only the remembered copy: WIN_LoadTyped still gets the full text.
    if (text && text[0] && ui) {
        // The typed text is loaded whole: one too long is refused by the
        // load, never cut. The Open dialog offers it again when it fits.
        if (!URL_CopyWhole(ui->lastTypedURL, text)) ui->lastTypedURL[0] = '\0';
        WIN_LoadTyped(window, text, LOAD_SKIP_SHARED);
    }
    // Reached on every path, the empty field included; XtFree accepts null.
    XtFree(text);
}

namespace {

// The field shows the address of the window's load and the user has not
// typed since: what they type now starts a new address.
bool ShowsLoadAddress(Plan *window) {
    // showingURL marks a change made by the program itself, which must not be treated as typing.
    // Once urlTyped is set or the load has ended this is false, and editing works as in an
    // ordinary field.
    PlanUI *ui = WIN_UI(window);
    return ui && !ui->showingURL && !window->urlTyped && WAIT_IsBusy(window);
}

}  // namespace

void URL_ModifyVerify(Widget widget, XtPointer client, XtPointer call) {
    auto *cbs = static_cast<XmTextVerifyCallbackStruct *>(call);
    // If doit is already false the change has been refused, and there is nothing to widen.
    if (!cbs || cbs->reason != XmCR_MODIFYING_TEXT_VALUE || !cbs->doit) return;
    if (!ShowsLoadAddress(static_cast<Plan *>(client))) return;
    // As if the whole address were selected: typed keys and pastes replace
    // it, and a deletion empties the field.
    cbs->startPos = 0;
    cbs->endPos = XmTextFieldGetLastPosition(widget);
}

// Without an event the cursor was moved by the program, and that is ignored. A mouse click does
// not count either: only a key press takes the address over for editing.
void URL_MotionVerify(Widget, XtPointer client, XtPointer call) {
    auto *cbs = static_cast<XmTextVerifyCallbackStruct *>(call);
    auto *window = static_cast<Plan *>(client);
    // Moving the cursor with the keys is editing the load's address, which
    // is then the user's to change in place.
    if (cbs && cbs->event && cbs->event->type == KeyPress && ShowsLoadAddress(window)) {
        // The flag goes first because URL_ShowState looks at it: the highlight is removed only
        // when ShowsLoadAddress has become false.
        window->urlTyped = 1;
        URL_ShowState(window);
    }
}

// Redraws the highlight from the present state and changes none of it, so it may be called at any
// time. Call it after anything that ShowsLoadAddress depends on has changed.
void URL_ShowState(Plan *window) {
    PlanWidgets *w = WIN_Widgets(window);
    if (!w || !w->urlText) return;
    // The address that typing would replace is drawn as a selection is (the
    // PRIMARY selection, which may hold what the user is about to paste,
    // stays where it is).
    XmTextFieldSetHighlight(w->urlText, 0, XmTextFieldGetLastPosition(w->urlText),
                            ShowsLoadAddress(window) ? XmHIGHLIGHT_SELECTED : XmHIGHLIGHT_NORMAL);
}

// A translation must give exactly one parameter or the key does nothing. "down" scrolls down a
// page, and any other word scrolls up.
void URL_PageKey(Widget widget, XEvent *, String *params, Cardinal *count) {
    Plan *window = WIN_FromWidget(widget);
    // While the field is not being edited, the page's scroll keys scroll the
    // page.
    if (!window || window->urlTyped || !window->view || !window->viewTable ||
        !window->viewTable->DoCommand || !params || !count || *count != 1)
        return;
    const auto kind = strcmp(params[0], "down") == 0 ? VIEW_SCROLL_PAGE_DOWN : VIEW_SCROLL_PAGE_UP;
    // The direction itself travels in the pointer argument; it is not the address of a variable.
    window->viewTable->DoCommand(window->view, VIEW_CMD_SCROLL, reinterpret_cast<void *>(kind));
}

// Runs for changes by the user and by the program alike. Only the user's set urlTyped, but the
// label is brought up to date for both.
void URL_TextChanged(Widget widget, XtPointer client, XtPointer call) {
    auto *cbs = static_cast<XmAnyCallbackStruct *>(call);
    if (cbs && cbs->reason != XmCR_VALUE_CHANGED) return;
    auto *window = static_cast<Plan *>(client);
    PlanUI *ui = WIN_UI(window);
    // Typed, pasted or cut by the user: the field is theirs.
    if (ui && !ui->showingURL && !window->urlTyped) {
        window->urlTyped = 1;
        URL_ShowState(window);
    }
    PlanWidgets *w = WIN_Widgets(window);
    if (!w || !w->urlLabel) return;
    char *text = XmTextFieldGetString(widget);
    // Without a view there is no page to compare with, so the label reads as for a new address.
    // The comparison is exact: one differing character is enough.
    const bool same = window->view && text && strcmp(text, PLAN_ShownURL(window)) == 0;
    XtFree(text);
    const int marker = same ? LABEL_SHOWS_URL : LABEL_SHOWS_GO_TO;
    // Saves rebuilding the label at every key. The first character that departs from the shown
    // address switches it, further typing finds the marker already right, and typing the address
    // back switches it again.
    if (DLG_Code(w->urlLabel) != marker)
        SetLabelState(w->urlLabel, same ? MSG_URL : MSG_GO_TO, marker);
}

void URL_CancelKey(Widget widget, XEvent *, String *, Cardinal *) {
    Plan *window = WIN_FromWidget(widget);
    PlanUI *ui = WIN_UI(window);
    PlanWidgets *w = WIN_Widgets(window);
    if (!ui || !w || !w->urlText) return;
    // Escape gives the field back to the page's address, and lets a reload
    // of the page held for the typing go.
    ui->showingURL = 1;
    // Setting the text runs the field's callbacks. With showingURL raised around it,
    // URL_ModifyVerify leaves the range alone and URL_TextChanged does not take the change for
    // typing, yet still corrects the label.
    XmTextFieldSetString(w->urlText, const_cast<char *>(PLAN_ShownURL(window)));
    ui->showingURL = 0;
    CD_FieldGivenBack(window);
    // Comes last, so that the highlight follows the state left by the call above.
    URL_ShowState(window);
}

void HTML_CancelKey(Widget widget, XEvent *, String *, Cardinal *) { WIN_FromWidget(widget); }

// ---- status help ----

// The help of the menu row that issues `code`; the Windows menu's entries,
// made for each window, raise their window.
static MessageName MENU_HelpMessage(int code) {
    // Those entries are not rows of the tables, so the search below would not find them.
    if (code == CMD_RAISE_WINDOW) return MSG_HELP_RAISE_WINDOW;
    // The first row with the code wins. The test for a nonzero code keeps 0 from matching a
    // separator.
    for (const MenuDef *menu : kMenus)
        for (int i = 0; i < menu->count; i++)
            if (menu->items[i].code == code && code) return menu->items[i].help;
    return MSG_NONE;
}

void MENU_ArmHelp(Widget widget, XtPointer client, XtPointer) {
    // Found by the item's command code, so buttons created outside the tables can use this
    // callback too. The test of help below needs MSG_NONE to be zero, so that a command without
    // help shows an empty hint.
    const MessageName help = MENU_HelpMessage(DLG_Code(widget));
    STATUS_ShowHint(static_cast<Plan *>(client),
                    help ? ShownText::Words(MSG_GetString(help)) : ShownText());
}

void MENU_DisarmHelp(Widget, XtPointer client, XtPointer) {
    // An empty text withdraws the hint when the item is left or chosen.
    STATUS_ShowHint(static_cast<Plan *>(client), ShownText());
}

void Client_resize_callback(Widget widget) {
    Plan *window = WIN_FromWidget(widget);
    PlanWidgets *w = WIN_Widgets(window);
    if (!w || !window->viewTable || !window->view) {
        fputs("Client_resize_callback Null apiView or pView.\n", stdout);
        return;
    }
    // Xt writes through these pointers with the exact size of each resource, so the variables must
    // be Dimension and Position; an int would be filled only in part.
    Dimension width = 0, height = 0;
    Position x = 0, y = 0;
    XtVaGetValues(w->documentParent, XmNwidth, &width, XmNheight, &height, XmNx, &x, XmNy, &y,
                  nullptr);
    RECT area;
    // The rectangle holds edges, not a size. At x 5 and y 80, a widget of 640 by 400 gives right
    // 645 and bottom 480. The position is relative to the parent of documentParent.
    RECT_SetBounds(&area, x, y, x + width, y + height);
    // The entry may be missing from a view's table, and the resize is then passed over. The same
    // area serves as both rectangles.
    if (window->viewTable->SetGeometry)
        window->viewTable->SetGeometry(window->view, &area, &area, 2);
}
