// What every page of the Preferences dialog builds its controls with: the
// common resources of labels, controls and text fields (the application's
// colormap and depth, the interface and text-field fonts, keyboard
// traversal), option menus, and small readers of the controls.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/message_names.h"
#include "ui/prefs/prefdlg.h"
#include "ui/windows/dialogs.h"

// A label text as a typed argument of an XtVa call (the toolkit makes the
// compound string and frees it).
#define PREFW_TEXT(text) \
    XtVaTypedArg, XmNlabelString, XmRString, (text), static_cast<int>(strlen(text) + 1)
#define PREFW_CODE(code) XmNuserData, reinterpret_cast<XtPointer>(static_cast<intptr_t>(code))

// Nested resource lists for XtVa calls; made once per run.
// Plain: colormap and depth. Label: plain and the interface font.
// Control: a label that takes the keyboard focus. Toggle: a control that
// shows its indicator and discards multiple clicks. Field: a text field.
XtVarArgsList PREFW_Plain(void);
XtVarArgsList PREFW_Label(void);
XtVarArgsList PREFW_Control(void);
XtVarArgsList PREFW_Toggle(void);
XtVarArgsList PREFW_Field(void);

// The shell's services (never NULL; an empty table before installation).
const PrefsDialogServices *PREFW_Services(void);
// A message-table text.
const char *PREFW_Msg(MessageName number);

// A page form filling the page area, unmanaged until the page is shown.
Widget PREFW_MakePage(PrefsDialog *dialog, const char *name);
// The five text sizes' labels, Very Small first.
const char *const *PREFW_SizeLabels(void);

// A label placed by the caller's constraints, managed.
Widget PREFW_MakeLabel(Widget form, const char *name, const char *text);
// A text field of `columns` columns and at most `maxLength` characters
// (0: no limit; 0 columns: the toolkit's width), managed.
Widget PREFW_MakeField(Widget form, const char *name, int columns, int maxLength);
// A toggle calling PREFDLG_ValueChanged with the dialog when `code` is not
// 0, managed.
Widget PREFW_MakeToggle(Widget parent, const char *name, const char *text, int code,
                        PrefsDialog *dialog);

// An option menu on the page: its menu shell (1 x 1, on the page), its
// pull-down pane (250 x 29) and one "pushButton2" entry per label with the
// code base + index, each calling PREFDLG_ValueChanged; entries beyond
// 20 make further columns, which share them evenly. The menu is managed.
void PREFW_MakeOptionMenu(PrefsMenu *menu, PrefsDialog *dialog, Widget page, const char *menuName,
                          const char *shellName, const char *paneName, const char *const *labels,
                          int count, int codeBase);
// Shows the entry at the index as the menu's choice (nothing outside the
// menu) and gives the menu's own label the interface font.
void PREFW_ShowEntry(PrefsMenu *menu, int index);

// Lets the widest of right-aligned labels fit: the first label of the
// column moves right until every label of the column starts at least
// `margin` pixels inside the page.
void PREFW_FitColumn(Widget first, int leftOffset, const Widget *labels, int count, int margin);

// Colours: the preference key of each of the dialog's four records; a
// stored value read as "#rrrrggggbbbb" or "#rrggbb" (false, and black,
// for neither); a new pixel for a record; a swatch showing a pixel.
extern const char *const PREFDLG_ColorKeys[4];
bool PREFDLG_ParseColor(const char *text, XColor *colour);
void PREFDLG_AllocColor(XColor *colour);
void PREFDLG_PaintSwatch(Widget swatch, Pixel pixel);

std::string PREFW_FieldText(Widget field);
void PREFW_SetField(Widget field, const char *text);
void PREFW_SetLabel(Widget label, const char *text);
bool PREFW_IsSet(Widget toggle);
void PREFW_SetToggle(Widget toggle, bool on);
