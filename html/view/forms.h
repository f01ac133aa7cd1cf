// Forms on screen: the controls' Motif widgets (formwidgets.cpp), the
// SELECT widgets (formselect.cpp), and submitting and resetting a form
// (submit.cpp).
#pragma once

#include <cstdint>
#include <string>

#include <Xm/Xm.h>

#include "html/engine/form.h"

struct HTMLView;
struct HTMLDocument;

// The fonts of the controls: labels (toggles, buttons, option menus) and
// texts (fields, lists, text areas). Loaded on the handler's display when a
// page first asks for them (two font lookups the first window need not wait
// for), "fixed" when a font is missing; nullptr without a display. Forgotten
// when the handler ends, so that a handler started again loads them on its
// own display.
XmFontList HTML_FormLabelFonts(void);
XmFontList HTML_FormTextFonts(void);
void HTML_FreeFormFonts(void);

void HTML_CreateFormEdit(HTMLView *view, HTMLElement *element);
void HTML_CreateFormPassword(HTMLView *view, HTMLElement *element);
void HTML_CreateFormCheckBox(HTMLView *view, HTMLElement *element);
void HTML_CreateFormRadio(HTMLView *view, HTMLElement *element);
void HTML_CreateFormSubmit(HTMLView *view, HTMLElement *element);
void HTML_CreateFormReset(HTMLView *view, HTMLElement *element);
void HTML_CreateFormTextArea(HTMLView *view, HTMLElement *element);
void HTML_CreateFormSelect(HTMLView *view, HTMLElement *element);
// Gives a scrolled window's bars the view's scroll bar size, manages the
// widget inside and places the window on the element, as large as the
// widget with the bars.
void HTML_SizeScrolledControl(Widget scrolled, Widget inner, HTMLView *view, HTMLElement *element);

// Lets layout and printing read the widgets of controls.
void HTML_InstallFormHooks(void);

// The widget's {x, x + width, y, y + height}; 0 without a widget.
int HTML_FormWidgetRect(HTMLFormControl *control, RECT *out);
// Flag 1 maps a placed widget again; 0 saves its state and destroys it.
void HTML_ShowFormWidget(HTMLView *view, HTMLFormControl *control, int flag);
// Saves what the widget shows into the control and destroys the widget.
void HTML_DestroyFormWidget(HTMLFormControl *control);
void HTML_DestroyFormSelect(HTMLFormControl *control);
// The option menu's or drop-down list's choice: the key of its option (a
// string of the options, NULL for none) and its label; and the default
// choice put back.
const char *HTML_ComboChoice(HTMLFormControl *control);
std::string HTML_ComboLabel(HTMLFormControl *control);
void HTML_ResetCombo(HTMLFormControl *control);
// Destroys the widgets and clears the widget fields (state 1).
void HTML_DestroyControlWidgets(HTMLFormControl *control);
// Clears the widget fields of widgets that went with their parent.
void HTML_ForgetControlWidgets(HTMLFormControl *control);
void HVIEW_ForgetFormWidgets(HTMLView *view);

// A click inside an image submit, border excluded.
struct HTMLClickPoint {
    int32_t x;
    int32_t y;
};
// Submits the form of the control that starts it (click: an image submit's
// position, or NULL).
void HTML_SubmitForm(HTMLView *view, HTMLElement *element, const HTMLClickPoint *click);
// Sends the ISINDEX query of the text field.
void HTML_SubmitIsindex(HTMLView *view, HTMLElement *element);
// Puts the form's widgets back to the document's values.
void HTML_ResetForm(HTMLDocument *document, HTMLElement *element);
// Copies length bytes writing a carriage return before every line feed and
// terminates the copy; the bytes written. `destination` holds 2 x length + 1.
int32_t HTML_ToCRLF(char *destination, const char *source, int32_t length);
