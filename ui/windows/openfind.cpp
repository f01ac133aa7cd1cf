// The Open URL and Find dialogs of a browser window.
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "conductor/errreport.h"
#include "conductor/loadurl.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/url.h"
#include "ui/windows/commands.h"
#include "ui/windows/dialogs.h"
#include "ui/windows/planui.h"
#include "ui/windows/winlist.h"
#include "ui/windows/winshell.h"

namespace {

enum {
    // One byte more than a URL may have: a longer text is kept long enough
    // for the load to refuse it, never cut to a URL that fits (255 bytes
    // cut "http://" + 238 'u' + "@127.0.0.2@www.example.org/" to a URL of
    // 127.0.0.2).
    URL_FIELD_MAX = 1024,
    // Bounds what can be typed into the search field. OK copies the text with the size of
    // Plan::findText as its own limit, so the copy does not depend on this number.
    FIND_FIELD_MAX = 511,
};

// The codes of the controls.
enum { OPEN_ENTER = 1, OPEN_OK = 2, OPEN_CANCEL = 3, OPEN_CLEAR = 4 };
// Each control carries its code in XmNuserData, and the dialog's single callback switches on what
// DLG_Code returns for the widget. Enter and OK have separate codes but share one case, so both do
// the same work.
enum { FIND_ENTER = 1, FIND_MATCH_CASE = 2, FIND_FROM_TOP = 3, FIND_OK = 4, FIND_CANCEL = 5 };

// Plain data, because MEM_Calloc makes it and no constructor runs. The base stands first, so its
// address is also the address of the whole block; the DLG_ calls are handed just that base.
struct OpenURLRecord {
    DialogRecord base;
    Widget separator, buttonForm, field, label, clear, cancel, ok;
};

// Laid out like OpenURLRecord, with the base first. The field and both toggles are kept because
// FIND_OnButton asks them for their values when the user confirms.
struct FindRecord {
    DialogRecord base;
    Widget buttonForm, separator, fromTop, matchCase, field, label, cancel, ok;
};

// The caller owns the returned string and frees it with XmStringFree. That may be done as soon as
// the widget exists, since Motif widgets keep their own copy of a label.
XmString Compound(MessageName message) { return DLG_Compound(MSG_GetString(message)); }

// Colormap, depth and the tab-group resources of a control.
Cardinal TabGroup(Arg *args, Cardinal n) {
    // Appends six settings starting at index n and returns the new count, so the caller goes on
    // filling from there. There is no bounds check: the array must have room for these six and the
    // caller's own. The fullest users here, Button and the URL field, add nine and reach 15 of 20.
    const WinDisplay *d = WIN_Display();
    // XtSetArg is a macro that evaluates its first argument twice, so the increment has to stay
    // outside it.
    XtSetArg(args[n], XmNcolormap, d->colormap), ++n;
    XtSetArg(args[n], XmNdepth, d->depth), ++n;
    // Every control is a tab group of its own, so Tab steps from one to the next instead of
    // leaving the arrow keys to do it.
    XtSetArg(args[n], XmNnavigationType, XmTAB_GROUP), ++n;
    XtSetArg(args[n], XmNtraversalOn, True), ++n;
    XtSetArg(args[n], XmNhighlightColor, d->foreground), ++n;
    XtSetArg(args[n], XmNhighlightThickness, 1), ++n;
    return n;
}

// Left and right are positions on the parent's XmNfractionBase, so the parent must be a form. With
// a base of 10, the pair 4 and 6 spans 40% to 60% of its width. The client pointer reaches the
// callback unchanged and is the dialog's record for the buttons made here.
Widget Button(Widget parent, const char *name, MessageName label, int code, int left, int right,
              XtCallbackProc callback, XtPointer client) {
    const WinDisplay *d = WIN_Display();
    Arg args[20];
    Cardinal n = TabGroup(args, 0);
    XmString text = Compound(label);
    XtSetArg(args[n], XmNlabelString, text), ++n;
    XtSetArg(args[n], XmNfontList, d->labelFontList), ++n;
    XtSetArg(args[n], XmNalignment, XmALIGNMENT_CENTER), ++n;
    // The second click of a double click is dropped. Without this, one double click on OK could
    // activate the button twice, although the first activation already takes the dialog down.
    XtSetArg(args[n], XmNmultiClick, XmMULTICLICK_DISCARD), ++n;
    XtSetArg(args[n], XmNuserData, static_cast<intptr_t>(code)), ++n;
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_POSITION), ++n;
    XtSetArg(args[n], XmNleftPosition, left), ++n;
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_POSITION), ++n;
    XtSetArg(args[n], XmNrightPosition, right), ++n;
    Widget button = XtCreateManagedWidget(name, xmPushButtonWidgetClass, parent, args, n);
    XmStringFree(text);
    XtAddCallback(button, XmNactivateCallback, callback, client);
    return button;
}

// ---- Open URL ----

void OPENURL_OnButton(Widget widget, XtPointer client, XtPointer) {
    // Serves Enter and all three buttons; client is the record given to OPENURL_Build. The window
    // and its PlanUI are fetched first because no branch may touch the record after DLG_Destroy.
    auto *record = static_cast<OpenURLRecord *>(client);
    Plan *window = record->base.window;
    PlanUI *ui = WIN_UI(window);
    switch (DLG_Code(widget)) {
    case OPEN_ENTER:
    case OPEN_OK: {
        // Motif returns an allocated copy that must go back through XtFree. The std::string made
        // from it outlives both that copy and the field, so the text is still there for the load
        // after the dialog is gone.
        char *text = XmTextFieldGetString(record->field);
        // The typed text is loaded whole: one too long is refused by the
        // load, never cut. It is offered again when it fits.
        const std::string typed = text ? text : "";
        // An empty entry skips the copy and leaves the remembered URL alone, which the load below
        // relies on. If the copy is refused, the remembered URL is emptied, so neither an older
        // address nor a partial one stays behind.
        if (!typed.empty() && ui && !URL_CopyWhole(ui->lastTypedURL, typed.c_str()))
            ui->lastTypedURL[0] = '\0';
        XtFree(text);
        DLG_Destroy(&record->base);
        // An empty field loads the URL typed before.
        if (ui)
            WIN_LoadTyped(window, typed.empty() ? ui->lastTypedURL : typed.c_str(),
                          CD_MakeLoadFlags(1, 0, 0, 0));
        break;
    }
    // The one button that leaves the dialog open: it empties the field and does not touch the
    // remembered URL.
    case OPEN_CLEAR:
        XmTextFieldSetString(record->field, const_cast<char *>(""));
        break;
    // Cancel, and any code without a case of its own, closes the dialog without loading or
    // remembering anything.
    default:
        DLG_Destroy(&record->base);
        break;
    }
}

// Fills the record with the dialog's widgets. The form is created unmanaged and its children
// managed, so the layout is complete before anything shows. Top attachments name other widgets,
// which must exist first; that is why several are set at the end rather than at creation.
void OPENURL_Build(OpenURLRecord *record, Widget shell) {
    const WinDisplay *d = WIN_Display();
    Widget form = XtVaCreateWidget("openURL", xmFormWidgetClass, shell, XmNcolormap, d->colormap,
                                   XmNdepth, d->depth, XmNresizePolicy, XmRESIZE_NONE, XmNx, 8,
                                   XmNy, 32, XmNwidth, 403, XmNheight, 143, nullptr);
    record->base.form = form;
    record->separator = XtVaCreateManagedWidget(
        "separator", xmSeparatorWidgetClass, form, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 4, XmNrightAttachment, XmATTACH_FORM,
        XmNrightOffset, 4, XmNx, 4, XmNwidth, 395, XmNheight, 24, nullptr);
    // The base of 10 gives OK tenths 1 to 3, Clear 4 to 6 and Cancel 7 to 9, with one tenth free
    // between them. At a width of 399 two tenths are about 80 pixels, which agrees with the widths
    // set further down.
    record->buttonForm = XtVaCreateManagedWidget(
        "form", xmFormWidgetClass, form, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNresizePolicy, XmRESIZE_ANY, XmNfractionBase, 10, XmNtopAttachment, XmATTACH_WIDGET,
        XmNtopWidget, record->separator, XmNtopOffset, 1, XmNbottomAttachment, XmATTACH_FORM,
        XmNbottomOffset, 10, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 2, XmNrightAttachment,
        XmATTACH_FORM, XmNrightOffset, 2, XmNx, 2, XmNwidth, 399, nullptr);
    Arg args[20];
    Cardinal n = TabGroup(args, 0);
    // XmNmaxLength holds for typed input only. Text put in with XmTextFieldSetString, as
    // OPENURL_Show does, is not cut by it.
    XtSetArg(args[n], XmNmaxLength, URL_FIELD_MAX), ++n;
    XtSetArg(args[n], XmNfontList, d->textFontList), ++n;
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), ++n;
    XtSetArg(args[n], XmNleftOffset, 10), ++n;
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), ++n;
    XtSetArg(args[n], XmNrightOffset, 10), ++n;
    XtSetArg(args[n], XmNx, 10), ++n;
    XtSetArg(args[n], XmNwidth, 383), ++n;
    XtSetArg(args[n], XmNuserData, static_cast<intptr_t>(OPEN_ENTER)), ++n;
    record->field = XtCreateManagedWidget("uRLtext", xmTextFieldWidgetClass, form, args, n);
    // A text field activates on Return, so Enter in the field arrives in the same callback as the
    // buttons, with OPEN_ENTER as its code.
    XtAddCallback(record->field, XmNactivateCallback, OPENURL_OnButton, record);
    XmString label = Compound(MSG_ENTER_URL);
    record->label = XtVaCreateManagedWidget(
        "label", xmLabelWidgetClass, form, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNfontList, d->labelFontList, XmNalignment, XmALIGNMENT_BEGINNING, XmNlabelString, label,
        XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 10, XmNleftAttachment, XmATTACH_FORM,
        XmNleftOffset, 10, XmNx, 10, XmNy, 10, XmNwidth, 137, XmNheight, 31, nullptr);
    XmStringFree(label);
    record->clear = Button(record->buttonForm, "clearButton", MSG_CLEAR, OPEN_CLEAR, 4, 6,
                           OPENURL_OnButton, record);
    record->cancel = Button(record->buttonForm, "cancelButton", MSG_CANCEL, OPEN_CANCEL, 7, 9,
                            OPENURL_OnButton, record);
    record->ok =
        Button(record->buttonForm, "okButton", MSG_OK, OPEN_OK, 1, 3, OPENURL_OnButton, record);
    for (Widget button : {record->clear, record->cancel, record->ok})
        XtVaSetValues(button, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    XtVaSetValues(record->clear, XmNwidth, 79, nullptr);
    XtVaSetValues(record->cancel, XmNwidth, 80, nullptr);
    XtVaSetValues(record->ok, XmNwidth, 80, nullptr);
    // Closes the vertical chain now that the label exists: label at the top of the form, field
    // below it, separator below the field. The button form already hangs on the separator and
    // reaches down to the form's bottom edge.
    XtVaSetValues(record->field, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, record->label,
                  XmNtopOffset, 4, nullptr);
    XtVaSetValues(record->separator, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, record->field,
                  XmNtopOffset, 0, nullptr);
}

// ---- Find ----

void FIND_OnButton(Widget widget, XtPointer client, XtPointer) {
    // On Enter or OK the values go from the widgets to the Plan and its PlanUI, then the dialog is
    // destroyed, then the search runs. The order matters: the widgets cannot be read after
    // DLG_Destroy, and the search needs the stored values.
    auto *record = static_cast<FindRecord *>(client);
    Plan *window = record->base.window;
    switch (DLG_Code(widget)) {
    case FIND_ENTER:
    case FIND_OK: {
        char *text = XmTextFieldGetString(record->field);
        // Without a string there is nothing to free and nothing to search for, so the dialog just
        // closes.
        if (!text) {
            DLG_Destroy(&record->base);
            return;
        }
        // An empty search is announced with a bell and a message, and the dialog closes. The
        // return comes before the values are stored, so the previous search text and options stay
        // as they were.
        if (!text[0]) {
            XtFree(text);
            const WinDisplay *d = WIN_Display();
            if (d) XBell(d->display, 50);
            ERR_Report(window, MSG_TWO_TEXTS, ShownText::Words(MSG_GetString(MSG_EMPTY_SEARCH)),
                       {});
            DLG_Destroy(&record->base);
            return;
        }
        if (window) {
            // The "%s" format keeps a percent sign in the typed text from being taken as a
            // directive. Text longer than findText is cut to fit and still ends in a null byte.
            snprintf(window->findText, sizeof window->findText, "%s", text);
            window->findOption = XmToggleButtonGetState(record->matchCase) ? 1 : 0;
            if (PlanUI *ui = WIN_UI(window))
                ui->startFromTop = XmToggleButtonGetState(record->fromTop) ? 1 : 0;
        }
        XtFree(text);
        // Read again into a local because the store above happens only when the window has a
        // PlanUI, and because the toggle is gone once the dialog is destroyed.
        const int fromTop = XmToggleButtonGetState(record->fromTop) ? 1 : 0;
        DLG_Destroy(&record->base);
        // The call passes just the window and the starting point, so the text and the case option
        // must already be in the Plan.
        if (window) WIN_FindAgain(window, fromTop);
        break;
    }
    case FIND_MATCH_CASE:
    case FIND_FROM_TOP:
        // The toggles take effect at OK or Enter.
        break;
    default:
        DLG_Destroy(&record->base);
        break;
    }
}

// Leaves the top attachment open; FIND_Build sets it once the widget above exists. Position 1 on
// the form's base of 10 puts the toggle at a tenth of the width, 34 of 340 pixels. The callback is
// the one the buttons use, where the toggle codes do nothing.
Widget Toggle(FindRecord *record, Widget form, const char *name, MessageName label, int code) {
    const WinDisplay *d = WIN_Display();
    Arg args[20];
    Cardinal n = TabGroup(args, 0);
    XmString text = Compound(label);
    XtSetArg(args[n], XmNlabelString, text), ++n;
    XtSetArg(args[n], XmNfontList, d->labelFontList), ++n;
    XtSetArg(args[n], XmNalignment, XmALIGNMENT_BEGINNING), ++n;
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_POSITION), ++n;
    XtSetArg(args[n], XmNleftPosition, 1), ++n;
    XtSetArg(args[n], XmNx, 33), ++n;
    XtSetArg(args[n], XmNheight, 28), ++n;
    XtSetArg(args[n], XmNuserData, static_cast<intptr_t>(code)), ++n;
    Widget toggle = XtCreateManagedWidget(name, xmToggleButtonWidgetClass, form, args, n);
    XmStringFree(text);
    XtAddCallback(toggle, XmNvalueChangedCallback, FIND_OnButton, record);
    return toggle;
}

// Creates all the widgets first and then ties them together from top to bottom, because an
// attachment can name only a widget that already exists. The form stays unmanaged here, as in
// OPENURL_Build.
void FIND_Build(FindRecord *record, Widget shell) {
    const WinDisplay *d = WIN_Display();
    Widget form =
        XtVaCreateWidget("Find_Text", xmFormWidgetClass, shell, XmNcolormap, d->colormap, XmNdepth,
                         d->depth, XmNresizePolicy, XmRESIZE_NONE, XmNfractionBase, 10, XmNx, 8,
                         XmNy, 32, XmNwidth, 340, XmNheight, 190, nullptr);
    record->base.form = form;
    // A base of 7 on a width of 322 makes each step 46 pixels. OK, from 1 to 3, starts at 46 and
    // is 92 wide; Cancel, from 4 to 6, starts at 184. The explicit positions and widths given to
    // the buttons repeat these numbers, so change them together.
    record->buttonForm = XtVaCreateManagedWidget(
        "form1", xmFormWidgetClass, form, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNbuttonFontList, d->boldFontList, XmNlabelFontList, d->boldFontList, XmNtextFontList,
        d->boldFontList, XmNresizePolicy, XmRESIZE_ANY, XmNfractionBase, 7, XmNbottomAttachment,
        XmATTACH_FORM, XmNbottomOffset, 5, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 4,
        XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 4, XmNx, 4, XmNwidth, 322, nullptr);
    record->separator = XtVaCreateManagedWidget(
        "separator", xmSeparatorWidgetClass, form, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 4, XmNrightAttachment, XmATTACH_FORM,
        XmNrightOffset, 4, XmNx, 4, XmNwidth, 322, XmNheight, 20, nullptr);
    record->fromTop = Toggle(record, form, "start_from_top", MSG_START_FROM_TOP, FIND_FROM_TOP);
    // The last argument suppresses the value-changed callback. This is just a starting state:
    // FIND_Show replaces it with the window's stored choice before the dialog appears.
    XmToggleButtonSetState(record->fromTop, True, False);
    record->matchCase = Toggle(record, form, "match_case", MSG_MATCH_CASE, FIND_MATCH_CASE);
    Arg args[20];
    Cardinal n = TabGroup(args, 0);
    XtSetArg(args[n], XmNmaxLength, FIND_FIELD_MAX), ++n;
    XtSetArg(args[n], XmNfontList, d->textFontList), ++n;
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), ++n;
    XtSetArg(args[n], XmNrightOffset, 10), ++n;
    XtSetArg(args[n], XmNwidth, 221), ++n;
    XtSetArg(args[n], XmNuserData, static_cast<intptr_t>(FIND_ENTER)), ++n;
    record->field = XtCreateManagedWidget("search_text", xmTextFieldWidgetClass, form, args, n);
    XtAddCallback(record->field, XmNactivateCallback, FIND_OnButton, record);
    XmString label = Compound(MSG_TEXT_TO_FIND);
    // The label's top is 20 pixels down. The field is later aligned to that top with an offset of
    // -5, so it starts at 15.
    record->label = XtVaCreateManagedWidget(
        "label", xmLabelWidgetClass, form, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNfontList, d->labelFontList, XmNalignment, XmALIGNMENT_BEGINNING, XmNlabelString, label,
        XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 20, XmNleftAttachment, XmATTACH_FORM,
        XmNleftOffset, 10, XmNx, 10, XmNy, 20, nullptr);
    XmStringFree(label);
    record->cancel =
        Button(record->buttonForm, "cancel", MSG_CANCEL, FIND_CANCEL, 4, 6, FIND_OnButton, record);
    XtVaSetValues(record->cancel, XmNx, 184, XmNwidth, 92, XmNheight, 28, nullptr);
    record->ok = Button(record->buttonForm, "ok", MSG_OK, FIND_OK, 1, 3, FIND_OnButton, record);
    XtVaSetValues(record->ok, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 5, XmNx, 46,
                  XmNy, 1, XmNwidth, 92, nullptr);

    // Label and field on one row; the toggles, the separator and the
    // buttons below.
    XtVaSetValues(record->field, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, record->label,
                  XmNleftOffset, 5, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget,
                  record->label, XmNtopOffset, -5, nullptr);
    XtVaSetValues(record->matchCase, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, record->label,
                  XmNtopOffset, 20, nullptr);
    XtVaSetValues(record->fromTop, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                  record->matchCase, XmNtopOffset, 5, nullptr);
    XtVaSetValues(record->separator, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                  record->fromTop, XmNtopOffset, 5, nullptr);
    // Cancel takes both its top and its bottom from OK, so the two stay level and only OK needs a
    // vertical place of its own.
    XtVaSetValues(record->cancel, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget,
                  record->ok, XmNbottomAttachment, XmATTACH_OPPOSITE_WIDGET, XmNbottomWidget,
                  record->ok, nullptr);
    // The bottom edge was attached at creation, so this form takes whatever height is left under
    // the separator.
    XtVaSetValues(record->buttonForm, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                  record->separator, XmNtopOffset, 0, nullptr);
}

// A dialog shell of the window's with its size and explicit focus.
Widget Shell(Plan *window, MessageName title, int width, int height) {
    // Explicit focus means the keyboard stays with a control until Tab or a click moves it,
    // instead of following the pointer.
    Widget shell = DLG_CreateShell(MSG_GetString(title), WIN_GetShell(window));
    if (shell)
        XtVaSetValues(shell, XmNwidth, width, XmNheight, height, XmNkeyboardFocusPolicy, XmEXPLICIT,
                      nullptr);
    return shell;
}

}  // namespace

// Makes a new record on each call; it belongs to the dialog until a button or Enter passes it to
// DLG_Destroy. The window and shell go into the base before the build, and the field is filled
// before the popup so that the dialog appears with its text.
void OPENURL_Show(Plan *window) {
    PlanUI *ui = WIN_UI(window);
    // WIN_UI gives NULL for a null window, so this covers that case too. The build functions and
    // their helpers use the WIN_Display result unchecked and rely on this test.
    if (!ui || !ui->shell || !WIN_Display()) return;
    auto *record = static_cast<OpenURLRecord *>(MEM_Calloc(1, sizeof(OpenURLRecord)));
    if (!record) return;
    record->base.window = window;
    record->base.shell = Shell(window, MSG_OPEN_URL_TITLE, 403, 143);
    OPENURL_Build(record, record->base.shell);
    XtVaSetValues(record->base.shell, XmNkeyboardFocusPolicy, XmEXPLICIT, nullptr);
    XmTextFieldSetString(record->field, ui->lastTypedURL);
    DLG_Popup(&record->base);
    // Focus is requested last because a widget inside an unmanaged form cannot take it; the dialog
    // has to be up first.
    XmProcessTraversal(record->field, XmTRAVERSE_CURRENT);
}

// Follows the steps of OPENURL_Show, and restores the last search as well: text and case option
// from the Plan, starting point from the PlanUI. FIND_OnButton writes the same three values back.
void FIND_Show(Plan *window) {
    PlanUI *ui = WIN_UI(window);
    if (!ui || !ui->shell || !WIN_Display()) return;
    auto *record = static_cast<FindRecord *>(MEM_Calloc(1, sizeof(FindRecord)));
    if (!record) return;
    record->base.window = window;
    record->base.shell = Shell(window, MSG_FIND_TITLE, 340, 190);
    FIND_Build(record, record->base.shell);
    XtVaSetValues(record->base.shell, XmNkeyboardFocusPolicy, XmEXPLICIT, nullptr);
    XmTextFieldSetString(record->field, window->findText);
    // Setting the toggles with a False notify argument keeps FIND_OnButton from being called while
    // the dialog is still being prepared.
    XmToggleButtonSetState(record->matchCase, window->findOption ? True : False, False);
    XmToggleButtonSetState(record->fromTop, ui->startFromTop ? True : False, False);
    DLG_Popup(&record->base);
    XmProcessTraversal(record->field, XmTRAVERSE_CURRENT);
}
