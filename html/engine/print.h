// Printing a document on a print device: the document is laid out again
// for the printed page width with a style sheet rescaled to the device's
// resolution, and every page draws the elements that meet its rectangle.
// Embedded objects that have loaded print themselves in their boxes
// through their own API_View print operations. When printing ends the
// screen style sheet comes back and the document is laid out for the
// screen again.
#pragma once

#include <cstdint>

#include "html/engine/layout.h"
#include "include/print_device.h"

// `HTMLPrintContext::flags`.
enum : uint32_t {
    HTML_PRINT_ALL = 1,
    HTML_PRINT_SELECTION = 2,
    HTML_PRINT_CHILD = 4,  // treated as a whole document
    HTML_PRINT_CONTINUE_RIGHT = 0x100,
};

// One row (or column) of sheets: where the part of the document it holds
// begins, and where its drawing ends (a sheet's length at most).
struct HTMLSheetStrip {
    int32_t start, end;
};

// How far the letters of a text's print font reach beyond its box: `rise`
// above its top, and `reach` below its top (to the lowest descender).
struct HTMLInkReach {
    uint32_t key;  // 1 + the text's font number and face bits; 0 while unused
    int32_t rise, reach;
};
enum { HTML_INK_REACH_SLOTS = 128 };

struct HTMLPrintContext {
    uint32_t flags;
    HTMLStyleSheet *savedStyleSheet;  // the screen sheet while the print copy is installed
    uint8_t firstPage;                // 1 until the first page laid the document out
    const PrintDevice *deviceApi;
    void *device;
    int32_t page[4];  // {left, top, right, bottom} in document coordinates
    int32_t savedReformatMode;
    // Sheets break between lines and between words, never through them:
    // the rows of sheets `rowHeight` high, and the columns of sheets of row
    // `columnsRow` (-1: none yet), `columnWidth` wide. Each array holds one
    // strip more than its count, where the last strip's content ends.
    HTMLSheetStrip *rows;
    int32_t rowCount, rowHeight;
    HTMLSheetStrip *columns;
    int32_t columnCount, columnWidth, columnsRow;
    // The letters' reach of the fonts of the texts met so far, so that the
    // texts of every sheet are measured without a font lookup each.
    HTMLInkReach inkReach[HTML_INK_REACH_SLOTS];
};

// The result word of PrintPage while a page is not done.
enum { HTML_PRINT_PENDING = 255 };

// Puts the print measuring hooks into the layout.
void HTML_InstallPrintHooks(void);

// The print protocol over a layout record (the view's API_View print
// operations call these). Begin: 1, -2 without a document, -3 out of
// memory. Page: 1, -2, -3 when the style sheet copy fails, or the device's
// negative resolution answer; *result 255, then 0 plus 1 (more below) and
// 2 (more to the right). End: 1, -2.
int HTML_PrintBegin(HTMLLayoutView *view, uint32_t flags, HTMLPrintContext **out);
int HTML_PrintPage(HTMLLayoutView *view, HTMLPrintContext *context, const PrintDevice *deviceApi,
                   void *device, const int32_t *page, const int32_t *pageSize, int *result);
int HTML_PrintEnd(HTMLLayoutView *view, HTMLPrintContext *context);

// Lays the whole document out for the printed page in {left, right, top}
// (right and bottom of the box are read as given, top from `top`).
void HTML_ReformatForPrint(HTMLLayoutView *view, const RECT *box);
// Draws one element on the current page.
void HTML_PrintElement(HTMLElement *element, HTMLLayoutView *view);

// Helpers shared with the printing of form controls.
int HTML_PrintSelectFont(const HTMLElement *element, HTMLLayoutView *view, PS_Font **font);
PS_Font *HTML_PrintFont(const HTMLElement *element, HTMLLayoutView *view);
int HTML_PrintTextExtent(const HTMLElement *element, const char *text, int32_t length,
                         HTMLLayoutView *view, PS_Font *font, PS_Size *out);
int32_t HTML_PrintFontAscent(HTMLLayoutView *view, PS_Font *font);
// Where a line of text goes that must print whole in a box: `box`, the room
// it takes as the page sets it (its width rounded up, from the highest
// accent to the lowest descender of the font), and within `room` the left
// end and the baseline that keep all of it inside, as near the middle as
// whole device units allow (centred on a whole unit, a text of fractional
// width would lose half a unit to the box on one side). 1, or 0 without the
// font's measures.
struct HTMLPrintPlace {
    PS_Size box;
    int32_t left, baseline;
};
int HTML_PrintPlaceText(HTMLLayoutView *view, PS_Font *font, const char *text, int32_t length,
                        const RECT &room, HTMLPrintPlace *out);
// Grows a form control's box (device units) to hold its label as the print
// font sets it: buttons and option menus, whose widgets show their whole
// label (printform.cpp).
void HTML_PrintControlSize(HTMLLayoutView *view, HTMLElement *element, int32_t *width,
                           int32_t *height);
void HTML_PrintTextColour(const HTMLElement *element, HTMLLayoutView *view, PS_Color *out);
void HTML_PrintBackgroundColour(HTMLLayoutView *view, PS_Color *out);
void HTML_PrintShades(const HTMLElement *element, HTMLLayoutView *view, PS_Color *light,
                      PS_Color *dark);
// The current print context of a view, NULL when it is not printing.
HTMLPrintContext *HTML_PrintContextOf(HTMLLayoutView *view);

// Draws a form control with its current value (printform.cpp).
void HTML_PrintFormControl(HTMLElement *element, HTMLLayoutView *view);

// What the printing of form controls asks of their widgets, which the view
// fills in; an entry left NULL answers "no widget". Texts are new copies
// (MEM_Free them), NULL when there is none.
struct HTMLFormPrintHooks {
    // The text of a text field, password field or text area.
    char *(*text)(HTMLFormControl *control);
    // 1 set, 0 not set, -1 without widget (check boxes and radios).
    int (*isSet)(HTMLFormControl *control);
    // The label of an option menu's current choice.
    char *(*choice)(HTMLFormControl *control);
    // A button's label (its widget's name).
    char *(*buttonLabel)(HTMLFormControl *control);
    // A submit button's showAsDefault value.
    int (*showAsDefault)(HTMLFormControl *control);
};
extern HTMLFormPrintHooks HTML_FormPrintHooks;
