// The colour picker: three sliders over one colour record of the caller.
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/Scale.h>
#include <Xm/Separator.h>
#include <Xm/Xm.h>

#include <cstdint>
#include <cstdio>

#include "runtime/mem.h"
#include "runtime/messages.h"
#include "ui/windows/dialogs.h"
#include "ui/windows/winshell.h"

namespace {

// Button() and Scale() put these codes into XmNuserData, and the one callback they share branches
// on what DLG_Code gives for the widget. A control with a new code needs its own branch in
// COLORPICK_OnChange.
enum {
    CODE_OK = 1,
    CODE_CANCEL = 3,
    CODE_RED = 4,
    CODE_GREEN = 5,
    CODE_BLUE = 6,
};

// State of one open picker. Slider moves change preview alone; the caller's record is written when
// OK or Cancel is pressed, so callerColour must stay valid until then. initialColour is the copy
// that Cancel puts back.
struct ColourPicker {
    DialogRecord base;
    Widget frame, buttonForm, separator;
    Widget scaleBlue, scaleGreen, scaleRed;
    Widget cancelButton, okButton;
    Widget swatchForm, oldColour, newColour;
    XColor preview;
    XColor initialColour;
    XColor *callerColour;
};

// One title buffer for every picker.
char g_title[128];

// Gives the pixel for the record's red, green and blue. Without an allocator or a display it falls
// back to the pixel already in the record. Callers here store the result themselves.
unsigned long Allocate(XColor *colour) {
    const WinShellServices *shell = WIN_Shell();
    const WinDisplay *d = WIN_Display();
    return shell->AllocColor && d ? shell->AllocColor(colour, d->depth) : colour->pixel;
}

// Finishes either answer, once the caller's red, green and blue are set. The pixel is allocated
// anew because COLORPICK_OnChange copies just the three components. The swatch to repaint is read
// from newColour's user data, so this must come before DLG_Destroy.
void End(ColourPicker *picker) {
    picker->callerColour->pixel = Allocate(picker->callerColour);
    XtPointer swatch = nullptr;
    XtVaGetValues(picker->newColour, XmNuserData, &swatch, nullptr);
    // COLORPICK_Show may have been given no swatch; then just the record changes.
    if (swatch)
        XtVaSetValues(static_cast<Widget>(swatch), XmNbackground, picker->callerColour->pixel,
                      nullptr);
    DLG_Destroy(&picker->base);
}

// Serves both buttons and the three sliders, for which client is the picker.
void COLORPICK_OnChange(Widget widget, XtPointer client, XtPointer call) {
    auto *picker = static_cast<ColourPicker *>(client);
    const int code = DLG_Code(widget);
    if (code == CODE_OK || code == CODE_CANCEL) {
        const XColor &from = code == CODE_OK ? picker->preview : picker->initialColour;
        picker->callerColour->red = from.red;
        picker->callerColour->green = from.green;
        picker->callerColour->blue = from.blue;
        // The dialog is destroyed in here, so the picker must not be touched afterwards.
        End(picker);
        return;
    }
    // The call data is a scale's structure only for the sliders, which is why the buttons have
    // returned before this cast.
    auto *cbs = static_cast<XmScaleCallbackStruct *>(call);
    if (!cbs) return;
    // X colour components have 16 bits and a slider runs from 0 to 255, so the value becomes the
    // high byte: 128 gives 32768 and 255 gives 65280. A component whose slider is not moved keeps
    // its original low byte.
    const auto value = static_cast<unsigned short>(cbs->value * 256);
    if (code == CODE_RED) picker->preview.red = value;
    if (code == CODE_GREEN) picker->preview.green = value;
    if (code == CODE_BLUE) picker->preview.blue = value;
    picker->preview.pixel = Allocate(&picker->preview);
    XtVaSetValues(picker->newColour, XmNbackground, picker->preview.pixel, nullptr);
}

// Makes one slider without a top attachment, which Build adds to stack the three. The value 128 is
// a placeholder until COLORPICK_Show sets the real one.
Widget Scale(ColourPicker *picker, Widget form, const char *name, MessageName title, int code) {
    const WinDisplay *d = WIN_Display();
    XmString text = XmStringCreateLtoR(const_cast<char *>(MSG_GetString(title)),
                                       const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
    Widget scale = XtVaCreateManagedWidget(
        name, xmScaleWidgetClass, form, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNtitleString, text, XmNorientation, XmHORIZONTAL, XmNmaximum, 255, XmNshowValue, True,
        XmNscaleMultiple, 1, XmNvalue, 128, XmNwidth, 389, XmNheight, 63, XmNleftAttachment,
        XmATTACH_FORM, XmNleftOffset, 10, XmNuserData, static_cast<intptr_t>(code), XmNfontList,
        d->labelFontList, XmNnavigationType, XmTAB_GROUP, XmNtraversalOn, True, XmNhighlightColor,
        d->foreground, XmNhighlightThickness, 1, nullptr);
    // The widget keeps its own copy of the title, so this one can be freed.
    XmStringFree(text);
    XtAddCallback(scale, XmNvalueChangedCallback, COLORPICK_OnChange, picker);
    // The drag callback repaints the preview while the slider is moving; the value-changed
    // callback above reports the value it ends on.
    XtAddCallback(scale, XmNdragCallback, COLORPICK_OnChange, picker);
    return scale;
}

// left and right are positions in hundredths of buttonForm's width, after its XmNfractionBase of
// 100: 20 and 40 on a width of 484 span roughly pixels 97 to 194. buttonForm must exist before the
// call.
Widget Button(ColourPicker *picker, const char *name, MessageName label, int code, int left,
              int right) {
    const WinDisplay *d = WIN_Display();
    XmString text = XmStringCreateLtoR(const_cast<char *>(MSG_GetString(label)),
                                       const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
    Widget button = XtVaCreateManagedWidget(
        name, xmPushButtonWidgetClass, picker->buttonForm, XmNcolormap, d->colormap, XmNdepth,
        d->depth, XmNlabelString, text, XmNuserData, static_cast<intptr_t>(code), XmNleftAttachment,
        XmATTACH_POSITION, XmNleftPosition, left, XmNrightAttachment, XmATTACH_POSITION,
        XmNrightPosition, right, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 5,
        XmNfontList, d->labelFontList, XmNnavigationType, XmTAB_GROUP, XmNtraversalOn, True,
        XmNhighlightColor, d->foreground, XmNhighlightThickness, 1, nullptr);
    XmStringFree(text);
    XtAddCallback(button, XmNactivateCallback, COLORPICK_OnChange, picker);
    return button;
}

// Creates the widgets in the order their attachments need: each slider hangs from the one before
// it, the frame refers to the red and blue sliders, and the separator to buttonForm.
void Build(ColourPicker *picker, Widget shell) {
    const WinDisplay *d = WIN_Display();
    // XmNautoUnmanage is off because a Motif form used as a dialog would otherwise unmanage itself
    // when a button is pressed; End takes the dialog down instead.
    Widget form =
        XtVaCreateWidget("colorpick", xmFormWidgetClass, shell, XmNcolormap, d->colormap, XmNdepth,
                         d->depth, XmNresizePolicy, XmRESIZE_NONE, XmNautoUnmanage, False, XmNx, 8,
                         XmNy, 32, XmNwidth, 495, XmNheight, 270, nullptr);
    picker->base.form = form;
    picker->scaleRed = Scale(picker, form, "scaleRed", MSG_RED, CODE_RED);
    XtVaSetValues(picker->scaleRed, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 10, nullptr);
    picker->scaleGreen = Scale(picker, form, "scaleGreen", MSG_GREEN, CODE_GREEN);
    XtVaSetValues(picker->scaleGreen, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                  picker->scaleRed, nullptr);
    picker->scaleBlue = Scale(picker, form, "scaleBlue", MSG_BLUE, CODE_BLUE);
    XtVaSetValues(picker->scaleBlue, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                  picker->scaleGreen, nullptr);
    // The frame spans the sliders less 20 pixels at either end. Three sliders of 63 from a top of
    // 10 end at 199, so it runs from 20 to 179, which is the height of 159 given here.
    picker->frame = XtVaCreateManagedWidget(
        "frame", xmFrameWidgetClass, form, XmNcolormap, d->colormap, XmNdepth, d->depth, XmNwidth,
        79, XmNheight, 159, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 20, XmNleftAttachment,
        XmATTACH_WIDGET, XmNleftWidget, picker->scaleRed, XmNleftOffset, 5, XmNbottomAttachment,
        XmATTACH_OPPOSITE_WIDGET, XmNbottomWidget, picker->scaleBlue, XmNbottomOffset, 20, nullptr);
    picker->swatchForm = XtVaCreateManagedWidget(
        "form2", xmFormWidgetClass, picker->frame, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNbuttonFontList, d->boldFontList, XmNlabelFontList, d->boldFontList, XmNtextFontList,
        d->boldFontList, XmNresizePolicy, XmRESIZE_GROW, XmNx, 2, XmNy, 2, XmNwidth, 75, XmNheight,
        155, nullptr);
    XmString empty =
        XmStringCreateLtoR(const_cast<char *>(""), const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
    // The new colour fills the upper half of the swatch form, down to position 50 of 100, and the
    // old colour the lower half, so the two touch for comparison.
    picker->newColour = XtVaCreateManagedWidget(
        "newColor", xmLabelWidgetClass, picker->swatchForm, XmNcolormap, d->colormap, XmNdepth,
        d->depth, XmNlabelString, empty, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
        XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_POSITION,
        XmNbottomPosition, 50, nullptr);
    picker->oldColour = XtVaCreateManagedWidget(
        "oldColor", xmLabelWidgetClass, picker->swatchForm, XmNcolormap, d->colormap, XmNdepth,
        d->depth, XmNlabelString, empty, XmNtopAttachment, XmATTACH_POSITION, XmNtopPosition, 50,
        XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
        XmATTACH_FORM, nullptr);
    XmStringFree(empty);
    picker->buttonForm = XtVaCreateManagedWidget(
        "form1", xmFormWidgetClass, form, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNbuttonFontList, d->boldFontList, XmNlabelFontList, d->boldFontList, XmNtextFontList,
        d->boldFontList, XmNresizePolicy, XmRESIZE_GROW, XmNbottomAttachment, XmATTACH_FORM,
        XmNbottomOffset, 4, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 4, XmNrightAttachment,
        XmATTACH_FORM, XmNrightOffset, 4, XmNx, 4, XmNy, 225, XmNwidth, 484, XmNfractionBase, 100,
        nullptr);
    picker->separator = XtVaCreateManagedWidget(
        "separator", xmSeparatorWidgetClass, form, XmNcolormap, d->colormap, XmNdepth, d->depth,
        XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, picker->buttonForm,
        XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 4, XmNrightAttachment, XmATTACH_FORM,
        XmNrightOffset, 4, XmNheight, 30, nullptr);
    picker->okButton = Button(picker, "pushButton", MSG_OK, CODE_OK, 20, 40);
    picker->cancelButton = Button(picker, "pushButton1", MSG_CANCEL, CODE_CANCEL, 60, 80);
}

}  // namespace

// Returns once the picker is up; the answer arrives later through COLORPICK_OnChange. Without a
// display, parent or colour it does nothing, and the helpers rely on that check when they use the
// display unchecked.
void COLORPICK_Show(Widget parent, Widget swatch, XColor *colour, const char *name) {
    if (!WIN_Display() || !parent || !colour) return;
    // The message text is itself the format and must take one string, the name. A title longer
    // than 127 characters is cut.
    snprintf(g_title, sizeof g_title, MSG_GetString(MSG_COLOR_TITLE), name ? name : "");
    auto *picker = static_cast<ColourPicker *>(MEM_Calloc(1, sizeof(ColourPicker)));
    if (!picker) return;
    picker->base.shell = DLG_CreateShell(g_title, parent);
    XtVaSetValues(picker->base.shell, XmNwidth, 495, XmNheight, 270, XmNkeyboardFocusPolicy,
                  XmEXPLICIT, nullptr);
    Build(picker, picker->base.shell);
    // Both copies keep the full 16-bit components, so OK without a slider moved returns the same
    // red, green and blue.
    picker->initialColour = *colour;
    picker->preview = *colour;
    picker->callerColour = colour;
    picker->preview.pixel = Allocate(&picker->preview);
    // End finds the swatch to repaint through this user data.
    XtVaSetValues(picker->newColour, XmNbackground, picker->preview.pixel, XmNuserData, swatch,
                  nullptr);
    // The old colour is shown with the caller's pixel as it stands, so that must already be valid
    // for the display.
    XtVaSetValues(picker->oldColour, XmNbackground, colour->pixel, nullptr);
    // The reverse of the scaling in COLORPICK_OnChange: 65535 / 256 gives 255, and 51300 / 256
    // gives 200.
    XmScaleSetValue(picker->scaleRed, colour->red / 256);
    XmScaleSetValue(picker->scaleGreen, colour->green / 256);
    XmScaleSetValue(picker->scaleBlue, colour->blue / 256);
    DLG_Popup(&picker->base);
    // The shell's focus policy is explicit, so the keyboard is given to the red slider, after the
    // popup because a widget must be on screen to take it.
    XmProcessTraversal(picker->scaleRed, XmTRAVERSE_CURRENT);
}
