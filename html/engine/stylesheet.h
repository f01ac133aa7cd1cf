// The style sheet: the spacings layout uses, in points at the sheet's
// resolution, and the 13 font classes the composer selects for body text,
// headings and the preformatted and quoted blocks.
//
// One default sheet at 72 x 72 dots per inch (a point is a pixel) is shared
// by every document on screen and never changed; printing works on a copy
// rescaled to the printer's resolution, because scaling truncates and would
// not survive the way back.
#pragma once

#include <cstdint>

enum { HTML_FONT_CLASS_COUNT = 13 };

// Style classes by use.
enum HTMLStyleClass {
    HTML_CLASS_BODY = 0,
    HTML_CLASS_H1 = 1,  // H1 to H6 are 1 to 6
    HTML_CLASS_LISTING = 7,
    HTML_CLASS_XMP = 8,
    HTML_CLASS_PLAINTEXT = 9,
    HTML_CLASS_PRE = 10,
    HTML_CLASS_ADDRESS = 11,
    HTML_CLASS_BLOCKQUOTE = 12,
};

struct HTMLFontClass {
    int32_t breakAtBlanks;  // 1: text breaks into lines at blanks; 0: runs placed whole
    int32_t wrap;           // 1: white space collapses; 0: preformatted
    int32_t spaceBefore;    // vertical space units when the class begins
    int32_t spaceAfter;     // vertical space units when it ends
    int32_t indent;         // indentation steps the class adds
    uint8_t font;           // logical font number
    uint8_t style;          // phrase bits the class starts with (HTML_STYLE_*)
};

struct HTMLStyleSheet {
    int32_t scrollExtraX;  // horizontal: room past the document's width when scrolling
    int32_t scrollExtraY;  // vertical: room past its height; also the top snap depth
    int32_t controlGap;    // horizontal: space after a form control
    int32_t lineSpace;     // vertical: one VerticalTab unit
    int32_t indentStep;    // horizontal: one indentation step
    int32_t tabStep;       // horizontal: distance between tab stops
    int32_t xResolution;   // dots per inch of the horizontal values
    int32_t yResolution;   // dots per inch of the vertical values
    HTMLFontClass *classes[HTML_FONT_CLASS_COUNT];
};

// The shared default sheet, made on first use; NULL when it cannot be made.
HTMLStyleSheet *HTML_GetDefaultStyleSheet(void);
// Frees the shared default sheet; the next HTML_GetDefaultStyleSheet makes a
// new one. Called when the HTML handler terminates.
void HTML_FreeDefaultStyleSheet(void);

// Fills the default values and the 13 classes. The classes must have been
// allocated (HTML_NewFontClass); a missing one is skipped.
void HTML_InitStyleSheet(HTMLStyleSheet *sheet);
// A new sheet with the same values and copies of the 13 classes; NULL when
// memory runs out (nothing is left allocated).
HTMLStyleSheet *HTML_CopyStyleSheet(const HTMLStyleSheet *sheet);
// Rescales every horizontal value by new / old x resolution and every
// vertical one by new / old y resolution (multiplying first, truncating),
// then stores the new resolutions. Classes are counts of units and stay.
// Returns the sheet.
HTMLStyleSheet *HTML_ScaleStyleSheet(HTMLStyleSheet *sheet, int32_t xResolution,
                                     int32_t yResolution);
// Frees the 13 classes; the record stays.
void HTML_FreeFontClasses(HTMLStyleSheet *sheet);
// Frees a sheet made by HTML_CopyStyleSheet with its classes; NULL is allowed.
void HTML_FreeStyleSheet(HTMLStyleSheet *sheet);

// One zeroed class, or NULL.
HTMLFontClass *HTML_NewFontClass(void);
void HTML_FreeFontClass(HTMLFontClass *fontClass);
