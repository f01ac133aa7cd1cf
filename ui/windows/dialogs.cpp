// Dialog shells: creation, centring, pop-up and destruction, the action
// area, and the shells of handlers that only know a parent widget.
#include "ui/windows/dialogs.h"

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/MwmUtil.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <vector>

#include "runtime/mem.h"
#include "ui/windows/planui.h"
#include "ui/windows/winshell.h"

namespace {

// Resize, move, minimize and maximize: neither close nor "all functions".
enum { DIALOG_MWM_FUNCTIONS = 30, INHERITED_OFFSET = 100 };

// Dialogs popped up and not yet destroyed; a closing window detaches its
// own from itself.
std::vector<DialogRecord *> g_live;

// Compares pointers only, so it is harmless for a record that was never listed and never looks
// inside the record.
void Forget(DialogRecord *record) {
    g_live.erase(std::remove(g_live.begin(), g_live.end(), record), g_live.end());
}

// Clears the link only while it still names this record: a dialog popped up later in the same
// window has overwritten it, and its link must survive the older one's end.
void Unlink(DialogRecord *record) {
    PlanUI *ui = WIN_UI(record->window);
    if (ui && ui->openDialog == record) ui->openDialog = nullptr;
}

// The shell is gone (closed by its dialog, or with its window's shell).
void OnShellDestroyed(Widget, XtPointer client, XtPointer) {
    // This is the one place where a popped-up record is freed. The release callback runs before
    // MEM_Free because it still needs the record to find what the dialog holds; by then the record
    // is out of both g_live and its window.
    auto *record = static_cast<DialogRecord *>(client);
    Forget(record);
    Unlink(record);
    if (record->release) record->release(record);
    MEM_Free(record);
}

// Centres the shell over `over`; a dialog that would start left of (or
// above) it starts at its edge plus the given offset instead.
void Center(Widget shell, Widget over, int leftOffset, int topOffset) {
    // Without a realized widget below there is no place on the screen to centre on, so the shell
    // stays where it is.
    if (!shell || !over || !XtIsRealized(over)) return;
    Dimension overWidth = 0, overHeight = 0, width = 0, height = 0;
    XtVaGetValues(over, XmNwidth, &overWidth, XmNheight, &overHeight, nullptr);
    Position cx = 0, cy = 0, ox = 0, oy = 0;
    // The middle and then the top left corner of `over` are turned into root window coordinates,
    // the ones a shell's own x and y are given in.
    XtTranslateCoords(over, static_cast<Position>(overWidth / 2),
                      static_cast<Position>(overHeight / 2), &cx, &cy);
    XtTranslateCoords(over, 0, 0, &ox, &oy);
    XtVaGetValues(shell, XmNwidth, &width, XmNheight, &height, nullptr);
    // With `over` at x 100 and 600 wide, cx is 400: a shell 200 wide lands at 300. One 800 wide
    // would land at 0, left of 100, so it goes to 100 plus leftOffset. The subtraction is done in
    // int and may turn negative.
    auto x = static_cast<Position>(cx - width / 2);
    auto y = static_cast<Position>(cy - height / 2);
    if (x < ox) x = static_cast<Position>(ox + leftOffset);
    if (y < oy) y = static_cast<Position>(oy + topOffset);
    XtVaSetValues(shell, XmNx, x, XmNy, y, nullptr);
}

void OnInheritingPopup(Widget shell, XtPointer, XtPointer) {
    Widget over = nullptr;
    XtVaGetValues(shell, XmNtransientFor, &over, nullptr);
    // These shells may have no browser window behind them, so a fixed offset takes the place of
    // the frame sizes DLG_CenterShell uses.
    if (over) Center(shell, over, INHERITED_OFFSET, INHERITED_OFFSET);
}

}  // namespace

// The user data is an integer stored in a pointer, as DLG_CreateActionArea does for its buttons; a
// widget without any gives 0. The step through intptr_t keeps the narrowing to int explicit where
// pointers are wider.
int DLG_Code(Widget widget) {
    XtPointer code = nullptr;
    XtVaGetValues(widget, XmNuserData, &code, nullptr);
    return static_cast<int>(reinterpret_cast<intptr_t>(code));
}

// A line feed in the text becomes a separator, so the label shows several lines.
XmString DLG_Compound(const char *text) {
    return XmStringCreateLtoR(const_cast<char *>(text), const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
}

// Depth, visual and colormap go together, since X refuses a window whose three do not match. The
// shell starts at 1 by 1 because Xt cannot realize one of size zero; allowShellResize then lets it
// grow to its form.
Widget DLG_CreateShell(const char *title, Widget parent) {
    const WinDisplay *display = WIN_Display();
    if (!display || !parent) return nullptr;
    Widget shell = XtVaCreatePopupShell(
        "OstrelDialog", xmDialogShellWidgetClass, parent, XmNdepth, display->depth, XmNvisual,
        display->visual, XmNcolormap, display->colormap, XmNtitle, title, XmNiconName, title,
        XmNmwmFunctions, DIALOG_MWM_FUNCTIONS, XmNforeground, display->foreground, XmNbackground,
        display->background, XmNdefaultFontList, display->labelFontList, XmNlabelFontList,
        display->labelFontList, XmNallowShellResize, True, XmNdeleteResponse, XmDO_NOTHING,
        XmNtransientFor, DLG_FindWMShell(parent), XmNwidth, 1, XmNheight, 1, nullptr);
    // Centring waits for the pop-up because the shell has no useful size before its form is
    // managed.
    XtAddCallback(shell, XmNpopupCallback, DLG_OnPopup, nullptr);
    return shell;
}

// The window to centre over is read back from the shell's own transientFor, so the callback needs
// no client data that could outlive its owner.
void DLG_OnPopup(Widget shell, XtPointer, XtPointer) {
    Widget over = nullptr;
    XtVaGetValues(shell, XmNtransientFor, &over, nullptr);
    if (over) DLG_CenterShell(shell, over);
}

void DLG_CenterShell(Widget shell, Widget over) {
    const WinFrame *frame = WIN_Frame();
    // A negative frame size counts as 0; otherwise the offset would push the dialog back over the
    // edge Center has just moved it to.
    Center(shell, over, frame->left < 0 ? 0 : frame->left, frame->top < 0 ? 0 : frame->top);
}

void DLG_Popup(DialogRecord *record) {
    if (!record || !record->form) return;
    Widget shell = XtParent(record->form);
    XtVaSetValues(DLG_FindWMShell(shell), XmNmwmFunctions, DIALOG_MWM_FUNCTIONS, nullptr);
    PlanUI *ui = WIN_UI(record->window);
    if (ui) ui->openDialog = record;
    // A record may be popped up again. Registering the destroy callback twice would free it twice,
    // so only a record not yet in g_live gets one.
    if (std::find(g_live.begin(), g_live.end(), record) == g_live.end()) {
        g_live.push_back(record);
        XtAddCallback(record->shell ? record->shell : shell, XmNdestroyCallback, OnShellDestroyed,
                      record);
    }
    // The form is managed first so that the shell has its real size when it appears.
    if (!XtIsManaged(record->form)) XtManageChild(record->form);
    XtPopup(shell, XtGrabNone);
}

// The caller must not touch the record afterwards. A live one is freed by OnShellDestroyed, which
// Xt may run at once or only after the current event has been dispatched.
void DLG_Destroy(DialogRecord *record) {
    if (!record) return;
    PlanUI *ui = WIN_UI(record->window);
    if (ui) ui->openDialog = nullptr;
    // Copied out now, because the branch below may free the record before the shell is used.
    Widget shell = record->shell;
    if (std::find(g_live.begin(), g_live.end(), record) == g_live.end()) {
        // Never popped up: nothing frees it with its shell.
        if (record->release) record->release(record);
        MEM_Free(record);
    }
    if (shell) {
        XtPopdown(shell);
        XtDestroyWidget(shell);
    }
}

// The records stay listed and are still freed with their shells; only the way back to the window
// is cut, so a release callback can find a NULL window here.
void DLG_ForgetWindow(Plan *window) {
    for (DialogRecord *record : g_live)
        if (record->window == window) record->window = nullptr;
}

// The buttons share the width by positions: for three the fraction base is 29, and they span 0 to
// 9, 10 to 19 and 20 to the form's edge, one unit apart. The base always ends where the last
// button would, at 10 * i + 9.
Widget DLG_CreateActionArea(DialogRecord *record, Widget above, const ActionButton *buttons,
                            int count) {
    const WinDisplay *display = WIN_Display();
    if (!record || !record->form || !display || count <= 0) return nullptr;
    Widget separator = XtVaCreateManagedWidget(
        "separator", xmSeparatorWidgetClass, record->form, XmNcolormap, display->colormap, XmNdepth,
        display->depth, XmNbottomAttachment, XmATTACH_NONE, XmNtopAttachment, XmATTACH_WIDGET,
        XmNtopWidget, above, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
        XmNtopOffset, 18, XmNleftOffset, 4, XmNrightOffset, 4, XmNheight, 10, XmNtraversalOn, False,
        nullptr);
    // Created unmanaged and managed only after the loop, so the form lays its buttons out once.
    Widget area = XtVaCreateWidget(
        "action_area", xmFormWidgetClass, record->form, XmNbuttonFontList, display->labelFontList,
        XmNlabelFontList, display->labelFontList, XmNtextFontList, display->textFontList,
        XmNcolormap, display->colormap, XmNdepth, display->depth, XmNfractionBase, count * 10 - 1,
        XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, separator, XmNtopOffset, 10,
        XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 4, XmNleftAttachment, XmATTACH_FORM,
        XmNleftOffset, 4, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 4, XmNskipAdjust, True,
        XmNresizable, False, nullptr);
    for (int i = 0; i < count; ++i) {
        const ActionButton &b = buttons[i];
        // A middle button uses the most entries, 18 of the 24; anything added here must keep
        // within the array.
        Arg args[24];
        Cardinal n = 0;
        if (i == 0) {
            // The increment stands outside because XtSetArg is a macro that evaluates its first
            // argument twice.
            XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), ++n;
        } else {
            XtSetArg(args[n], XmNleftAttachment, XmATTACH_POSITION), ++n;
            XtSetArg(args[n], XmNleftPosition, 10 * i), ++n;
        }
        if (i == count - 1) {
            XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), ++n;
        } else {
            XtSetArg(args[n], XmNrightAttachment, XmATTACH_POSITION), ++n;
            XtSetArg(args[n], XmNrightPosition, 10 * i + 9), ++n;
        }
        XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), ++n;
        XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), ++n;
        XtSetArg(args[n], XmNshowAsDefault, b.showAsDefault), ++n;
        XtSetArg(args[n], XmNcolormap, display->colormap), ++n;
        XtSetArg(args[n], XmNdepth, display->depth), ++n;
        XtSetArg(args[n], XmNfontList, display->labelFontList), ++n;
        // As a tab group of its own, each button is reached with Tab.
        XtSetArg(args[n], XmNnavigationType, XmTAB_GROUP), ++n;
        // The activate callback reads this code back with DLG_Code.
        XtSetArg(args[n], XmNuserData, static_cast<intptr_t>(b.userData)), ++n;
        // A double click activates the button once, so a dialog does not get a second OK.
        XtSetArg(args[n], XmNmultiClick, XmMULTICLICK_DISCARD), ++n;
        XtSetArg(args[n], XmNtraversalOn, True), ++n;
        XtSetArg(args[n], XmNhighlightColor, display->foreground), ++n;
        XtSetArg(args[n], XmNhighlightThickness, 1), ++n;
        XtSetArg(args[n], XmNsensitive, b.insensitive ? False : True), ++n;
        XtSetArg(args[n], XmNdefaultButtonShadowThickness, 1), ++n;
        Widget button = XtCreateManagedWidget(b.name, xmPushButtonWidgetClass, area, args, n);
        if (b.callback) XtAddCallback(button, XmNactivateCallback, b.callback, b.clientData);
        if (b.widgetOut) *b.widgetOut = button;
    }
    XtManageChild(area);
    return area;
}

// ---- shells of handlers ----

Widget DLG_FindWMShell(Widget widget) {
    while (widget && !XtIsWMShell(widget)) widget = XtParent(widget);
    // A widget that is itself such a shell is its own answer; NULL comes back when the parents run
    // out.
    return widget;
}

Widget DLG_CreateInheritingShell(const char *title, Widget *parent) {
    if (!parent || !*parent) return nullptr;
    Widget above = DLG_FindWMShell(*parent);
    if (!above) return nullptr;
    Visual *visual = nullptr;
    Colormap colormap = 0;
    int depth = 0;
    XtVaGetValues(above, XmNvisual, &visual, XmNcolormap, &colormap, XmNdepth, &depth, nullptr);
    // A shell that copies its parent's visual reports NULL, which means the screen's default here.
    if (!visual) visual = DefaultVisualOfScreen(XtScreen(above));
    Widget shell = XtVaCreatePopupShell(
        "Dialog", xmDialogShellWidgetClass, above, XmNdepth, depth, XmNvisual, visual, XmNcolormap,
        colormap, XmNtitle, title, XmNiconName, title, XmNallowShellResize, True, XmNdeleteResponse,
        XmDO_NOTHING, XmNtransientFor, above, XmNwidth, 1, XmNheight, 1, nullptr);
    XtAddCallback(shell, XmNpopupCallback, OnInheritingPopup, nullptr);
    return shell;
}

// The record is read as an array of widgets, so its first two members must stay the shell and the
// form, in that order. Such a record is not in g_live.
int DLG_PopupInheritingShell(void *record) {
    Widget form = static_cast<Widget *>(record)[1];
    if (!XtIsManaged(form)) XtManageChild(form);
    XtPopup(XtParent(form), XtGrabNone);
    return 1;
}

// No destroy callback is registered for these shells, so the record is freed right here, after the
// shell has been read from it.
int DLG_FreeInheritingShell(void *record) {
    Widget shell = static_cast<Widget *>(record)[0];
    XtPopdown(shell);
    XtDestroyWidget(shell);
    MEM_Free(record);
    return 1;
}
