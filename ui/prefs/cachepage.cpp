// The Cache page: the disk cache's directory (with a chooser of
// directories), size limit, current size, verification policy and
// flush-on-exit switch, and "Flush Cache", which empties the cache at once.
#include <Xm/FileSB.h>
#include <Xm/List.h>
#include <Xm/MwmUtil.h>
#include <Xm/PushB.h>
#include <Xm/Xm.h>

#include <cstdio>

#include "conductor/diskcache.h"
#include "runtime/messages.h"
#include "ui/prefs/prefdlg.h"
#include "ui/prefs/prefwidgets.h"
#include "ui/windows/planui.h"
#include "ui/windows/winshell.h"

namespace {

// The sum of the Motif function bits 2, 4, 8 and 16. Bit 1 (all functions) must stay out, since
// with it the other bits name what to leave off.
enum {
    CHOOSER_MWM_FUNCTIONS = 30,  // resize, move, minimise, maximise; no close
};

// OK and Cancel of the chooser: OK copies the chosen directory into the
// field. The chooser is only hidden; it goes with the Preferences shell.
void ChooserDone(Widget chooser, XtPointer client, XtPointer call) {
    // Both buttons call this, so the reason tells them apart; Cancel skips the copy and goes
    // straight to hiding the chooser.
    auto *cbs = static_cast<XmFileSelectionBoxCallbackStruct *>(call);
    if (cbs && cbs->reason == XmCR_OK && cbs->value) {
        char *text = nullptr;
        // The text is a fresh allocation that this function owns. XtFree accepts NULL, so it also
        // covers a string that gave no text.
        if (XmStringGetLtoR(cbs->value, const_cast<char *>(XmFONTLIST_DEFAULT_TAG), &text) && text)
            PREFW_SetField(static_cast<Widget>(client), text);
        XtFree(text);
    }
    // Needed for both buttons, because the chooser is created with XmNautoUnmanage off and would
    // otherwise stay up.
    XtUnmanageChild(chooser);
}

// The caller owns the returned string and frees it with XmStringFree.
XmString Text(MessageName message) {
    return XmStringCreateLtoR(const_cast<char *>(PREFW_Msg(message)),
                              const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
}

}  // namespace

// The page is laid out by attachments, each widget placed against ones made before it, so the
// order of creation matters. dirLabel anchors the label column and dirText the left edge of the
// fields; moving either moves the rest.
void PREFDLG_BuildCachePage(PrefsDialog *dialog) {
    if (!dialog) return;
    PrefsCachePage &p = dialog->cache;
    p.form = PREFW_MakePage(dialog, "cache_prefs_form");

    p.dirLabel = PREFW_MakeLabel(p.form, "cache_dir_label", PREFW_Msg(MSG_CACHE_DIRECTORY));
    XtVaSetValues(p.dirLabel, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 60, XmNleftAttachment,
                  XmATTACH_FORM, XmNleftOffset, 60, nullptr);
    p.dirText = PREFW_MakeField(p.form, "cache_dir_text", 30, 255);
    // Attaching to the label's own top with offset -5 starts the field 5 pixels above the label,
    // so that the taller field and the label look level.
    XtVaSetValues(p.dirText, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, p.dirLabel,
                  XmNleftOffset, 10, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget,
                  p.dirLabel, XmNtopOffset, -5, nullptr);
    p.browse = XtVaCreateManagedWidget(
        "cache_dir_browse", xmPushButtonWidgetClass, p.form, XtVaNestedList, PREFW_Control(),
        PREFW_TEXT(PREFW_Msg(MSG_BROWSE)), PREFW_CODE(PREFS_CODE_BROWSE), XmNleftAttachment,
        XmATTACH_WIDGET, XmNleftWidget, p.dirText, XmNleftOffset, 10, XmNtopAttachment,
        XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, p.dirLabel, XmNtopOffset, -5, nullptr);
    // Browse and Flush share this callback and the same client data; what differs is the code each
    // button was given at creation.
    XtAddCallback(p.browse, XmNactivateCallback, PREFDLG_ValueChanged, dialog);

    // Places a label 36 pixels under the one above and lines up their right edges. Each call takes
    // the previous label as above, so the right edges all follow dirLabel.
    auto below = [&](const char *name, MessageName message, Widget above) {
        Widget label = PREFW_MakeLabel(p.form, name, PREFW_Msg(message));
        XtVaSetValues(label, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above, XmNtopOffset,
                      36, XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET, XmNrightWidget, above,
                      nullptr);
        return label;
    };
    // Puts a widget on the row of its label, with its left edge under that of the directory field.
    auto underField = [&](Widget widget, Widget label) {
        XtVaSetValues(widget, XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget, p.dirText,
                      XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, label, XmNtopOffset,
                      -5, nullptr);
    };
    p.sizeLabel = below("cache_size_label", MSG_CACHE_SIZE, p.dirLabel);
    p.sizeText = PREFW_MakeField(p.form, "cache_size_text", 5, 255);
    underField(p.sizeText, p.sizeLabel);

    p.currentLabel = below("curr_cache_size_label", MSG_CURRENT_SIZE, p.sizeLabel);
    p.currentSize = PREFW_MakeLabel(p.form, "curr_cache_size", "      ");
    // Plain text beside plain text, so the tops are level without the -5 used for fields and
    // buttons.
    XtVaSetValues(p.currentSize, XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget,
                  p.dirText, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget,
                  p.currentLabel, nullptr);
    p.flush = XtVaCreateManagedWidget(
        "flush_cache", xmPushButtonWidgetClass, p.form, XtVaNestedList, PREFW_Control(),
        PREFW_TEXT(PREFW_Msg(MSG_FLUSH)), PREFW_CODE(PREFS_CODE_FLUSH), XmNrightAttachment,
        XmATTACH_OPPOSITE_WIDGET, XmNrightWidget, p.dirText, XmNtopAttachment,
        XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, p.currentSize, XmNtopOffset, -5, nullptr);
    XtAddCallback(p.flush, XmNactivateCallback, PREFDLG_ValueChanged, dialog);

    p.verifyLabel = below("verify_cache_label", MSG_VERIFY, p.currentLabel);
    const char *policies[3] = {PREFW_Msg(MSG_NEVER), PREFW_Msg(MSG_ONCE), PREFW_Msg(MSG_ALWAYS)};
    PREFW_MakeOptionMenu(&p.verify, dialog, p.form, "verify_cache_menu", "verify_cache_menu_shell",
                         "verify_cache_pull_down", policies, 3, PREFS_CODE_VERIFY);
    // p.verify.menu is filled in by the call above, so it can be placed only now.
    underField(p.verify.menu, p.verifyLabel);

    p.flushOnExit =
        PREFW_MakeToggle(p.form, "flush_cache_on_exit", PREFW_Msg(MSG_FLUSH_ON_EXIT), 0, dialog);
    XtVaSetValues(p.flushOnExit, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, p.verify.menu,
                  XmNtopOffset, 36, XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget,
                  p.verify.menu, nullptr);

    // The count 3 must match this array, and 60 repeats the left offset given to dirLabel above;
    // change them together.
    const Widget column[] = {p.sizeLabel, p.currentLabel, p.verifyLabel};
    PREFW_FitColumn(p.dirLabel, 60, column, 3, 20);
}

void PREFDLG_RefreshCacheSize(PrefsDialog *dialog) {
    if (!dialog || !dialog->cache.currentSize) return;
    char text[64];
    // Shows bytes as kilobytes with three decimals, padded to at least eight characters: 1536
    // bytes become 1.500 with three spaces before it.
    snprintf(text, sizeof text, "%8.3f", static_cast<double>(DCACHE_GetTotalBytes()) / 1024.0);
    PREFW_SetLabel(dialog->cache.currentSize, text);
}

void PREFDLG_FlushCache(PrefsDialog *dialog) {
    // The cache is emptied even when there is no dialog or page; the check after it only guards
    // the display of the new size.
    DCACHE_ClearAll();
    if (!dialog || !dialog->cache.currentSize) return;
    PREFDLG_RefreshCacheSize(dialog);
    XtManageChild(dialog->cache.currentSize);
}

// Returns 1 once the chooser is up and 0 when something it needs is missing. It does not wait for
// a choice: the directory reaches the field later, through ChooserDone.
int PREFDLG_ChooseDirectory(Plan *window, Widget field) {
    if (!window || !field) return 0;
    PlanUI *ui = WIN_UI(window);
    if (!ui || !ui->openDialog || !ui->openDialog->shell) return 0;
    // The chooser lives under the dialog that holds the field, so that it
    // can never write into a field that is gone.
    Widget parent = XtParent(field);
    while (parent && !XtIsShell(parent)) parent = XtParent(parent);
    // The walk ends with NULL if no shell lies above the field; the dialog's shell, checked above,
    // then takes its place.
    if (!parent) parent = ui->openDialog->shell;
    const WinDisplay *d = WIN_Display();
    if (!d) return 0;

    XmString title = Text(MSG_BROWSE), files = Text(MSG_FILES), dirs = Text(MSG_DIRECTORIES),
             filter = Text(MSG_FILTER), ok = Text(MSG_OK), cancel = Text(MSG_CANCEL),
             selection = Text(MSG_SELECTION);
    // 21 of the 32 places are used, and nothing checks the bound when more are added. n is
    // advanced outside XtSetArg because that macro may evaluate its first argument twice.
    Arg args[32];
    Cardinal n = 0;
    // Colormap, depth and visual go together: a window whose visual differs from its parent's
    // needs a matching depth and colormap, or the X server refuses it with BadMatch.
    XtSetArg(args[n], XmNcolormap, d->colormap), ++n;
    XtSetArg(args[n], XmNdepth, d->depth), ++n;
    XtSetArg(args[n], XmNvisual, d->visual), ++n;
    XtSetArg(args[n], XmNbuttonFontList, d->labelFontList), ++n;
    XtSetArg(args[n], XmNlabelFontList, d->labelFontList), ++n;
    XtSetArg(args[n], XmNtextFontList, d->labelFontList), ++n;
    XtSetArg(args[n], XmNresizePolicy, XmRESIZE_NONE), ++n;
    // Makes the file list offer directories instead of regular files.
    XtSetArg(args[n], XmNfileTypeMask, XmFILE_DIRECTORY), ++n;
    XtSetArg(args[n], XmNautoUnmanage, False), ++n;
    XtSetArg(args[n], XmNx, 90), ++n;
    XtSetArg(args[n], XmNy, 196), ++n;
    XtSetArg(args[n], XmNwidth, 534), ++n;
    XtSetArg(args[n], XmNheight, 441), ++n;
    XtSetArg(args[n], XmNdialogTitle, title), ++n;
    XtSetArg(args[n], XmNfileListLabelString, files), ++n;
    XtSetArg(args[n], XmNdirListLabelString, dirs), ++n;
    XtSetArg(args[n], XmNfilterLabelString, filter), ++n;
    XtSetArg(args[n], XmNokLabelString, ok), ++n;
    XtSetArg(args[n], XmNcancelLabelString, cancel), ++n;
    // The apply button of a file selection box is the one that filters, so it shares the filter
    // label's string.
    XtSetArg(args[n], XmNapplyLabelString, filter), ++n;
    XtSetArg(args[n], XmNselectionLabelString, selection), ++n;
    Widget chooser =
        XmCreateFileSelectionDialog(parent, const_cast<char *>(PREFW_Msg(MSG_BROWSE)), args, n);
    // The widgets keep their own copies of the strings, so these can go as soon as the chooser
    // exists.
    for (XmString s : {title, files, dirs, filter, ok, cancel, selection}) XmStringFree(s);
    // The parent here is the dialog shell that the create call made around the box; window manager
    // functions and focus policy are resources of the shell, not of the box.
    XtVaSetValues(XtParent(chooser), XmNmwmFunctions, CHOOSER_MWM_FUNCTIONS, XmNkeyboardFocusPolicy,
                  XmEXPLICIT, nullptr);

    XtUnmanageChild(XmFileSelectionBoxGetChild(chooser, XmDIALOG_HELP_BUTTON));
    // The field travels as client data, which is how ChooserDone knows where to write.
    XtAddCallback(chooser, XmNokCallback, ChooserDone, field);
    XtAddCallback(chooser, XmNcancelCallback, ChooserDone, field);
    const unsigned char children[] = {
        XmDIALOG_OK_BUTTON,   XmDIALOG_APPLY_BUTTON, XmDIALOG_CANCEL_BUTTON, XmDIALOG_DIR_LIST,
        XmDIALOG_FILTER_TEXT, XmDIALOG_LIST,         XmDIALOG_TEXT};
    // Makes each part a Tab stop of its own with a visible highlight; a part the box does not have
    // comes back as NULL and is skipped.
    for (unsigned char child : children)
        if (Widget w = XmFileSelectionBoxGetChild(chooser, child))
            XtVaSetValues(w, XmNtraversalOn, True, XmNnavigationType, XmTAB_GROUP,
                          XmNhighlightThickness, 1, XmNhighlightColor, d->foreground, nullptr);
    XtManageChild(chooser);
    // Comes after managing, since the focus cannot go to a widget that is not yet managed.
    if (Widget filterText = XmFileSelectionBoxGetChild(chooser, XmDIALOG_FILTER_TEXT))
        XmProcessTraversal(filterText, XmTRAVERSE_CURRENT);
    return 1;
}
