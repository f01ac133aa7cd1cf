// The Colors page: swatches of the four document colours, each with a
// "Set..." button that opens the colour picker, and the switch that
// ignores the documents' own colours. Cancel puts the stored colours back.
#include <Xm/PushB.h>
#include <Xm/Xm.h>

#include <cstdio>

#include "conductor/prefs.h"
#include "runtime/messages.h"
#include "ui/prefs/prefdlg.h"
#include "ui/prefs/prefwidgets.h"
#include "ui/windows/winshell.h"

namespace {

struct ColorRowNames {
    const char *label, *swatch, *set;
};
const ColorRowNames kRows[4] = {
    {"text_color_label", "text_color", "text_color_set"},
    {"back_color_label", "back_color", "back_color_set"},
    {"link_color_label", "link_color", "link_color_set"},
    {"visited_color_label", "visited_color", "visited_color_set"},
};

}  // namespace

// The preference key of each colour, in the order of the dialog's records.
const char *const PREFDLG_ColorKeys[4] = {"Window_Color_Text", "Window_BgColor", "Anchor_Color",
                                          "Anchor_Color_Been_There"};

// Reads a stored colour: "#rrrrggggbbbb", else "#rrggbb" widened to 16
// bits a channel. False (and black) when it has neither form.
bool PREFDLG_ParseColor(const char *text, XColor *colour) {
    unsigned r = 0, g = 0, b = 0;
    bool parsed = true;
    if (sscanf(text, "#%04x%04x%04x", &r, &g, &b) != 3) {
        r = g = b = 0;
        if (sscanf(text, "#%02x%02x%02x", &r, &g, &b) == 3) {
            r <<= 8;
            g <<= 8;
            b <<= 8;
        } else {
            r = g = b = 0;
            parsed = false;
        }
    }
    colour->red = static_cast<unsigned short>(r);
    colour->green = static_cast<unsigned short>(g);
    colour->blue = static_cast<unsigned short>(b);
    colour->flags = DoRed | DoGreen | DoBlue;
    return parsed;
}

// A new pixel for the record at the display's depth.
void PREFDLG_AllocColor(XColor *colour) {
    const WinShellServices *shell = WIN_Shell();
    const WinDisplay *d = WIN_Display();
    colour->pixel = 0;
    if (shell->AllocColor && d) colour->pixel = shell->AllocColor(colour, d->depth);
}

// Shows the pixel in the swatch: at depth 8 only its background changes,
// elsewhere its shadows follow the new colour too.
void PREFDLG_PaintSwatch(Widget swatch, Pixel pixel) {
    if (!swatch) return;
    const WinDisplay *d = WIN_Display();
    if (d && d->depth == 8) XtVaSetValues(swatch, XmNbackground, pixel, nullptr);
    else XmChangeColor(swatch, pixel);
}

void PREFDLG_BuildColorsPage(PrefsDialog *dialog) {
    if (!dialog) return;
    PrefsColorsPage &p = dialog->colors;
    p.form = PREFW_MakePage(dialog, "color_prefs_form");
    Widget above = nullptr;
    Widget column[3];
    for (int i = 0; i < 4; ++i) {
        PrefsColorRow &row = p.rows[i];
        row.label =
            PREFW_MakeLabel(p.form, kRows[i].label, PREFW_Msg(MSG_InRun(MSG_RUN_TEXT_COLOR, i)));
        if (!above)
            XtVaSetValues(row.label, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 40,
                          XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 200, nullptr);
        else
            XtVaSetValues(row.label, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above,
                          XmNtopOffset, 50, XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET,
                          XmNrightWidget, above, nullptr);
        if (i > 0) column[i - 1] = row.label;
        // Insensitive: a swatch only shows its colour.
        row.swatch = XtVaCreateManagedWidget(
            kRows[i].swatch, xmPushButtonWidgetClass, p.form, XtVaNestedList, PREFW_Label(),
            PREFW_TEXT(""), XmNwidth, 40, XmNheight, 25, XmNrecomputeSize, False, XmNsensitive,
            False, XmNtraversalOn, False, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget,
            row.label, XmNleftOffset, 20, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget,
            row.label, nullptr);
        row.set = XtVaCreateManagedWidget(
            kRows[i].set, xmPushButtonWidgetClass, p.form, XtVaNestedList, PREFW_Control(),
            PREFW_TEXT(PREFW_Msg(MSG_SET)), PREFW_CODE(PREFS_CODE_COLOR_TEXT + i),
            XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, row.swatch, XmNleftOffset, 10,
            XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, row.label, XmNtopOffset, -2,
            nullptr);
        XtAddCallback(row.set, XmNactivateCallback, PREFDLG_ValueChanged, dialog);
        above = row.label;
    }
    p.ignoreToggle = PREFW_MakeToggle(p.form, "ignore_document_attributes_toggle",
                                      PREFW_Msg(MSG_IGNORE), 0, dialog);
    XtVaSetValues(p.ignoreToggle, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above,
                  XmNtopOffset, 50, XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET, XmNrightWidget,
                  p.rows[3].set, nullptr);
    PREFW_FitColumn(p.rows[0].label, 200, column, 3, 20);
}

void PREFDLG_PickColor(PrefsDialog *dialog, int which) {
    if (which < 0 || which > 3) return;
    COLORPICK_Show(dialog->base.shell, dialog->colors.rows[which].swatch,
                   &dialog->swatchColors[which], PREFW_Msg(MSG_InRun(MSG_RUN_PICKER_TEXT, which)));
}

void PREFDLG_RestoreColors(PrefsDialog *dialog) {
    if (!dialog) return;
    for (int i = 0; i < 4; ++i) {
        PREFDLG_ParseColor(PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, PREFDLG_ColorKeys[i]),
                           &dialog->swatchColors[i]);
        PREFDLG_AllocColor(&dialog->swatchColors[i]);
    }
    for (int i = 0; i < 4; ++i)
        PREFDLG_PaintSwatch(dialog->colors.rows[i].swatch, dialog->swatchColors[i].pixel);
}
