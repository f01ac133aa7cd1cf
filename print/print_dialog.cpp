// The Print Setup dialog: which pages and how many copies, asked in a
// modal dialog over the window that prints. The answers go straight into
// the job, and OK or Cancel releases the job's dialog request, which lets
// the job go on.
#include <cstdlib>
#include <cstring>

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "print/print_handler.h"
#include "print/print_job.h"
#include "runtime/mem.h"
#include "runtime/messages.h"

namespace {

// userData of the buttons, toggles and fields.
enum {
    // The values start at 1 so that a widget without userData, read as 0, falls into the default
    // case of DialogCallback and does nothing.
    DATA_OK = 1,
    DATA_CANCEL = 2,
    DATA_COPIES = 3,
    DATA_ALL = 4,
    DATA_RANGE = 5,
    DATA_SELECTION = 6,
    DATA_FROM = 7,
    DATA_TO = 8,
};

}  // namespace

// Word 0 is the shell and word 1 the form, as for every inheriting dialog.
struct PRINT_SetupDialogRec {
    Widget shell;
    Widget form;
    Widget copiesLabel, copies;
    Widget buttonForm, separator, ok, cancel;
    Widget radioBox, pagesLabel, all, selection, range;
    Widget fromLabel, toLabel, from, to;
    // Points back at the job whose dialog field points here. Both links are cleared together when
    // either side goes, so neither is left with a freed pointer.
    PRINT_Job *job;
    // Released by the button or the shell's destruction, whichever ends the dialog;
    // PRINT_ForgetDialogJob clears it without releasing it.
    DialogRequest *request;
};

namespace {

// What every widget of the dialog takes from its parent.
struct Look {
    int depth = 0;
    Colormap colormap = 0;
    Pixel background = 0;
    Pixel highlight = 0;
    // Null means that the parent gave no list; LookArgs then leaves the resource out and the
    // toolkit picks its default.
    XmFontList buttonFonts = nullptr, textFonts = nullptr, labelFonts = nullptr;
};

// The search starts at the widget itself, so a shell passed in is its own answer. Null when no
// ancestor is a window manager shell.
Widget FindWMShell(Widget widget) {
    while (widget && !XtIsWMShell(widget)) widget = XtParent(widget);
    return widget;
}

// Pops the shell down and destroys it with the record.
void FreeDialog(PRINT_SetupDialogRec *record) {
    // The callers first remove OnShellDestroyed from the shell: XtDestroyWidget would otherwise
    // run it with the record freed here. The shell is copied out because it is still needed after
    // that. Called from a button's callback, Xt puts off the real destruction until the event has
    // been dispatched, so the button outlives its own callback.
    Widget shell = record->shell;
    if (record->job) record->job->dialog = nullptr;
    MEM_Free(record);
    if (shell) {
        XtPopdown(shell);
        XtDestroyWidget(shell);
    }
}

// The shell went away under the dialog (its window closed): the job is
// answered Cancel.
void OnShellDestroyed(Widget, XtPointer client, XtPointer) {
    // Runs while Xt is already destroying the shell, so it only frees the record and must not
    // destroy the widget again. Job and request are copied out first because they are used after
    // the record is gone.
    auto *record = static_cast<PRINT_SetupDialogRec *>(client);
    record->shell = nullptr;
    PRINT_Job *job = record->job;
    DialogRequest *request = record->request;
    // The answer has to be in the job before Release below lets the job go on.
    if (job) job->dialogAnswer = PRINT_ANSWER_CANCEL;
    if (job) job->dialog = nullptr;
    MEM_Free(record);
    const API_Dialog *dialogs = PRINT_DialogApi();
    if (request && dialogs && dialogs->Release) dialogs->Release(job, request);
}

// Reads a count or page number that is at least 1: an empty field, \"abc\" and \"-3\" all give 1,
// while \"12x\" gives 12 because atoi stops at the first character that is no digit.
int FieldNumber(Widget field) {
    char *text = XmTextFieldGetString(field);
    const int value = text ? atoi(text) : 0;
    XtFree(text);
    return value < 1 ? 1 : value;
}

// Serves the toggles and both buttons, told apart by their userData. A toggle only records the
// page choice and returns, leaving the dialog up; OK and Cancel go on below the switch, where the
// request is released and the dialog taken down.
void DialogCallback(Widget widget, XtPointer client, XtPointer call) {
    auto *record = static_cast<PRINT_SetupDialogRec *>(client);
    XtPointer data = nullptr;
    XtVaGetValues(widget, XmNuserData, &data, nullptr);
    const int what = int(reinterpret_cast<intptr_t>(data));
    PRINT_Job *job = record->job;
    switch (what) {
    case DATA_ALL:
    case DATA_RANGE:
    case DATA_SELECTION: {
        auto *toggle = static_cast<XmToggleButtonCallbackStruct *>(call);
        // A change in a radio box calls back for the toggle that goes off as well as for the one
        // that goes on. Only the latter may write the choice.
        if (job && toggle && toggle->set)
            job->pageSelection = what == DATA_ALL     ? PRINT_PAGES_ALL
                                 : what == DATA_RANGE ? PRINT_PAGES_RANGE
                                                      : PRINT_PAGES_SELECTION;
        return;
    }
    case DATA_OK:
        if (job) {
            // The page fields can be edited whichever toggle is set, but they count only for a
            // range; otherwise firstPage and lastPage stay as they were.
            if (job->pageSelection == PRINT_PAGES_RANGE) {
                job->firstPage = FieldNumber(record->from);
                job->lastPage = FieldNumber(record->to);
            }
            job->copies = FieldNumber(record->copies);
            job->dialogAnswer = PRINT_ANSWER_OK;
        }
        break;
    case DATA_CANCEL:
        if (job) job->dialogAnswer = PRINT_ANSWER_CANCEL;
        break;
    default:
        return;
    }
    DialogRequest *request = record->request;
    record->request = nullptr;
    // Destroying the shell in FreeDialog must not come back as a Cancel for a dialog already
    // answered. Xt finds the callback by procedure and client data, so both must match those given
    // to XtAddCallback.
    XtRemoveCallback(record->shell, XmNdestroyCallback, OnShellDestroyed, record);
    const API_Dialog *dialogs = PRINT_DialogApi();
    if (request && dialogs && dialogs->Release) dialogs->Release(job, request);
    FreeDialog(record);
}

// The common arguments, then `extra` more slots.
int LookArgs(const Look &look, Arg *args, XmFontList fonts) {
    // Fills the first two slots, or three with a font list, and returns the next free index.
    // Callers size their arrays for these plus their own: Button uses 3 + 10 = 13 of its 16.
    int n = 0;
    XtSetArg(args[n], XmNbackground, look.background), n++;
    XtSetArg(args[n], XmNhighlightColor, look.highlight), n++;
    // The comma keeps the increment under the if. It stands outside XtSetArg because that macro
    // evaluates its first argument more than once.
    if (fonts) XtSetArg(args[n], XmNfontList, fonts), n++;
    return n;
}

Widget Label(Widget form, const Look &look, const char *text) {
    Arg args[8];
    int n = LookArgs(look, args, look.labelFonts);
    XmString s = XmStringCreateLocalized(const_cast<char *>(text));
    XtSetArg(args[n], XmNlabelString, s), n++;
    XtSetArg(args[n], XmNalignment, XmALIGNMENT_BEGINNING), n++;
    Widget label = XmCreateLabel(form, const_cast<char *>("command_label"), args, n);
    // The label keeps its own copy of the string, so this one is freed here; Toggle and Button do
    // the same.
    XmStringFree(s);
    XtManageChild(label);
    return label;
}

Widget Field(Widget form, const Look &look, const char *name, int data, int columns,
             int maxLength) {
    Arg args[10];
    int n = LookArgs(look, args, look.textFonts);
    XtSetArg(args[n], XmNuserData, reinterpret_cast<XtPointer>(intptr_t(data))), n++;
    XtSetArg(args[n], XmNcolumns, columns), n++;
    XtSetArg(args[n], XmNmaxLength, maxLength), n++;
    // An untouched field therefore reads as 1. No callback is attached: DialogCallback fetches the
    // text when OK is pressed.
    XtSetArg(args[n], XmNvalue, "1"), n++;
    Widget field = XmCreateTextField(form, const_cast<char *>(name), args, n);
    XtManageChild(field);
    return field;
}

Widget Toggle(Widget box, const Look &look, const char *text, int data, bool set,
              PRINT_SetupDialogRec *record) {
    Arg args[10];
    int n = LookArgs(look, args, look.buttonFonts);
    XmString s = XmStringCreateLocalized(const_cast<char *>(text));
    XtSetArg(args[n], XmNlabelString, s), n++;
    XtSetArg(args[n], XmNuserData, reinterpret_cast<XtPointer>(intptr_t(data))), n++;
    // Setting the state at creation runs no callback, so the toggle shown as chosen does not write
    // its choice into the job.
    XtSetArg(args[n], XmNset, set ? XmSET : XmUNSET), n++;
    XtSetArg(args[n], XmNwidth, 94), n++;
    XtSetArg(args[n], XmNrecomputeSize, False), n++;
    Widget toggle = XmCreateToggleButton(box, const_cast<char *>("letter"), args, n);
    XmStringFree(s);
    XtAddCallback(toggle, XmNvalueChangedCallback, DialogCallback, record);
    XtManageChild(toggle);
    return toggle;
}

Widget Button(Widget form, const Look &look, const char *name, const char *text, int data, int left,
              int right, PRINT_SetupDialogRec *record) {
    Arg args[16];
    int n = LookArgs(look, args, look.buttonFonts);
    XmString s = XmStringCreateLocalized(const_cast<char *>(text));
    XtSetArg(args[n], XmNlabelString, s), n++;
    XtSetArg(args[n], XmNuserData, reinterpret_cast<XtPointer>(intptr_t(data))), n++;
    XtSetArg(args[n], XmNwidth, 103), n++;
    XtSetArg(args[n], XmNheight, 28), n++;
    // The positions are fractions of the parent form, whose fraction base is 13. At its width of
    // 445, OK from 1 to 4 spans about 34 to 137, which matches the button width of 103, and Cancel
    // from 9 to 12 mirrors it on the right.
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_POSITION), n++;
    XtSetArg(args[n], XmNleftPosition, left), n++;
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_POSITION), n++;
    XtSetArg(args[n], XmNrightPosition, right), n++;
    XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNbottomOffset, 4), n++;
    Widget button = XmCreatePushButton(form, const_cast<char *>(name), args, n);
    XmStringFree(s);
    XtAddCallback(button, XmNactivateCallback, DialogCallback, record);
    XtManageChild(button);
    return button;
}

// Places a widget below `above` and to the right of `leftOf`; a null one stands for the form's own
// edge. Both must be siblings of the widget in the same form and must already exist, which fixes
// the order of creation in PRINT_SetupDialogForm.
void Attach(Widget w, Widget above, int topOffset, Widget leftOf, int leftOffset) {
    XtVaSetValues(w, XmNtopAttachment, above ? XmATTACH_WIDGET : XmATTACH_FORM, XmNtopWidget, above,
                  XmNtopOffset, topOffset, XmNleftAttachment,
                  leftOf ? XmATTACH_WIDGET : XmATTACH_FORM, XmNleftWidget, leftOf, XmNleftOffset,
                  leftOffset, nullptr);
}

Widget PRINT_CreateDialogShell(const char *title, Widget parent, const Look &look) {
    Widget above = FindWMShell(parent);
    if (!above) return nullptr;
    Visual *visual = nullptr;
    Colormap colormap = 0;
    XtVaGetValues(above, XmNvisual, &visual, XmNcolormap, &colormap, nullptr);
    // A shell that copies its visual from its parent window answers null here.
    if (!visual) visual = DefaultVisualOfScreen(XtScreen(above));
    // The display's colormap, when there is one, wins over that of the shell above.
    if (const SystemDisplayInfo *display = PRINT_DisplayInfo())
        if (display->colormap) colormap = display->colormap;
    Arg args[12];
    int n = 0;
    XtSetArg(args[n], XmNdepth, look.depth), n++;
    XtSetArg(args[n], XmNvisual, visual), n++;
    XtSetArg(args[n], XmNcolormap, colormap), n++;
    XtSetArg(args[n], XmNtitle, title), n++;
    XtSetArg(args[n], XmNiconName, title), n++;
    // The window manager's close command does nothing by itself, so the dialog stays up until a
    // button answers it or its shell is destroyed.
    XtSetArg(args[n], XmNdeleteResponse, XmDO_NOTHING), n++;
    XtSetArg(args[n], XmNallowShellResize, True), n++;
    XtSetArg(args[n], XmNkeyboardFocusPolicy, XmEXPLICIT), n++;
    return XtCreatePopupShell("Dialog", xmDialogShellWidgetClass, above, args, n);
}

// Lays out the page choice, the page fields and the copies from the top down, and the buttons with
// their separator from the bottom up. Each widget is stored in the record, where later attachments
// and DialogCallback find it.
void PRINT_SetupDialogForm(PRINT_SetupDialogRec *record, Widget shell, Widget, const char *name,
                           const Look &look) {
    Arg args[16];
    int n = LookArgs(look, args, nullptr);
    XtSetArg(args[n], XmNresizePolicy, XmRESIZE_NONE), n++;
    XtSetArg(args[n], XmNfractionBase, 100), n++;
    // Keeps Motif from unmanaging the form on a button press; DialogCallback takes the whole
    // dialog down instead.
    XtSetArg(args[n], XmNautoUnmanage, False), n++;
    // Blocks input to the application's other windows while the dialog is up.
    XtSetArg(args[n], XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL), n++;
    XtSetArg(args[n], XmNx, 8), n++;
    XtSetArg(args[n], XmNy, 32), n++;
    XtSetArg(args[n], XmNwidth, 500), n++;
    XtSetArg(args[n], XmNheight, 295), n++;
    Widget form = XmCreateForm(shell, const_cast<char *>(name), args, n);
    record->form = form;

    record->pagesLabel = Label(form, look, MSG_GetString(MSG_PRINT_PAGES));
    Attach(record->pagesLabel, nullptr, 20, nullptr, 20);

    n = LookArgs(look, args, nullptr);
    XtSetArg(args[n], XmNorientation, XmHORIZONTAL), n++;
    XtSetArg(args[n], XmNpacking, XmPACK_COLUMN), n++;
    // In a horizontal row-column this counts rows, so the three toggles stand one above the other.
    XtSetArg(args[n], XmNnumColumns, 3), n++;
    // Clicking the toggle that is set leaves it set, so the choice cannot become empty.
    XtSetArg(args[n], XmNradioAlwaysOne, True), n++;
    XtSetArg(args[n], XmNnavigationType, XmTAB_GROUP), n++;
    record->radioBox = XmCreateRadioBox(form, const_cast<char *>("pages_radioBox"), args, n);
    Attach(record->radioBox, record->pagesLabel, 10, nullptr, 10);
    record->all =
        Toggle(record->radioBox, look, MSG_GetString(MSG_ALL_PAGES), DATA_ALL, true, record);
    record->selection =
        Toggle(record->radioBox, look, MSG_GetString(MSG_SELECTION), DATA_SELECTION, false, record);
    record->range =
        Toggle(record->radioBox, look, MSG_GetString(MSG_PAGE_RANGE), DATA_RANGE, false, record);
    XtManageChild(record->radioBox);

    record->fromLabel = Label(form, look, MSG_GetString(MSG_FROM_PAGE));
    Attach(record->fromLabel, record->radioBox, 10, nullptr, 40);
    record->from = Field(form, look, "pages_from", DATA_FROM, 5, 5);
    // The fields sit 6 pixels higher than their labels, 4 against 10 here and 9 against 15 in the
    // copies row.
    Attach(record->from, record->radioBox, 4, record->fromLabel, 4);
    record->toLabel = Label(form, look, MSG_GetString(MSG_TO_LABEL));
    Attach(record->toLabel, record->radioBox, 10, record->from, 10);
    record->to = Field(form, look, "pages_to", DATA_TO, 5, 5);
    Attach(record->to, record->radioBox, 4, record->toLabel, 4);

    record->copiesLabel = Label(form, look, MSG_GetString(MSG_COPIES));
    Attach(record->copiesLabel, record->fromLabel, 15, nullptr, 40);
    record->copies = Field(form, look, "num_copies", DATA_COPIES, 25, 255);
    Attach(record->copies, record->fromLabel, 9, record->copiesLabel, 30);

    n = LookArgs(look, args, nullptr);
    XtSetArg(args[n], XmNfractionBase, 13), n++;
    XtSetArg(args[n], XmNresizePolicy, XmRESIZE_ANY), n++;
    XtSetArg(args[n], XmNwidth, 445), n++;
    XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNbottomOffset, 4), n++;
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNleftOffset, 4), n++;
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNrightOffset, 4), n++;
    // Created before the separator, which is attached to its top, but managed only once it holds
    // both buttons.
    record->buttonForm = XmCreateForm(form, const_cast<char *>("form1"), args, n);

    n = LookArgs(look, args, nullptr);
    XtSetArg(args[n], XmNwidth, 445), n++;
    XtSetArg(args[n], XmNheight, 10), n++;
    XtSetArg(args[n], XmNbottomAttachment, XmATTACH_WIDGET), n++;
    XtSetArg(args[n], XmNbottomWidget, record->buttonForm), n++;
    XtSetArg(args[n], XmNbottomOffset, 8), n++;
    XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), n++;
    XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), n++;
    record->separator = XmCreateSeparator(form, const_cast<char *>("separator"), args, n);
    XtManageChild(record->separator);

    record->cancel = Button(record->buttonForm, look, "pushButton1", MSG_GetString(MSG_CANCEL),
                            DATA_CANCEL, 9, 12, record);
    record->ok = Button(record->buttonForm, look, "pushButton", MSG_GetString(MSG_OK), DATA_OK, 1,
                        4, record);
    XtManageChild(record->buttonForm);
}

}  // namespace

// Puts the dialog up and returns 1 without waiting; the answer arrives later through the
// callbacks. On an error code the job has not been linked to a dialog and the request has not been
// released.
int PRINT_SetupDialog(void *parentPointer, PRINT_Job *job, DialogRequest *request) {
    // The window hands a record whose first word is its document widget (a
    // Widget's own first word is itself).
    Widget parent = parentPointer ? *static_cast<Widget *>(parentPointer) : nullptr;
    if (!parent) return RC_BAD_ARGUMENT;
    Look look;
    XtVaGetValues(parent, XmNdepth, &look.depth, XmNcolormap, &look.colormap, XmNbackground,
                  &look.background, XmNhighlightColor, &look.highlight, nullptr);
    // Only bulletin boards and forms carry font lists; other parents give
    // the toolkit's defaults.
    if (XtIsSubclass(parent, xmBulletinBoardWidgetClass))
        XtVaGetValues(parent, XmNbuttonFontList, &look.buttonFonts, XmNtextFontList,
                      &look.textFonts, XmNlabelFontList, &look.labelFonts, nullptr);
    // Zeroed memory, so the job and request stay null until the form is built.
    auto *record = static_cast<PRINT_SetupDialogRec *>(MEM_Calloc(1, sizeof(PRINT_SetupDialogRec)));
    if (!record) return RC_LOW_MEMORY;
    record->shell = PRINT_CreateDialogShell(MSG_GetString(MSG_PRINT_SETUP_TITLE), parent, look);
    if (!record->shell) {
        MEM_Free(record);
        return RC_FAIL;
    }
    XtVaSetValues(record->shell, XmNwidth, 500, XmNheight, 410, nullptr);
    PRINT_SetupDialogForm(record, record->shell, parent, MSG_GetString(MSG_PRINT_SETUP_TITLE),
                          look);
    record->job = job;
    record->request = request;
    if (job) job->dialog = record;
    // Each path that takes the dialog down itself removes this callback first, leaving it to run
    // only when something else destroys the shell.
    XtAddCallback(record->shell, XmNdestroyCallback, OnShellDestroyed, record);
    if (!XtIsManaged(record->form)) XtManageChild(record->form);
    // Managing a dialog shell's form already pops the shell up with the form's modality, so no
    // further grab is asked for.
    XtPopup(record->shell, XtGrabNone);
    // Focus can only go to a widget that is managed and visible, so this comes after the popup.
    XmProcessTraversal(record->ok, XmTRAVERSE_CURRENT);
    return 1;
}

// Takes the dialog down for a job that no longer wants it: no answer is written and no request
// released. Does nothing once the dialog has ended, since job->dialog is null by then.
void PRINT_ForgetDialogJob(PRINT_Job *job) {
    if (!job || !job->dialog) return;
    auto *record = static_cast<PRINT_SetupDialogRec *>(job->dialog);
    job->dialog = nullptr;
    record->job = nullptr;
    record->request = nullptr;
    XtRemoveCallback(record->shell, XmNdestroyCallback, OnShellDestroyed, record);
    FreeDialog(record);
}
