// The Printing page: header font size, paper size, margins, page headers
// and footers, the print spooler and the custom print command.
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <string>

#include "conductor/prefs.h"
#include "runtime/mem.h"
#include "runtime/messages.h"
#include "runtime/str.h"
#include "ui/prefs/prefdlg.h"
#include "ui/prefs/prefwidgets.h"

namespace {

// Places a field 5 pixels above its label's top, `offset` right of it.
void BesideLabel(Widget field, Widget label, int offset) {
    // Both widgets must be children of the same form, since a form attachment can only name a
    // sibling. The top is taken from the label's top and not from the row above, so a label that
    // moves takes its field along.
    XtVaSetValues(field, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, label, XmNleftOffset,
                  offset, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, label,
                  XmNtopOffset, -5, nullptr);
}

// A label under `above`, its right edge on `rightOf`'s.
void UnderRightAligned(Widget label, Widget above, int offset, Widget rightOf) {
    // The left edge stays unattached, so a longer text grows to the left. A wide translation can
    // therefore reach past the page's left border, which the column fitting at the end of the
    // page's construction makes up for.
    XtVaSetValues(label, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above, XmNtopOffset,
                  offset, XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET, XmNrightWidget, rightOf,
                  nullptr);
}

// Replaces the text that the command field is compared with. The duplicate is made before the old
// copy is freed, so the text may be the old copy itself, and a failed duplication leaves the old
// copy in place. Null is stored as an empty string.
void SetCommandCopy(PrefsDialog *dialog, const char *text) {
    char *copy = STR_Dup(text ? text : "");
    if (!copy) return;
    MEM_Free(dialog->commandCopy);
    dialog->commandCopy = copy;
}

}  // namespace

// Creates the controls without giving them values. The order of creation matters, because each
// attachment names a sibling that must already exist: every later control hangs, directly or
// through others, from the header font label.
void PREFDLG_BuildPrintPage(PrefsDialog *dialog) {
    if (!dialog) return;
    PrefsPrintPage &p = dialog->print;
    p.form = PREFW_MakePage(dialog, "print_pref_form");

    // The anchor of the page, 20 pixels from the top and the left. The section labels below take
    // their right edge from it, so moving this one label moves the whole left column.
    p.fontLabel = PREFW_MakeLabel(p.form, "print_font_label", PREFW_Msg(MSG_HEADER_FONT_SIZE));
    XtVaSetValues(p.fontLabel, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 20, XmNleftAttachment,
                  XmATTACH_FORM, XmNleftOffset, 20, nullptr);
    PREFW_MakeOptionMenu(&p.font, dialog, p.form, "print_font_menu", "print_font_menu_shell",
                         "print_font_pull_down", PREFW_SizeLabels(), 5, PREFS_CODE_PRINT_SIZE);
    BesideLabel(p.font.menu, p.fontLabel, 10);
    p.paperLabel = PREFW_MakeLabel(p.form, "paper_size_label", PREFW_Msg(MSG_PAPER_SIZE));
    XtVaSetValues(p.paperLabel, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, p.font.menu,
                  XmNleftOffset, 20, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget,
                  p.fontLabel, nullptr);
    // The index picks both the message and, through the menu's code base, the entry's code: entry
    // 2 carries PREFS_CODE_PAPER + 2. Reordering the texts would change which paper a code stands
    // for.
    const char *papers[6];
    for (int i = 0; i < 6; ++i) papers[i] = PREFW_Msg(MSG_InRun(MSG_RUN_LETTER, i));
    PREFW_MakeOptionMenu(&p.paper, dialog, p.form, "paper_size_menu", "paper_size_menu_shell",
                         "paper_size_pull_down", papers, 6, PREFS_CODE_PAPER);
    BesideLabel(p.paper.menu, p.paperLabel, 10);

    // Margins: a row-column of four columns filled column by column, so that
    // Top and Bottom share the first row and Left and Right the second.
    p.marginLabel = PREFW_MakeLabel(p.form, "margin_label", PREFW_Msg(MSG_PAGE_MARGINS));
    UnderRightAligned(p.marginLabel, p.fontLabel, 10, p.fontLabel);
    p.marginRowColumn = XtVaCreateWidget(
        "margin_rowColumn", xmRowColumnWidgetClass, p.form, XtVaNestedList, PREFW_Plain(),
        XmNorientation, XmVERTICAL, XmNpacking, XmPACK_COLUMN, XmNnumColumns, 4, XmNheight, 79,
        XmNisAligned, True, XmNentryAlignment, XmALIGNMENT_END, nullptr);
    // Creation order is position here. Eight children in four columns make two per column: the Top
    // and Left labels, their fields, the Bottom and Right labels, their fields. A child added or
    // swapped shifts all that follow it.
    p.topLabel = PREFW_MakeLabel(p.marginRowColumn, "label3", PREFW_Msg(MSG_TOP));
    p.leftLabel = PREFW_MakeLabel(p.marginRowColumn, "label4", PREFW_Msg(MSG_LEFT));
    p.marginTop = PREFW_MakeField(p.marginRowColumn, "margin_top", 8, 0);
    p.marginLeft = PREFW_MakeField(p.marginRowColumn, "margin_left", 8, 0);
    p.bottomLabel = PREFW_MakeLabel(p.marginRowColumn, "label5", PREFW_Msg(MSG_BOTTOM));
    p.rightLabel = PREFW_MakeLabel(p.marginRowColumn, "label6", PREFW_Msg(MSG_RIGHT));
    p.marginBottom = PREFW_MakeField(p.marginRowColumn, "margin_bottom", 8, 0);
    p.marginRight = PREFW_MakeField(p.marginRowColumn, "margin_right", 8, 0);
    XtVaSetValues(p.marginRowColumn, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, p.marginLabel,
                  XmNtopOffset, 4, XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget,
                  p.marginLabel, XmNleftOffset, 10, nullptr);
    // Managed only after its children exist, so that it is laid out once with all eight in place.
    XtManageChild(p.marginRowColumn);

    // Headers under the margins, footers beside them.
    p.headersLabel = PREFW_MakeLabel(p.form, "page_headers_label", PREFW_Msg(MSG_PAGE_HEADERS));
    UnderRightAligned(p.headersLabel, p.marginRowColumn, 10, p.fontLabel);
    // The names label3 and label4 are used again for the footers and inside the margin box, so a
    // lookup by name is ambiguous. Use the pointers kept in the page's record.
    p.headerLeftLabel = PREFW_MakeLabel(p.form, "label3", PREFW_Msg(MSG_LEFT));
    UnderRightAligned(p.headerLeftLabel, p.headersLabel, 10, p.headersLabel);
    p.headerLeft = PREFW_MakeField(p.form, "header_left", 12, 0);
    // Aligned with the font menu's left edge instead of following its label, so both header fields
    // start at the same x whatever the width of Left and Right.
    XtVaSetValues(p.headerLeft, XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget,
                  p.font.menu, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget,
                  p.headerLeftLabel, XmNtopOffset, -5, nullptr);
    p.headerRightLabel = PREFW_MakeLabel(p.form, "label4", PREFW_Msg(MSG_RIGHT));
    // Measured from the field above, not from its label. The label starts 12 pixels below that
    // field and its own field is raised by 5, which leaves 7 pixels between the two header fields.
    UnderRightAligned(p.headerRightLabel, p.headerLeft, 12, p.headersLabel);
    p.headerRight = PREFW_MakeField(p.form, "header_right", 12, 0);
    XtVaSetValues(p.headerRight, XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget,
                  p.font.menu, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget,
                  p.headerRightLabel, XmNtopOffset, -5, nullptr);

    p.footersLabel = PREFW_MakeLabel(p.form, "page_footers_label", PREFW_Msg(MSG_PAGE_FOOTERS));
    // The footer labels take their tops from the header labels, so the two halves stay level when
    // the margins above change height. This heading starts 20 pixels right of the header field.
    XtVaSetValues(p.footersLabel, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget,
                  p.headersLabel, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, p.headerLeft,
                  XmNleftOffset, 20, nullptr);
    p.footerLeftLabel = PREFW_MakeLabel(p.form, "label3", PREFW_Msg(MSG_LEFT));
    XtVaSetValues(p.footerLeftLabel, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget,
                  p.headerLeftLabel, XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET, XmNrightWidget,
                  p.footersLabel, nullptr);
    p.footerLeft = PREFW_MakeField(p.form, "footer_left", 12, 0);
    // The footer labels share the right edge of their heading, so a fixed gap of 10 is enough to
    // line up both footer fields.
    BesideLabel(p.footerLeft, p.footerLeftLabel, 10);
    p.footerRightLabel = PREFW_MakeLabel(p.form, "label4", PREFW_Msg(MSG_RIGHT));
    XtVaSetValues(p.footerRightLabel, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget,
                  p.headerRightLabel, XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET, XmNrightWidget,
                  p.footersLabel, nullptr);
    p.footerRight = PREFW_MakeField(p.form, "footer_right", 12, 0);
    BesideLabel(p.footerRight, p.footerRightLabel, 10);

    // The spooler and its command.
    p.spoolerLabel = PREFW_MakeLabel(p.form, "print_spooler_label", PREFW_Msg(MSG_PRINT_SPOOLER));
    UnderRightAligned(p.spoolerLabel, p.footerRight, 20, p.fontLabel);
    // The radio behaviour keeps one spooler selected when the user clicks the toggle that is
    // already on. The box is managed after its three toggles have been added.
    p.spoolerRadio = XtVaCreateWidget(
        "spooler_radioBox", xmRowColumnWidgetClass, p.form, XtVaNestedList, PREFW_Plain(),
        XmNorientation, XmHORIZONTAL, XmNpacking, XmPACK_TIGHT, XmNradioBehavior, True,
        XmNradioAlwaysOne, True, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, p.spoolerLabel,
        XmNleftOffset, 40, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, p.spoolerLabel,
        XmNtopOffset, -7, nullptr);
    // lp and lpr are command names and are not translated, unlike the label of the third toggle.
    p.lpToggle = PREFW_MakeToggle(p.spoolerRadio, "lp_toggle", "lp", PREFS_CODE_LP, dialog);
    p.lprToggle = PREFW_MakeToggle(p.spoolerRadio, "lpr_toggle", "lpr", PREFS_CODE_LPR, dialog);
    p.customToggle = PREFW_MakeToggle(p.spoolerRadio, "custom_toggle", PREFW_Msg(MSG_CUSTOM),
                                      PREFS_CODE_CUSTOM, dialog);
    XtManageChild(p.spoolerRadio);

    p.commandLabel = PREFW_MakeLabel(p.form, "command_label", PREFW_Msg(MSG_PRINT_COMMAND));
    UnderRightAligned(p.commandLabel, p.spoolerRadio, 10, p.fontLabel);
    p.command = PREFW_MakeField(p.form, "print_command", 25, PREFDLG_COMMAND_MAX);
    BesideLabel(p.command, p.commandLabel, 30);
    // PREFW_MakeField takes no code, so the code and the callback are added by hand. The callback
    // is the one the toggles use, and the code in the user data tells the controls apart.
    XtVaSetValues(p.command, PREFW_CODE(PREFS_CODE_COMMAND), nullptr);
    XtAddCallback(p.command, XmNvalueChangedCallback, PREFDLG_ValueChanged, dialog);

    // Only labels that share the font label's right edge belong here. If that label is 100 wide at
    // x 20, its right edge is 120; a label 120 wide would start at 0, so the font label has to
    // move 10 pixels right to keep the margin of 10. The 20 passed must match the offset the font
    // label was given above.
    const Widget column[] = {p.marginLabel, p.headersLabel, p.spoolerLabel, p.commandLabel};
    PREFW_FitColumn(p.fontLabel, 20, column, 4, 10);
}

// Expects one of the three spooler codes and a dialog that is not null. It brings the stored
// choice, the toggles and the command field into line with the code.
void PREFDLG_SpoolerChosen(PrefsDialog *dialog, int code) {
    PrefsPrintPage &p = dialog->print;
    const char *command = "lp";
    if (code == PREFS_CODE_LPR) command = "lpr";
    if (code == PREFS_CODE_CUSTOM)
        command = PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, "Custom_Print_Command");
    // Stored as the distance from lp's code, so lp is 0. Renumbering the codes would change the
    // stored values.
    dialog->spooler = code - PREFS_CODE_LP;
    // The copy first: the field's own callback then finds its new text
    // equal to it and leaves the spooler alone.
    SetCommandCopy(dialog, command);
    // Turns the other toggles off by comparing their codes, so the three stay exclusive even when
    // the choice did not come from a click in the radio box.
    for (Widget other : {p.lpToggle, p.lprToggle, p.customToggle})
        if (other && DLG_Code(other) != code) PREFW_SetToggle(other, false);
    // Shows the copy in preference to the new command, so that field and copy still agree if the
    // duplication failed and the old copy was kept.
    PREFW_SetField(p.command, dialog->commandCopy ? dialog->commandCopy : command);
}

// Tells a user's edit from text set by the program by comparing the field with the copy. With lp
// chosen the copy is "lp"; typing an x gives "lpx", which differs and turns the custom toggle on,
// with notification so that its callback runs. Once custom is on, further typing changes nothing
// here, and the copy is not updated.
void PREFDLG_CommandEdited(PrefsDialog *dialog) {
    PrefsPrintPage &p = dialog->print;
    const std::string text = PREFW_FieldText(p.command);
    if (STR_CaseCompare(text.c_str(), dialog->commandCopy ? dialog->commandCopy : "") == 0) return;
    // Editing the command chooses the custom command, whose stored text
    // replaces what lp or lpr showed.
    if (!PREFW_IsSet(p.customToggle)) XmToggleButtonSetState(p.customToggle, True, True);
}
