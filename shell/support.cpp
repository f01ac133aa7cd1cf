// The Support Information window.
#include "shell/support.h"

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/ScrolledW.h>
#include <Xm/Separator.h>
#include <Xm/Text.h>
#include <Xm/Xm.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "conductor/errreport.h"
#include "conductor/safefile.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/startlog.h"
#include "shell/display.h"
#include "shell/services.h"
#include "ui/windows/dialogs.h"
#include "ui/windows/winlist.h"

namespace {

// Builds a window showing the start-up log and lets the user save that log to a file.
// SUPPORT_ShowInfo creates the widgets and a SupportDialog, whose pointer is the client data of
// both buttons. OnButton tells the buttons apart by these codes: it either destroys the dialog or
// opens the file chooser, which reports to SaveDone, and that calls SaveLog. The log is shared
// program state, read when the window opens and again at each save, so a saved file can hold
// entries made after the window appeared.
enum {
    CODE_CLOSE = 1,
    CODE_SAVE = 2,
};

struct SupportDialog {
    DialogRecord base;
    Widget scrolled, heading, buttonForm, separator, close, save, text;
};

// The log replaces the file only once it is whole (through safefile, as
// every save does); 1, or 0 with nothing changed and errno saying why.
int SaveLog(const char *path) {
    SafeFile file;
    if (SAFEFILE_OpenDocument(&file, path) != 1) return 0;
    SAFEFILE_Write(&file, MAIN_LogText(), MAIN_LogLength());
    return SAFEFILE_Commit(&file) == 1;
}

// A negative format or a null path means there is nothing to save. The shell is made sensitive
// again on every path, including a failed save, because OnButton disabled it.
void SaveDone(Plan *window, int format, const char *path, void *client) {
    auto *dialog = static_cast<SupportDialog *>(client);
    if (format >= 0 && path && !SaveLog(path)) ERR_ReportSaveFailure(window, path, errno);
    XtSetSensitive(dialog->base.shell, True);
}

void OnButton(Widget widget, XtPointer client, XtPointer) {
    auto *dialog = static_cast<SupportDialog *>(client);
    if (DLG_Code(widget) != CODE_SAVE) {
        DLG_Destroy(&dialog->base);
        return;
    }
    // While the chooser is up neither button can be activated, so Close cannot destroy the dialog
    // whose pointer SaveDone is still to receive.
    XtSetSensitive(dialog->base.shell, False);
    SAVEAS_Show(nullptr, dialog->base.shell, "ostrel_support.txt", MSG_GetString(MSG_SAVE_TITLE),
                SaveDone, dialog);
}

// left and right are positions out of the button form's XmNfractionBase of 100: 60 and 90 make a
// button spanning 60% to 90% of the width. dialog->buttonForm must therefore exist first.
Widget Button(SupportDialog *dialog, const char *name, MessageName label, int code, int left,
              int right) {
    XmString text = DLG_Compound(MSG_GetString(label));
    // The code is widened to intptr_t because XmNuserData is pointer-sized and varargs do no
    // conversion. Discarding multi-clicks keeps a double click from running OnButton twice.
    Widget button = XtVaCreateManagedWidget(
        name, xmPushButtonWidgetClass, dialog->buttonForm, XmNlabelString, text, XmNuserData,
        static_cast<intptr_t>(code), XmNmultiClick, XmMULTICLICK_DISCARD, XmNleftAttachment,
        XmATTACH_POSITION, XmNleftPosition, left, XmNrightAttachment, XmATTACH_POSITION,
        XmNrightPosition, right, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 10, nullptr);
    // The widget keeps its own copy of the label.
    XmStringFree(text);
    XtAddCallback(button, XmNactivateCallback, OnButton, dialog);
    return button;
}

}  // namespace

void SUPPORT_ShowInfo(Plan *window) {
    Widget parent = WIN_GetShell(window);
    const MainDisplay &d = MAIN_Display;
    if (!parent) return;
    // On the heap because the button callbacks use it after this function has returned.
    auto *dialog = static_cast<SupportDialog *>(MEM_Calloc(1, sizeof(SupportDialog)));
    if (!dialog) return;
    dialog->base.window = window;
    dialog->base.shell = DLG_CreateShell(MSG_GetString(MSG_SUPPORT_TITLE), parent);
    XtVaSetValues(dialog->base.shell, XmNwidth, 600, XmNheight, 330, XmNkeyboardFocusPolicy,
                  XmEXPLICIT, nullptr);
    Widget form = XtVaCreateWidget("support_information", xmFormWidgetClass, dialog->base.shell,
                                   XmNcolormap, d.colormap, XmNdepth, d.depth, XmNresizePolicy,
                                   XmRESIZE_NONE, XmNautoUnmanage, False, XmNx, 8, XmNy, 32,
                                   XmNwidth, 600, XmNheight, 330, nullptr);
    dialog->base.form = form;
    XmString heading = DLG_Compound(MSG_GetString(MSG_HEADING));
    dialog->heading = XtVaCreateManagedWidget(
        "label", xmLabelWidgetClass, form, XmNlabelString, heading, XmNalignment,
        XmALIGNMENT_BEGINNING, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 10, XmNleftAttachment,
        XmATTACH_FORM, XmNleftOffset, 20, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 20,
        nullptr);
    XmStringFree(heading);
    dialog->buttonForm = XtVaCreateManagedWidget(
        "form1", xmFormWidgetClass, form, XmNfractionBase, 100, XmNheight, 48, XmNbottomAttachment,
        XmATTACH_FORM, XmNbottomOffset, 5, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5,
        XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 5, nullptr);
    dialog->close = Button(dialog, "pushButton1", MSG_CLOSE, CODE_CLOSE, 60, 90);
    dialog->save = Button(dialog, "pushButton", MSG_SAVE, CODE_SAVE, 10, 40);
    // Built from the bottom up: the separator attaches to the button form, and the scrolled window
    // then fills what remains between heading and separator.
    dialog->separator = XtVaCreateManagedWidget(
        "separator", xmSeparatorWidgetClass, form, XmNbottomAttachment, XmATTACH_WIDGET,
        XmNbottomWidget, dialog->buttonForm, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 4,
        XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 4, nullptr);
    // XmAPPLICATION_DEFINED leaves scrolling to the text widget, which manages its own scroll
    // bars.
    dialog->scrolled = XtVaCreateManagedWidget(
        "scrolledWindow", xmScrolledWindowWidgetClass, form, XmNscrollingPolicy,
        XmAPPLICATION_DEFINED, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, dialog->heading,
        XmNtopOffset, 10, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, dialog->separator,
        XmNbottomOffset, 10, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10,
        XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 10, nullptr);
    // Word wrap takes effect only with horizontal scrolling off.
    dialog->text = XtVaCreateManagedWidget("text", xmTextWidgetClass, dialog->scrolled, XmNeditMode,
                                           XmMULTI_LINE_EDIT, XmNeditable, False, XmNwordWrap, True,
                                           XmNscrollHorizontal, False, XmNcursorPositionVisible,
                                           False, XmNfontList, d.mediumFontList, nullptr);

    // The colour status shows here but does not stay in the log.
    const size_t kept = MAIN_LogLength();
    char colours[128];
    // A longer translated message is cut to 127 characters plus the terminator.
    snprintf(colours, sizeof colours, MSG_GetString(MSG_COLOURS), UI_CountFreeColors());
    MAIN_LogAppend(colours);
    XmTextSetString(dialog->text, const_cast<char *>(MAIN_LogText()));
    DLG_Popup(&dialog->base);
    // Moving the focus to Save relies on the shell's XmEXPLICIT focus policy.
    XmProcessTraversal(dialog->save, XmTRAVERSE_CURRENT);
    // The text widget has its own copy, so the colour line stays visible. If kept is 500 and the
    // line adds 40 bytes, the window shows 540 while a later save starts from the 500. Anything
    // else logged since kept was taken is dropped too.
    MAIN_LogCut(kept);
}
