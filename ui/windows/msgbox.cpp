// The message box, the per-window error dialog and the about box.
#include <X11/Xutil.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/ScrolledW.h>
#include <Xm/Separator.h>
#include <Xm/Text.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conductor/custom.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/startlog.h"
#include "ui/windows/dialogs.h"
#include "ui/windows/planui.h"
#include "ui/windows/winlist.h"
#include "ui/windows/winshell.h"

namespace {

enum {
    WRAP_WIDTH = 40,
    LOG_LINE_SIZE = 2304,
    ERROR_BLOCK = 1024,
};

void SetLabel(Widget widget, const char *text) {
    XmString label = DLG_Compound(text);
    XtVaSetValues(widget, XmNlabelString, label, nullptr);
    XmStringFree(label);
}

void Bell(int volume) {
    const WinDisplay *display = WIN_Display();
    if (display && display->display) XBell(display->display, volume);
}

// ---- message box ----

struct MessageBoxRecord {
    DialogRecord base;
    Widget ok;
    Widget no;
    int result;
    MessageBoxDone done;
    void *data;
};

void MSGBOX_OnButton(Widget, XtPointer client, XtPointer call) {
    auto *record = static_cast<MessageBoxRecord *>(client);
    auto *cbs = static_cast<XmAnyCallbackStruct *>(call);
    record->result = cbs && cbs->reason == XmCR_OK ? 1 : 0;
    MessageBoxDone done = record->done;
    void *data = record->data;
    const int result = record->result;
    DLG_Destroy(&record->base);
    if (done) done(nullptr, result, nullptr, data);
}

// ---- error dialog ----

struct ErrorRecord {
    DialogRecord base;
    Widget scrolledWindow;
    Widget buttonForm;
    Widget separator;
    Widget close;
    Widget text;
    char *buffer;
    int capacity;
};

void ReleaseError(DialogRecord *record) {
    auto *error = reinterpret_cast<ErrorRecord *>(record);
    PlanUI *ui = WIN_UI(record->window);
    if (ui && ui->errorDialog == record) ui->errorDialog = nullptr;
    MEM_Free(error->buffer);
    error->buffer = nullptr;
}

void ERRDLG_OnClose(Widget, XtPointer client, XtPointer) {
    auto *record = static_cast<ErrorRecord *>(client);
    ReleaseError(&record->base);
    DLG_Destroy(&record->base);
}

void ERRDLG_AppendText(ErrorRecord *record, const char *text) {
    if (!record->buffer) {
        record->buffer = static_cast<char *>(MEM_Alloc(ERROR_BLOCK));
        if (!record->buffer) {
            fputs(MSG_GetString(MSG_NO_MEMORY_FIRST), stderr);
            return;
        }
        record->capacity = ERROR_BLOCK;
        record->buffer[0] = '\0';
    }
    const size_t used = strlen(record->buffer);
    const size_t total = used + strlen(text);
    if (total >= static_cast<size_t>(record->capacity)) {
        size_t capacity = static_cast<size_t>(record->capacity) + ERROR_BLOCK;
        if (total >= capacity) capacity = total + 512;
        auto *grown = static_cast<char *>(MEM_Realloc(record->buffer, capacity));
        if (!grown) {
            fputs(MSG_GetString(MSG_NO_MEMORY_GROW), stderr);
            fprintf(stderr, MSG_GetString(MSG_NO_MEMORY_TEXTS), record->buffer, text);
            return;
        }
        record->buffer = grown;
        record->capacity = static_cast<int>(capacity);
    }
    memcpy(record->buffer + used, text, strlen(text) + 1);
    XmTextSetString(record->text, record->buffer);
    if (MAIN_IsVerbose()) fputs(text, stderr);
}

void ERRDLG_Build(ErrorRecord *record, Widget shell) {
    const WinDisplay *d = WIN_Display();
    Widget form = XtVaCreateWidget(
        "ErrMesg", xmFormWidgetClass, shell, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNresizePolicy, XmRESIZE_ANY, XmNlabelFontList, d->labelFontList, XmNdialogType,
        XmDIALOG_ERROR, XmNx, 8, XmNy, 32, XmNwidth, 562, XmNheight, 239, nullptr);
    record->base.form = form;
    record->scrolledWindow = XtVaCreateManagedWidget(
        "scrolledWindow", xmScrolledWindowWidgetClass, form, XmNcolormap, d->colormap, XmNdepth,
        d->depth, XmNscrollingPolicy, XmAPPLICATION_DEFINED, XmNleftAttachment, XmATTACH_FORM,
        XmNleftOffset, 20, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 20, XmNx, 20,
        XmNwidth, 453, XmNheight, 265, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 10,
        XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 10, XmNnavigationType, XmTAB_GROUP,
        XmNtraversalOn, True, XmNhighlightColor, d->foreground, XmNhighlightThickness, 1, nullptr);
    record->buttonForm = XtVaCreateManagedWidget(
        "form1", xmFormWidgetClass, form, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNbuttonFontList, d->boldFontList, XmNlabelFontList, d->boldFontList, XmNtextFontList,
        d->boldFontList, XmNresizePolicy, XmRESIZE_GROW, XmNfractionBase, 8, XmNbottomAttachment,
        XmATTACH_FORM, XmNbottomOffset, 5, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 5,
        XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 5, XmNheight, 48, nullptr);
    record->separator = XtVaCreateManagedWidget(
        "separator", xmSeparatorWidgetClass, form, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 4, XmNrightAttachment, XmATTACH_FORM,
        XmNrightOffset, 4, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget,
        record->buttonForm, XmNbottomOffset, 0, XmNheight, 20, nullptr);
    XmString close = DLG_Compound(MSG_GetString(MSG_CLOSE));
    record->close = XtVaCreateManagedWidget(
        "close", xmPushButtonWidgetClass, record->buttonForm, XmNcolormap, d->colormap, XmNdepth,
        d->depth, XmNlabelString, close, XmNuserData, static_cast<intptr_t>(1), XmNfontList,
        d->labelFontList, XmNmultiClick, XmMULTICLICK_DISCARD, XmNbottomAttachment, XmATTACH_FORM,
        XmNbottomOffset, 10, XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, 3,
        XmNrightAttachment, XmATTACH_POSITION, XmNrightPosition, 5, XmNrightOffset, 0,
        XmNtraversalOn, True, XmNnavigationType, XmTAB_GROUP, XmNhighlightColor, d->foreground,
        XmNhighlightThickness, 1, nullptr);
    XmStringFree(close);
    XtAddCallback(record->close, XmNactivateCallback, ERRDLG_OnClose, record);
    record->text = XtVaCreateManagedWidget(
        "text", xmTextWidgetClass, record->scrolledWindow, XmNcolormap, d->colormap, XmNdepth,
        d->depth, XmNeditMode, XmMULTI_LINE_EDIT, XmNautoShowCursorPosition, False, XmNeditable,
        False, XmNfontList, d->textFontList, XmNwordWrap, True, XmNscrollHorizontal, False,
        XmNcursorPositionVisible, False, nullptr);
    XtVaSetValues(record->scrolledWindow, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 10,
                  XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, record->separator,
                  XmNbottomOffset, 10, nullptr);
}

// ---- about box ----

struct AboutRecord {
    DialogRecord base;
    Widget close;
    Widget support;
    Widget separator;
    Widget version;
    Widget picture;
};

void ABOUT_OnButton(Widget button, XtPointer client, XtPointer) {
    auto *record = static_cast<AboutRecord *>(client);
    XtPointer code = nullptr;
    XtVaGetValues(button, XmNuserData, &code, nullptr);
    if (reinterpret_cast<intptr_t>(code) == 2) {
        if (WIN_Shell()->ShowSupport) WIN_Shell()->ShowSupport(record->base.window);
        return;
    }
    DLG_Destroy(&record->base);
}

// The version text: the customised one, else built from the numbers.
const char *VersionText(char *buffer, size_t size) {
    const char *text = CM_GetResource("CM_BaseLineVer", 0);
    if (text) return text;
    const char *major = CM_GetResource("CM_MajorVersion", 0);
    const char *minor = CM_GetResource("CM_MinorVersion", 0);
    snprintf(buffer, size, "%d.%02d%s", major ? atoi(major) : 0, minor ? atoi(minor) : 0, "");
    return buffer;
}

void ABOUT_Build(AboutRecord *record, Widget shell, int width, int height, Pixmap picture,
                 int pictureWidth, int pictureHeight) {
    const WinDisplay *d = WIN_Display();
    Widget form =
        XtVaCreateWidget("about_ostrel", xmFormWidgetClass, shell, XmNcolormap, d->colormap,
                         XmNdepth, d->depth, XmNresizePolicy, XmRESIZE_NONE, XmNautoUnmanage, False,
                         XmNx, 8, XmNy, 32, XmNwidth, width, XmNheight, height, nullptr);
    record->base.form = form;
    auto button = [&](const char *name, MessageName label, int code, int left, int right, int x,
                      int offset) {
        XmString text = DLG_Compound(MSG_GetString(label));
        Widget b = XtVaCreateManagedWidget(
            name, xmPushButtonWidgetClass, form, XmNcolormap, d->colormap, XmNdepth, d->depth,
            XmNlabelString, text, XmNuserData, static_cast<intptr_t>(code), XmNfontList,
            d->labelFontList, XmNnavigationType, XmTAB_GROUP, XmNtraversalOn, True,
            XmNhighlightColor, d->foreground, XmNhighlightThickness, 1, XmNmultiClick,
            XmMULTICLICK_DISCARD, XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, left,
            XmNrightAttachment, XmATTACH_POSITION, XmNrightPosition, right, XmNwidth, 114, XmNx, x,
            XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, offset, nullptr);
        XmStringFree(text);
        XtAddCallback(b, XmNactivateCallback, ABOUT_OnButton, record);
        return b;
    };
    XtVaSetValues(form, XmNfractionBase, 100, nullptr);
    record->close = button("pushButton1", MSG_CLOSE, 1, 60, 90, 228, 0);
    record->support = button("pushButton", MSG_SUPPORT, 2, 10, 40, 38, 4);
    record->separator = XtVaCreateManagedWidget(
        "separator", xmSeparatorWidgetClass, form, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 4, XmNrightAttachment, XmATTACH_FORM,
        XmNrightOffset, 4, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 5, XmNx, 4, XmNwidth, 372,
        XmNheight, 20, nullptr);
    Arg args[16];
    Cardinal n = 0;
    XtSetArg(args[n], XmNcolormap, d->colormap), ++n;
    XtSetArg(args[n], XmNdepth, d->depth), ++n;
    if (picture != XmUNSPECIFIED_PIXMAP) XtSetArg(args[n], XmNbackgroundPixmap, picture), ++n;
    XtSetArg(args[n], XmNmarginWidth, 0), ++n;
    XtSetArg(args[n], XmNmarginHeight, 0), ++n;
    XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), ++n;
    XtSetArg(args[n], XmNtopOffset, 10), ++n;
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), ++n;
    XtSetArg(args[n], XmNleftOffset, 10), ++n;
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), ++n;
    XtSetArg(args[n], XmNrightOffset, 10), ++n;
    XtSetArg(args[n], XmNwidth, pictureWidth), ++n;
    XtSetArg(args[n], XmNheight, pictureHeight), ++n;
    XtSetArg(args[n], XmNnavigationType, XmNONE), ++n;
    XtSetArg(args[n], XmNtraversalOn, False), ++n;
    record->picture = XtCreateManagedWidget("drawingArea", xmDrawingAreaWidgetClass, form, args, n);
    char version[64], line[256];
    snprintf(line, sizeof line, MSG_GetString(MSG_VERSION), VersionText(version, sizeof version),
             "Linux 2.0");
    XmString text = DLG_Compound(line);
    record->version = XtVaCreateManagedWidget(
        "version", xmLabelWidgetClass, form, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNfontList, d->labelFontList, XmNalignment, XmALIGNMENT_CENTER, XmNlabelString, text,
        XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, record->picture, XmNleftAttachment,
        XmATTACH_FORM, XmNleftOffset, 10, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 10,
        XmNheight, 28, XmNy, 86, nullptr);
    XmStringFree(text);
    XtVaSetValues(record->separator, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                  record->version, XmNtopOffset, 4, nullptr);
    XtVaSetValues(record->support, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                  record->separator, XmNtopOffset, 4, nullptr);
    XtVaSetValues(record->close, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget,
                  record->support, XmNtopOffset, 0, nullptr);
}

}  // namespace

void DLG_MessageBox(Widget parent, const ShownText &text, int kind, MessageBoxDone done,
                    void *data) {
    const WinDisplay *d = WIN_Display();
    if (!d || !parent) return;
    auto *record = static_cast<MessageBoxRecord *>(MEM_Calloc(1, sizeof(MessageBoxRecord)));
    if (!record) return;
    record->done = done;
    record->data = data;
    record->base.shell = DLG_CreateShell(MSG_GetString(MSG_MESSAGE_TITLE), parent);
    XtVaSetValues(record->base.shell, XmNwidth, 265, XmNheight, 112, XmNkeyboardFocusPolicy,
                  XmEXPLICIT, nullptr);
    Widget box = XtVaCreateWidget(
        "MessageBox", xmMessageBoxWidgetClass, record->base.shell, XmNcolormap, d->colormap,
        XmNdepth, d->depth, XmNresizePolicy, XmRESIZE_ANY, XmNlabelFontList, d->labelFontList,
        XmNbuttonFontList, d->labelFontList, XmNautoUnmanage, False, XmNdialogType,
        XmDIALOG_QUESTION, XmNx, 8, XmNy, 32, XmNwidth, 265, XmNheight, 112, nullptr);
    record->base.form = box;
    XtAddCallback(box, XmNokCallback, MSGBOX_OnButton, record);
    XtAddCallback(box, XmNcancelCallback, MSGBOX_OnButton, record);
    record->no = XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON);
    record->ok = XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON);
    if (kind == 1) {
        SetLabel(record->no, MSG_GetString(MSG_NO));
        XtVaSetValues(record->no, XmNfontList, d->labelFontList, XmNtraversalOn, True,
                      XmNnavigationType, XmTAB_GROUP, nullptr);
        SetLabel(record->ok, MSG_GetString(MSG_YES));
    } else {
        XtUnmanageChild(record->no);
        SetLabel(record->ok, MSG_GetString(MSG_OK));
    }
    XtVaSetValues(record->ok, XmNfontList, d->labelFontList, XmNshowAsDefault, 1,
                  XmNhighlightThickness, 1, XmNtraversalOn, True, XmNnavigationType, XmTAB_GROUP,
                  nullptr);
    XtUnmanageChild(XmMessageBoxGetChild(box, XmDIALOG_HELP_BUTTON));
    record->result = 0;
    const char *shown = text.c_str();
    const size_t shownLength = strlen(shown);
    char *wrapped = static_cast<char *>(MEM_Alloc(shownLength + 1));
    if (wrapped) {
        memcpy(wrapped, shown, shownLength + 1);
        if (WIN_Shell()->WrapAtSpaces) WIN_Shell()->WrapAtSpaces(wrapped, WRAP_WIDTH);
        shown = wrapped;
    }
    XmString message = DLG_Compound(shown);
    const Dimension width = XmStringWidth(d->labelFontList, message);
    XtVaSetValues(box, XmNwidth, width + 120, XmNmessageString, message, nullptr);
    XmStringFree(message);
    MEM_Free(wrapped);
    if (kind != 0) Bell(50);
    DLG_Popup(&record->base);
    XmProcessTraversal(record->ok, XmTRAVERSE_CURRENT);
}

void DLG_ErrorMessage(Plan *window, const ShownText &shownText) {
    const char *text = shownText.c_str();
    if (!window) window = WIN_GetActive();
    PlanUI *ui = WIN_UI(window);
    // The exit without a display still tells what failed, on standard error.
    const bool lost = WIN_Shell()->DisplayLost && WIN_Shell()->DisplayLost();
    if (!ui || !ui->shell || lost) {
        fprintf(stderr, MSG_GetString(MSG_ERROR_LINE), text);
        return;
    }
    const WinDisplay *d = WIN_Display();
    auto *record = reinterpret_cast<ErrorRecord *>(ui->errorDialog);
    if (record) {
        Window shellWindow = XtWindow(record->base.shell);
        if ((d->quirks & 0x04) && shellWindow) {
            XWMHints hints;
            hints.flags = StateHint;
            hints.initial_state = NormalState;
            XSetWMHints(d->display, shellWindow, &hints);
        }
        if (shellWindow) XMapRaised(d->display, shellWindow);
    } else {
        record = static_cast<ErrorRecord *>(MEM_Calloc(1, sizeof(ErrorRecord)));
        if (!record) {
            fprintf(stderr, MSG_GetString(MSG_ERROR_LINE), text);
            return;
        }
        ui->errorDialog = &record->base;
        record->base.window = window;
        record->base.release = ReleaseError;
        record->base.shell = DLG_CreateShell(MSG_GetString(MSG_ERRORS_TITLE), ui->shell);
        XtVaSetValues(record->base.shell, XmNwidth, 562, XmNheight, 239, XmNkeyboardFocusPolicy,
                      XmEXPLICIT, nullptr);
        ERRDLG_Build(record, record->base.shell);
        DLG_Popup(&record->base);
        XmProcessTraversal(record->close, XmTRAVERSE_CURRENT);
    }
    Bell(50);
    char line[LOG_LINE_SIZE];
    snprintf(line, sizeof line, MSG_GetString(MSG_ERROR_LINE), text);
    MAIN_LogAppend(line);
    const size_t length = strlen(text);
    char *withBreak = static_cast<char *>(MEM_Alloc(length + 2));
    if (!withBreak) return;
    memcpy(withBreak, text, length);
    memcpy(withBreak + length, "\n", 2);
    ERRDLG_AppendText(record, withBreak);
    MEM_Free(withBreak);
}

const char *ERRDLG_Text(Plan *window) {
    PlanUI *ui = WIN_UI(window);
    auto *record = ui ? reinterpret_cast<ErrorRecord *>(ui->errorDialog) : nullptr;
    return record && record->buffer ? record->buffer : "";
}

void ABOUT_Show(Plan *window) {
    PlanUI *ui = WIN_UI(window);
    const WinDisplay *d = WIN_Display();
    if (!ui || !ui->shell || !d) return;
    auto *record = static_cast<AboutRecord *>(MEM_Calloc(1, sizeof(AboutRecord)));
    if (!record) return;
    record->base.window = window;
    int pictureWidth = 0, pictureHeight = 0;
    Pixmap picture = WIN_Shell()->SplashPicture
                         ? WIN_Shell()->SplashPicture(&pictureWidth, &pictureHeight)
                         : XmUNSPECIFIED_PIXMAP;
    char title[256];
    record->base.shell =
        DLG_CreateShell(CM_NamedMessage(MSG_ABOUT_TITLE, title, sizeof title), ui->shell);
    const int width = pictureWidth + 20, height = pictureHeight + 100;
    XtVaSetValues(record->base.shell, XmNwidth, width, XmNheight, height, XmNkeyboardFocusPolicy,
                  XmEXPLICIT, nullptr);
    ABOUT_Build(record, record->base.shell, width, height, picture, pictureWidth, pictureHeight);
    DLG_Popup(&record->base);
}
