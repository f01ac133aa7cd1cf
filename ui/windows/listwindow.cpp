// The frame of the hotlist and history windows.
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

#include "conductor/errreport.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/str.h"
#include "ui/windows/dialogs.h"
#include "ui/windows/popup.h"
#include "ui/windows/winshell.h"

namespace {

enum { WIDTH = 476, HEIGHT = 319, QUIRK_NORMAL_STATE = 0x04 };

void TabGroup(Widget widget) {
    XtVaSetValues(widget, XmNnavigationType, XmTAB_GROUP, XmNtraversalOn, True, XmNhighlightColor,
                  WIN_Display()->foreground, XmNhighlightThickness, 1, nullptr);
}

}  // namespace

XmString LISTWIN_Row(const char *text) {
    return XmStringCreateLtoR(const_cast<char *>(text ? text : ""),
                              const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
}

void LISTWIN_Build(ListWindow *window, const char *shellName, const char *formName,
                   const char *listName, MessageName title, const ListButton *buttons, int count,
                   int fractionBase, XtCallbackProc handler, XtCallbackProc onClose,
                   XtPointer client) {
    const WinDisplay *d = WIN_Display();
    char geometry[64];
    snprintf(geometry, sizeof geometry, "%dx%d+%d+%d", WIDTH, HEIGHT, (d->width - WIDTH) / 2,
             (d->height - HEIGHT) / 2);
    const char *name = MSG_GetString(title);
    window->shell = XtVaCreatePopupShell(
        shellName, topLevelShellWidgetClass, d->applicationShell, XmNdepth, d->depth, XmNvisual,
        d->visual, XmNcolormap, d->colormap, XmNtitle, name, XmNiconName, name, XmNgeometry,
        geometry, XmNdeleteResponse, XmDO_NOTHING, XmNkeyboardFocusPolicy, XmEXPLICIT, nullptr);
    XmAddWMProtocolCallback(window->shell, d->wmDeleteWindow, onClose, client);
    WIN_SetWindowIcon(window->shell);
    window->form =
        XtVaCreateWidget(formName, xmFormWidgetClass, window->shell, XmNcolormap, d->colormap,
                         XmNdepth, d->depth, XmNresizePolicy, XmRESIZE_NONE, nullptr);
    window->buttonForm = XtVaCreateManagedWidget(
        "form", xmFormWidgetClass, window->form, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNbuttonFontList, d->boldFontList, XmNlabelFontList, d->boldFontList, XmNtextFontList,
        d->boldFontList, XmNresizePolicy, XmRESIZE_ANY, XmNfractionBase, fractionBase,
        XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 4, XmNleftAttachment, XmATTACH_FORM,
        XmNleftOffset, 8, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 8, nullptr);
    window->separator = XtVaCreateManagedWidget(
        "separator", xmSeparatorWidgetClass, window->form, XmNcolormap, d->colormap, XmNdepth,
        d->depth, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, window->buttonForm,
        XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 4, XmNrightAttachment, XmATTACH_FORM,
        XmNrightOffset, 4, XmNheight, 20, nullptr);
    XmString blank = LISTWIN_Row("   ");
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
        listName, xmListWidgetClass, window->scrolledWindow, XmNcolormap, d->colormap, XmNdepth,
        d->depth, XmNselectionPolicy, XmBROWSE_SELECT, XmNfontList, d->textFontList, XmNuserData,
        static_cast<intptr_t>(1), nullptr);
    XtAddCallback(window->list, XmNbrowseSelectionCallback, handler, client);
    XtAddCallback(window->list, XmNdefaultActionCallback, handler, client);
    window->buttonCount = count;
    for (int i = 0; i < count && i < LISTWIN_BUTTONS_MAX; ++i) {
        const ListButton &b = buttons[i];
        XmString label = LISTWIN_Row(MSG_GetString(b.label));
        Widget button = XtVaCreateManagedWidget(
            b.name, xmPushButtonWidgetClass, window->buttonForm, XmNcolormap, d->colormap, XmNdepth,
            d->depth, XmNlabelString, label, XmNfontList, d->labelFontList, XmNalignment,
            XmALIGNMENT_CENTER, XmNmarginWidth, 2, XmNmultiClick, XmMULTICLICK_DISCARD,
            XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 5, XmNleftAttachment,
            XmATTACH_POSITION, XmNleftPosition, b.left, XmNrightAttachment, XmATTACH_POSITION,
            XmNrightPosition, b.right, XmNuserData, static_cast<intptr_t>(b.code), nullptr);
        XmStringFree(label);
        TabGroup(button);
        XtAddCallback(button, XmNactivateCallback, handler, client);
        window->buttons[i] = button;
    }
    XtManageChild(window->form);
    XtPopup(window->shell, XtGrabNone);
    XmProcessTraversal(window->scrolledWindow, XmTRAVERSE_CURRENT);
}

void LISTWIN_Raise(ListWindow *window) {
    const WinDisplay *d = WIN_Display();
    Window shell = XtWindow(window->shell);
    if (shell && (d->quirks & QUIRK_NORMAL_STATE)) {
        XWMHints hints;
        hints.flags = StateHint;
        hints.initial_state = NormalState;
        XSetWMHints(d->display, shell, &hints);
    }
    XtVaSetValues(window->shell, XmNkeyboardFocusPolicy, XmEXPLICIT, nullptr);
    if (shell) XMapRaised(d->display, shell);
    XmProcessTraversal(window->scrolledWindow, XmTRAVERSE_CURRENT);
}

void LISTWIN_Close(ListWindow **slot) {
    ListWindow *window = *slot;
    if (!window) return;
    XtPopdown(window->shell);
    XtUnmanageChild(window->form);
    XmUpdateDisplay(window->shell);
    XFlush(XtDisplay(window->shell));
    XtDestroyWidget(window->shell);
    MEM_Free(window->selectedKey);
    MEM_Free(window);
    *slot = nullptr;
}

Widget LISTWIN_Button(ListWindow *window, int code) {
    for (int i = 0; window && i < window->buttonCount; ++i)
        if (DLG_Code(window->buttons[i]) == code) return window->buttons[i];
    return nullptr;
}

void LISTWIN_Bell(void) {
    if (WIN_Display()) XBell(WIN_Display()->display, 50);
}

void LISTWIN_ListEvent(XtPointer call, void (*select)(int row), void (*open)(void)) {
    auto *cbs = static_cast<XmListCallbackStruct *>(call);
    if (cbs && cbs->reason == XmCR_BROWSE_SELECT) select(cbs->item_position);
    else if (cbs && cbs->reason == XmCR_DEFAULT_ACTION) open();
}

void LISTWIN_StartExport(ListWindow *window, const char *fileName, MessageName title,
                         void (*done)(Plan *, int format, const char *path, void *data)) {
    XtSetSensitive(window->shell, False);
    SAVEAS_Show(nullptr, window->shell, fileName, MSG_GetString(title), done, nullptr);
}

void LISTWIN_FinishExport(ListWindow *window, int format, const char *path,
                          int (*write)(const char *path)) {
    if (!window) return;
    XtSetSensitive(window->shell, True);
    if (format < 0 || !path) return;
    errno = 0;
    if (write(path) != 0) LISTWIN_ReportExportFailure(window, path, errno);
}

int LISTWIN_SelectedRow(ListWindow *window) {
    int *positions = nullptr;
    int count = 0;
    int row = 0;
    if (XmListGetSelectedPos(window->list, &positions, &count) && count > 0) row = positions[0];
    XtFree(reinterpret_cast<char *>(positions));
    return row;
}

void LISTWIN_SetLink(ListWindow *window, const char *text) {
    XmString label = LISTWIN_Row(text);
    XtVaSetValues(window->link, XmNlabelString, label, nullptr);
    XmStringFree(label);
}

void LISTWIN_SetSelectedKey(ListWindow *window, const char *key) {
    MEM_Free(window->selectedKey);
    window->selectedKey = key ? STR_Dup(key) : nullptr;
}

void LISTWIN_ReportExportFailure(ListWindow *window, const char *path, int errnum) {
    char text[1200];
    ERR_SaveFailureText(text, sizeof text, path, errnum);
    DLG_MessageBox(window->shell, ShownText::Words(text), 0, nullptr, nullptr);
}
