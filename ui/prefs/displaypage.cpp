// The Display page (reformatting, image loading, the private colormap) and
// the Fonts page (the display text size and the three font families).
#include <Xm/Form.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>

#include <vector>

#include "runtime/messages.h"
#include "ui/prefs/prefdlg.h"
#include "ui/prefs/prefwidgets.h"

// A page form filling the page area, unmanaged until the page is shown.
Widget PREFW_MakePage(PrefsDialog *dialog, const char *name) {
    // The fixed 580 by 382 matches the page area made in PREFDLG_Build, and XmRESIZE_NONE keeps
    // the form from resizing itself around its children, so pages with more or fewer controls take
    // the same room. Traversal starts off here; PREFDLG_SwitchPage turns it on for the page it
    // shows.
    return XtVaCreateWidget(name, xmFormWidgetClass, dialog->pageArea, XtVaNestedList,
                            PREFW_Plain(), XmNwidth, 580, XmNheight, 382, XmNresizePolicy,
                            XmRESIZE_NONE, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment,
                            XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                            XmATTACH_FORM, XmNtraversalOn, False, nullptr);
}

// The five text sizes, Very Small first.
const char *const *PREFW_SizeLabels(void) {
    // The array is static, so the returned pointer stays valid after the call. Every call refills
    // the same five slots: callers share them and must not free them.
    static const char *labels[5];
    for (int i = 0; i < 5; ++i) labels[i] = PREFW_Msg(MSG_InRun(MSG_RUN_VERY_SMALL, i));
    return labels;
}

// Builds the page from top to bottom, attaching each control to one made before it, so the order
// of creation matters. No values are set here: PREFDLG_Show calls PREFDLG_Load once all pages are
// built.
void PREFDLG_BuildDisplayPage(PrefsDialog *dialog) {
    if (!dialog) return;
    PrefsDisplayPage &p = dialog->display;
    p.form = PREFW_MakePage(dialog, "display_prefs_form");

    p.progressiveLabel =
        PREFW_MakeLabel(p.form, "progressive_label", PREFW_Msg(MSG_PROGRESSIVE_DISPLAY));
    XtVaSetValues(p.progressiveLabel, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 50,
                  XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 50, nullptr);
    // Vertical orientation with XmPACK_COLUMN and two columns puts the two toggles side by side,
    // one to a column. The box is created unmanaged and managed only after both toggles are in, so
    // it is laid out once with its full contents.
    p.reformatRadio = XtVaCreateWidget(
        "progressive_radio_box", xmRowColumnWidgetClass, p.form, XtVaNestedList, PREFW_Plain(),
        XmNorientation, XmVERTICAL, XmNpacking, XmPACK_COLUMN, XmNnumColumns, 2, XmNheight, 35,
        XmNradioBehavior, True, XmNradioAlwaysOne, True, XmNtopAttachment, XmATTACH_WIDGET,
        XmNtopWidget, p.progressiveLabel, XmNtopOffset, 18, XmNleftAttachment,
        XmATTACH_OPPOSITE_WIDGET, XmNleftWidget, p.progressiveLabel, XmNleftOffset, 25, nullptr);
    // The nonzero codes give these two toggles the shared callback, which stores 1 (once) or 2
    // (each) in dialog->reformat.
    p.reformatOnce =
        PREFW_MakeToggle(p.reformatRadio, "reformat_once", PREFW_Msg(MSG_REFORMAT_ONCE),
                         PREFS_CODE_REFORMAT_ONCE, dialog);
    p.reformatEach =
        PREFW_MakeToggle(p.reformatRadio, "reformat_each", PREFW_Msg(MSG_REFORMAT_EACH),
                         PREFS_CODE_REFORMAT_EACH, dialog);
    XtManageChild(p.reformatRadio);

    p.imageLabel = PREFW_MakeLabel(p.form, "image_label", PREFW_Msg(MSG_IMAGE_DISPLAY));
    XtVaSetValues(p.imageLabel, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, p.reformatRadio,
                  XmNtopOffset, 36, XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget,
                  p.progressiveLabel, nullptr);
    // The four switches have no callback: OK reads them.
    const struct {
        // Where the loop below stores the new toggle: a field of the dialog's own page record.
        Widget *out;
        const char *name;
        MessageName label;
    } toggles[] = {
        {&p.autoToggle, "auto_toggle", MSG_AUTO_LOAD},
        {&p.progressiveToggle, "progressive_toggle", MSG_PROGRESSIVE},
        {&p.ditherToggle, "dither_toggle", MSG_DITHER},
        {&p.colormapToggle, "color_map_toggle", MSG_PRIVATE_COLORMAP},
    };
    Widget above = p.imageLabel;
    for (const auto &t : toggles) {
        *t.out = PREFW_MakeToggle(p.form, t.name, PREFW_Msg(t.label), 0, dialog);
        // Only the first switch is indented, 25 pixels from the heading. The others line up with
        // the left edge of the switch above; with an offset of their own they would step to the
        // right, 25, 50, 75 and so on.
        if (above == p.imageLabel)
            XtVaSetValues(*t.out, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above,
                          XmNtopOffset, 18, XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET,
                          XmNleftWidget, above, XmNleftOffset, 25, nullptr);
        else
            XtVaSetValues(*t.out, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above,
                          XmNtopOffset, 18, XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET,
                          XmNleftWidget, above, nullptr);
        above = *t.out;
    }
}

// Lays out two columns: labels sharing a right edge, and option menus sharing the left edge of the
// size menu. The size row comes first because the three family rows are attached to it.
void PREFDLG_BuildFontsPage(PrefsDialog *dialog) {
    if (!dialog) return;
    PrefsFontsPage &p = dialog->fonts;
    p.form = PREFW_MakePage(dialog, "fonts_pref_form");

    p.sizeLabel = PREFW_MakeLabel(p.form, "disp_font_label", PREFW_Msg(MSG_FONT_SIZE));
    XtVaSetValues(p.sizeLabel, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 105,
                  XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 100, nullptr);
    // The five entries get the codes PREFS_CODE_TEXT_SIZE to PREFS_CODE_TEXT_SIZE + 4, which
    // PREFDLG_ValueChanged turns back into a size from 0 to 4.
    PREFW_MakeOptionMenu(&p.size, dialog, p.form, "disp_font_menu", "disp_font_menu_shell",
                         "disp_font_pull_down", PREFW_SizeLabels(), 5, PREFS_CODE_TEXT_SIZE);
    // The negative offset lifts the menu 5 pixels above the top of its label, since the menu is a
    // 35-pixel control beside a line of text.
    XtVaSetValues(p.size.menu, XmNheight, 35, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget,
                  p.sizeLabel, XmNleftOffset, 10, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET,
                  XmNtopWidget, p.sizeLabel, XmNtopOffset, -5, nullptr);

    // Every family the shell found, in its order: the codes of each menu
    // lie in a range of their own, so no count of families can collide.
    const PrefsDialogServices *s = PREFW_Services();
    // Either service may be absent. A missing counter, a negative count or a missing name function
    // all end as zero families, which also keeps a negative number from becoming a huge vector
    // size below.
    int families = s->CountFontFamilies ? s->CountFontFamilies() : 0;
    if (families < 0 || !s->GetFontFamilyName) families = 0;
    // One buffer per family, all allocated before any pointer is taken. The labels point into
    // these buffers, so names must not be resized or go away before the last menu is made.
    std::vector<std::vector<char>> names(static_cast<size_t>(families),
                                         std::vector<char>(PREFDLG_FAMILY_NAME_SIZE, '\0'));
    std::vector<const char *> labels(static_cast<size_t>(families));
    for (int i = 0; i < families; ++i) {
        s->GetFontFamilyName(i, names[i].data());
        // Ends the string even when the service has filled the whole buffer.
        names[i].back() = '\0';
        labels[i] = names[i].data();
    }

    // One entry per family menu. They all show the same list of names, so the code base is what
    // tells the callback which menu was used.
    const struct {
        Widget *label;
        PrefsMenu *menu;
        const char *labelName, *shellName, *paneName;
        MessageName text;
        int codeBase;
    } rows[] = {
        {&p.normalLabel, &p.normal, "normal_font_label", "normal_font_menu_shell",
         "normal_font_pull_down", MSG_NORMAL_FONT, PREFS_CODE_NORMAL_FONT},
        {&p.headerLabel, &p.header, "header_font_label", "header_font_menu_shell",
         "header_font_pull_down", MSG_HEADER_FONT, PREFS_CODE_HEADER_FONT},
        {&p.monoLabel, &p.mono, "mono_font_label", "mono_font_menu_shell", "mono_font_pull_menu",
         MSG_MONO_FONT, PREFS_CODE_MONO_FONT},
    };
    Widget above = p.sizeLabel;
    std::vector<Widget> column;
    for (const auto &row : rows) {
        *row.label = PREFW_MakeLabel(p.form, row.labelName, PREFW_Msg(row.text));
        // Right edges are chained from label to label, so a label wider than the size label grows
        // to the left, towards the edge of the form. The PREFW_FitColumn call at the end makes
        // room for it.
        XtVaSetValues(*row.label, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above,
                      XmNtopOffset, 18, XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET,
                      XmNrightWidget, above, nullptr);
        // With zero families the menu gets no entries and the labels pointer is not read.
        PREFW_MakeOptionMenu(row.menu, dialog, p.form, "disp_font_menu", row.shellName,
                             row.paneName, labels.data(), families, row.codeBase);
        XtVaSetValues(row.menu->menu, XmNheight, 35, XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET,
                      XmNleftWidget, p.size.menu, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET,
                      XmNtopWidget, *row.label, XmNtopOffset, -5, nullptr);
        column.push_back(*row.label);
        above = *row.label;
    }
    // Must come after every label has its text, because it measures their widths. Moving the size
    // label moves the whole page, since the other rows hang from it directly or through each
    // other.
    PREFW_FitColumn(p.sizeLabel, 100, column.data(), static_cast<int>(column.size()), 20);
}
