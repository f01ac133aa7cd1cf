// What the hotlist and history windows share.
#include "ui/windows/listwindow.h"

#include <X11/Shell.h>
#include <X11/Xutil.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/ScrolledW.h>
#include <Xm/Separator.h>
#include <Xm/Xm.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "conductor/errreport.h"
#include "conductor/loadurl.h"
#include "conductor/window.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/str.h"
#include "ui/windows/dialogs.h"
#include "ui/windows/popup.h"
#include "ui/windows/winlist.h"
#include "ui/windows/winmenu.h"
#include "ui/windows/winshell.h"

namespace {

// Builds and runs a window with a list, a link line and a row of buttons, described by a
// ListWindowKind. The caller owns a slot, a ListWindow pointer that is NULL while the window is
// closed; LISTWIN_Show fills it and Close frees the record and clears it. Callbacks get the slot's
// address and not the record, so one that comes after the close finds NULL and returns. Control
// tells the widgets apart by their user data code and hands the work to the kind's functions.
// Whoever changes the rows then calls LISTWIN_ShowRows to bring buttons and selection into line.
enum { WIDTH = 476, HEIGHT = 319, QUIRK_NORMAL_STATE = 0x04 };

void TabGroup(Widget widget) {
    XtVaSetValues(widget, XmNnavigationType, XmTAB_GROUP, XmNtraversalOn, True, XmNhighlightColor,
                  WIN_Display()->foreground, XmNhighlightThickness, 1, nullptr);
}

void Control(Widget widget, XtPointer slot, XtPointer call);

void OnWindowClose(Widget, XtPointer slot, XtPointer);

// Builds and pops up the window of its kind: the buttons' activate and the
// list's browse-selection and default-action callbacks go to Control with
// the slot, the window manager's close to OnWindowClose.
void Build(ListWindow *window, ListWindow **slot) {
    const ListWindowKind &kind = *window->kind;
    // The callbacks keep this address for as long as the widgets live, so the slot must outlast
    // the window; a pointer to a local variable would not do.
    const XtPointer client = slot;
    const WinDisplay *d = WIN_Display();
    char geometry[64];
    // Centres the window: on a 1280 by 1024 screen the offsets are (1280 - 476) / 2 = 402 and
    // (1024 - 319) / 2 = 352, which gives "476x319+402+352".
    snprintf(geometry, sizeof geometry, "%dx%d+%d+%d", WIDTH, HEIGHT, (d->width - WIDTH) / 2,
             (d->height - HEIGHT) / 2);
    const char *name = MSG_GetString(kind.title);
    // XmDO_NOTHING keeps Motif from destroying the shell itself when the window manager closes it;
    // that would leave the slot pointing at a record with dead widgets. Depth, visual and colormap
    // are passed together because X rejects a window whose visual and colormap do not match.
    window->shell = XtVaCreatePopupShell(
        kind.shellName, topLevelShellWidgetClass, d->applicationShell, XmNdepth, d->depth,
        XmNvisual, d->visual, XmNcolormap, d->colormap, XmNtitle, name, XmNiconName, name,
        XmNgeometry, geometry, XmNdeleteResponse, XmDO_NOTHING, XmNkeyboardFocusPolicy, XmEXPLICIT,
        nullptr);
    XmAddWMProtocolCallback(window->shell, d->wmDeleteWindow, OnWindowClose, client);
    WIN_SetWindowIcon(window->shell);
    window->form =
        XtVaCreateWidget(kind.formName, xmFormWidgetClass, window->shell, XmNcolormap, d->colormap,
                         XmNdepth, d->depth, XmNresizePolicy, XmRESIZE_NONE, nullptr);
    // The layout grows from the bottom up, because an attachment needs a widget that already
    // exists: buttons, separator, link, and then the list, which takes the remaining height.
    window->buttonForm = XtVaCreateManagedWidget(
        "form", xmFormWidgetClass, window->form, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNbuttonFontList, d->boldFontList, XmNlabelFontList, d->boldFontList, XmNtextFontList,
        d->boldFontList, XmNresizePolicy, XmRESIZE_ANY, XmNfractionBase, kind.fractionBase,
        XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 4, XmNleftAttachment, XmATTACH_FORM,
        XmNleftOffset, 8, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 8, nullptr);
    window->separator = XtVaCreateManagedWidget(
        "separator", xmSeparatorWidgetClass, window->form, XmNcolormap, d->colormap, XmNdepth,
        d->depth, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, window->buttonForm,
        XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 4, XmNrightAttachment, XmATTACH_FORM,
        XmNrightOffset, 4, XmNheight, 20, nullptr);
    XmString blank = LISTWIN_Row("   ");
    // With XmNrecomputeSize off, a long URL is cut at the label's edge and does not change the
    // label's size.
    window->link = XtVaCreateManagedWidget(
        "link", xmLabelWidgetClass, window->form, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNlabelString, blank, XmNfontList, d->labelFontList, XmNalignment, XmALIGNMENT_BEGINNING,
        XmNrecomputeSize, False, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget,
        window->separator, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10, XmNrightAttachment,
        XmATTACH_FORM, XmNrightOffset, 10, XmNheight, 20, nullptr);
    XmStringFree(blank);
    window->scrolledWindow = XtVaCreateManagedWidget(
        "scrolledWindow", xmScrolledWindowWidgetClass, window->form, XmNcolormap, d->colormap,
        XmNdepth, d->depth, XmNscrollingPolicy, XmAPPLICATION_DEFINED, XmNtopAttachment,
        XmATTACH_FORM, XmNtopOffset, 10, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget,
        window->link, XmNbottomOffset, 5, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10,
        XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 10, nullptr);
    TabGroup(window->scrolledWindow);
    window->list = XtVaCreateManagedWidget(
        kind.listName, xmListWidgetClass, window->scrolledWindow, XmNcolormap, d->colormap,
        XmNdepth, d->depth, XmNselectionPolicy, XmBROWSE_SELECT, XmNfontList, d->textFontList,
        XmNuserData, static_cast<intptr_t>(LISTWIN_LIST), nullptr);
    XtAddCallback(window->list, XmNbrowseSelectionCallback, Control, client);
    XtAddCallback(window->list, XmNdefaultActionCallback, Control, client);
    window->buttonCount =
        kind.buttonCount < LISTWIN_BUTTONS_MAX ? kind.buttonCount : LISTWIN_BUTTONS_MAX;
    for (int i = 0; i < window->buttonCount; ++i) {
        const ListButton &b = kind.buttons[i];
        XmString label = LISTWIN_Row(MSG_GetString(b.label));
        // XmMULTICLICK_DISCARD drops the second click of a double click, so that a double click on
        // Delete removes one row and not two. The positions are fractions of the form's base: with
        // a base of 100, left 10 and right 30 cover a fifth of the width.
        Widget button = XtVaCreateManagedWidget(
            b.name, xmPushButtonWidgetClass, window->buttonForm, XmNcolormap, d->colormap, XmNdepth,
            d->depth, XmNlabelString, label, XmNfontList, d->labelFontList, XmNalignment,
            XmALIGNMENT_CENTER, XmNmarginWidth, 2, XmNmultiClick, XmMULTICLICK_DISCARD,
            XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 5, XmNleftAttachment,
            XmATTACH_POSITION, XmNleftPosition, b.left, XmNrightAttachment, XmATTACH_POSITION,
            XmNrightPosition, b.right, XmNuserData, static_cast<intptr_t>(b.code), nullptr);
        XmStringFree(label);
        TabGroup(button);
        XtAddCallback(button, XmNactivateCallback, Control, client);
        window->buttons[i] = button;
    }
    XtManageChild(window->form);
    XtPopup(window->shell, XtGrabNone);
    XmProcessTraversal(window->scrolledWindow, XmTRAVERSE_CURRENT);
}

// Brings an open window forward with the keyboard focus in its list.
void Raise(ListWindow *window) {
    const WinDisplay *d = WIN_Display();
    Window shell = XtWindow(window->shell);
    if (shell && (d->quirks & QUIRK_NORMAL_STATE)) {
        XWMHints hints;
        hints.flags = StateHint;
        hints.initial_state = NormalState;
        XSetWMHints(d->display, shell, &hints);
    }
    XtVaSetValues(window->shell, XmNkeyboardFocusPolicy, XmEXPLICIT, nullptr);
    // Mapping also brings an iconified window back. A shell without a window yet is passed over
    // here and above.
    if (shell) XMapRaised(d->display, shell);
    XmProcessTraversal(window->scrolledWindow, XmTRAVERSE_CURRENT);
}

// Takes an open window down and frees its record, leaving *slot NULL; a
// closed one (NULL) is left alone.
void Close(ListWindow **slot) {
    ListWindow *window = *slot;
    if (!window) return;
    XtPopdown(window->shell);
    XtUnmanageChild(window->form);
    XmUpdateDisplay(window->shell);
    XFlush(XtDisplay(window->shell));
    // Close often runs inside a callback of this very shell. Xt then puts off the real destruction
    // until the event has been dispatched, while the record is freed at once, so nothing may reach
    // the record through the widgets any more.
    XtDestroyWidget(window->shell);
    MEM_Free(window->selectedKey);
    MEM_Free(window);
    *slot = nullptr;
}

// The 1-based row selected in the list, 0 for none.
int SelectedRow(ListWindow *window) {
    int *positions = nullptr;
    int count = 0;
    int row = 0;
    if (XmListGetSelectedPos(window->list, &positions, &count) && count > 0) row = positions[0];
    XtFree(reinterpret_cast<char *>(positions));
    return row;
}

// Ends an export on a window that may have closed meanwhile (*slot NULL):
// the window takes input again and, when a path was chosen, the file is
// written; a failure is told over the window.
void ExportDone(Plan *, int format, const char *path, void *slot) {
    ListWindow *window = *static_cast<ListWindow **>(slot);
    if (!window) return;
    // Comes before the test for a cancelled dialog, so that Cancel gives the window back its input
    // too.
    XtSetSensitive(window->shell, True);
    if (format < 0 || !path) return;
    // Cleared so that a write that fails without setting errno is not reported with the reason of
    // some earlier failure.
    errno = 0;
    if (window->kind->write(path) != 0) {
        const int errnum = errno;
        char text[1200];
        ERR_SaveFailureText(text, sizeof text, path, errnum);
        DLG_MessageBox(window->shell, ShownText::Words(text), 0, nullptr, nullptr);
    }
}

// Asks where to export, with the window insensitive until the answer.
void StartExport(ListWindow **slot) {
    ListWindow *window = *slot;
    XtSetSensitive(window->shell, False);
    // The slot is passed because the answer comes later: insensitivity blocks the window's own
    // widgets, but the window manager can still close it.
    SAVEAS_Show(nullptr, window->shell, window->kind->exportName,
                MSG_GetString(window->kind->exportTitle), ExportDone, slot);
}

// The list's and the buttons' callback. In the list a browse selection
// selects the row and a double click opens it; Go To, Delete and Edit need
// a selected row and ring the bell without one.
void Control(Widget widget, XtPointer client, XtPointer call) {
    auto *slot = static_cast<ListWindow **>(client);
    ListWindow *window = *slot;
    if (!window) return;
    const ListWindowKind &kind = *window->kind;
    const int code = DLG_Code(widget);
    const int row = SelectedRow(window);
    if (code == LISTWIN_LIST) {
        auto *cbs = static_cast<XmListCallbackStruct *>(call);
        if (cbs && cbs->reason == XmCR_BROWSE_SELECT) kind.select(cbs->item_position);
        else if (cbs && cbs->reason == XmCR_DEFAULT_ACTION) kind.goTo();
    } else if (code == LISTWIN_GO_TO || code == LISTWIN_DELETE ||
               (code == LISTWIN_EDIT && kind.edit)) {
        // SelectedRow gives 0 when nothing is selected. A kind without an edit function does not
        // get here for LISTWIN_EDIT, and the press does nothing.
        if (!row) LISTWIN_Bell();
        else if (code == LISTWIN_GO_TO) kind.goTo();
        else if (code == LISTWIN_DELETE) kind.remove(row);
        else kind.edit(row);
    } else if (code == LISTWIN_EXPORT) {
        StartExport(slot);
    } else if (code == LISTWIN_CLOSE) {
        Close(slot);
    }
}

void OnWindowClose(Widget, XtPointer slot, XtPointer) { Close(static_cast<ListWindow **>(slot)); }

}  // namespace

// NULL text becomes an empty string. The caller frees the result with XmStringFree, also after
// giving it to a widget, which keeps its own copy.
XmString LISTWIN_Row(const char *text) {
    return XmStringCreateLtoR(const_cast<char *>(text ? text : ""),
                              const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
}

// True means that a new window was built and its list is still empty, so the caller has to fill
// it. False covers both a window that was only raised and one that could not be made.
bool LISTWIN_Show(ListWindow **slot, const ListWindowKind *kind) {
    if (*slot) {
        Raise(*slot);
        return false;
    }
    if (!WIN_Display()) return false;
    auto *window = static_cast<ListWindow *>(MEM_Calloc(1, sizeof(ListWindow)));
    if (!window) return false;
    window->kind = kind;
    *slot = window;
    Build(window, slot);
    return true;
}

// The rows must already be in the list, since the selection at the end works on the widget. Close
// stays sensitive even for an empty list.
void LISTWIN_ShowRows(ListWindow *window, int count, int row) {
    for (int i = 0; i < window->buttonCount; ++i)
        if (DLG_Code(window->buttons[i]) != LISTWIN_CLOSE)
            XtSetSensitive(window->buttons[i], count > 0 ? True : False);
    if (count <= 0) {
        LISTWIN_SetLink(window, "   ");
        LISTWIN_SetSelectedKey(window, nullptr);
        return;
    }
    // After a deletion the caller can pass the old row number: deleting row 4 of 4 gives count 3
    // and selects row 3, while deleting row 2 of 4 selects the entry that moved up into row 2.
    if (row > count) row = count;
    if (row < 1) row = 1;
    // True makes the list call Control, so kind.select runs for this row just as it does for a
    // click.
    XmListSelectPos(window->list, row, True);
}

void LISTWIN_Load(const char *url, uint32_t flags) {
    const std::string kept = url;  // the selection may change under the load
    Plan *window = WIN_GetCurrent();
    if (window) {
        WIN_Raise(window);
        if (Widget shell = WIN_GetShell(window)) XmUpdateDisplay(shell);
    }
    PLAN_UserLoads(window);
    LoadRequest load;
    LOADREQ_Init(&load, kept.c_str(), "GET");
    // Without a current window the load has nowhere to go, so LOAD_NEW_WINDOW is added to the
    // caller's flags.
    CD_LoadURL(&load, {window, nullptr, window ? flags : flags | LOAD_NEW_WINDOW});
}

// NULL answers both a closed window and a button that this kind does not have.
Widget LISTWIN_Button(ListWindow *window, int code) {
    for (int i = 0; window && i < window->buttonCount; ++i)
        if (DLG_Code(window->buttons[i]) == code) return window->buttons[i];
    return nullptr;
}

void LISTWIN_Bell(void) {
    if (WIN_Display()) XBell(WIN_Display()->display, 50);
}

void LISTWIN_SetLink(ListWindow *window, const char *text) {
    XmString label = LISTWIN_Row(text);
    XtVaSetValues(window->link, XmNlabelString, label, nullptr);
    XmStringFree(label);
}

// The record owns a copy of the key, freed here on the next change or in Close. The old key is
// freed before the new one is copied, so key must not be the record's own selectedKey.
void LISTWIN_SetSelectedKey(ListWindow *window, const char *key) {
    MEM_Free(window->selectedKey);
    window->selectedKey = key ? STR_Dup(key) : nullptr;
}
