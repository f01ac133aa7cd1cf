// The form builder: FORM, INPUT, SELECT, OPTION and TEXTAREA become
// elements of the display list. Every control element carries an
// HTMLFormControl and is linked, in document order, into the document's
// control list (`controls`, then each control's `nextControl`).
//
// A control keeps two states: the document's defaults (its text,
// `defaultChecked`, option bit 0) and the current state the widgets show
// (`savedSet`, option bit 1, `savedText`); reset returns to the defaults.
//
// Attribute values are NULL when absent; "given" flags are 0 or 1. Results:
// 1, or -3 when an element or record cannot be made (no control is built).
#pragma once

#include <cstdint>

#include "html/engine/element.h"
#include "include/rect.h"

struct Dictionary;
struct HTMLComposer;
struct HTMLDocument;

// Longest OPTION text and VALUE kept, in bytes.
enum { HTML_MAX_OPTION_TEXT = 512 };

// Option data-word bits of a SELECT's `options`.
enum : uint32_t {
    HTML_OPTION_DEFAULT = 1,  // SELECTED in the document
    HTML_OPTION_CURRENT = 2,  // selected now
};

// `widgetState` values.
enum : int16_t {
    HTML_CONTROL_BUILDING = 0,  // a SELECT or TEXTAREA not yet ended
    HTML_CONTROL_COMPLETE = 1,  // ready for a widget
    HTML_CONTROL_WIDGET = 2,    // its widget exists
};

// `scrollFlags` bits and `wrap` values of a TEXTAREA.
enum : uint16_t { HTML_TEXTAREA_NOHSCROLL = 1, HTML_TEXTAREA_NOVSCROLL = 2 };
enum : uint8_t { HTML_WRAP_NONE = 0, HTML_WRAP_PHYSICAL = 1, HTML_WRAP_VIRTUAL = 2 };

struct HTMLFormControl {
    int16_t widgetState;
    HTMLElement *nextControl;  // next in the document's control list
    HTMLElement *form;         // BeginForm current when built; NULL before any FORM
    Dictionary *options;       // SELECT: key = value submitted, value = label
    int32_t defaultChecked;    // check box, radio: CHECKED given
    int32_t rows;              // field rows, list SIZE, TEXTAREA ROWS, button height (-1)
    int32_t columns;           // field columns, TEXTAREA COLS, button width (-1)
    int32_t maxLength;         // text and password fields
    uint16_t scrollFlags;      // HTML_TEXTAREA_*
    uint8_t wrap;              // HTML_WRAP_*
    RECT placedRect;           // the view's
    void *widget;              // the view's widget handles
    void *innerWidget;
    void *textWidget;
    int32_t multiLine;
    int32_t placed;
    int32_t mapped;
    char *passwordText;    // owned; the view's
    char *radioGroup;      // owned; the view's
    char *savedChoice;     // owned; the view's
    int32_t savedSet;      // check box, radio: the current state
    char *widgetName;      // owned; the view's
    char *savedText;       // owned; the view's
    HTMLElement *element;  // set by the view
    uint8_t widgetType;

    // Bookkeeping of the builder.
    HTMLElement *lastControl;  // on the list's head only: its last control
};

// A BeginForm keeps its method in the element's `align` byte.
enum : uint8_t { HTML_FORM_GET = 1, HTML_FORM_POST = 2 };

// ---- Builder entry points.
// FORM; `action` is absolute (the dispatch resolves it), empty or NULL
// standing for the document's URL.
int HTML_BeginForm(HTMLComposer *composer, const char *action, const char *method,
                   const char *target);
int HTML_EndForm(HTMLComposer *composer);
// INPUT; `src` arrives absolute; `alt` is an image submit's ALT (NULL
// when not given). DISABLED, MAX and MIN have no effect.
int HTML_AddInput(HTMLComposer *composer, int checked, int disabled, const char *max,
                  const char *min, const char *name, const char *size, const char *type,
                  const char *value, const char *maxLength, const char *align, const char *src,
                  const char *alt = nullptr);
int HTML_BeginSelect(HTMLComposer *composer, const char *name, int multiple, const char *size);
int HTML_EndSelect(HTMLComposer *composer);
int HTML_AddOption(HTMLComposer *composer, int selected, const char *value);
// nohscroll and novscroll are non-NULL when given.
int HTML_BeginTextArea(HTMLComposer *composer, const char *cols, const char *name, const char *rows,
                       const char *nohscroll, const char *novscroll, const char *wrap);
int HTML_EndTextArea(HTMLComposer *composer);

// ---- Helpers.
// The element kind of an INPUT TYPE (any case; unknown and absent: FormEdit).
HTMLElementType HTML_InputType(const char *type);
// Links a control element at the end of the document's control list.
void HTML_AppendControl(HTMLDocument *document, HTMLElement *element);
// Store a text (NULL: offset -1, length 0) as the element's text or name.
// 1, or -3 when the text pool cannot grow.
int HTML_SetElementText(HTMLDocument *document, HTMLElement *element, const char *text);
int HTML_SetElementName(HTMLDocument *document, HTMLElement *element, const char *text);
// Adds the OPTION collected so far to the open SELECT.
void HTML_FlushOption(HTMLComposer *composer);
// 1 "top", 2 "middle", 3 anything else.
uint8_t HTML_ImageSubmitAlign(const char *align);
// Makes the Image element just appended an image submit button; `label`
// (NULL or empty: none) is what it shows while its picture is missing.
int HTML_AddImageSubmit(HTMLComposer *composer, const char *align, const char *src,
                        const char *label = nullptr);
// The leading decimal integer of an attribute value (blanks and a sign
// first; 0 when there is none), held within 32 bits.
int32_t HTML_AttributeNumber(const char *text);

// Frees a control with its options and the view's texts; NULL allowed.
void HTML_FreeFormControl(HTMLFormControl *control);
