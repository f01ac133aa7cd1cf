// The presentation options every HTML view shares: colours, switches,
// margins and sizes. The HTML handler's option table sets them from the
// preferences (html/view/options.cpp); layout, painting, forms and printing
// read them here. The font options (text size, link underlining, faces)
// live with the font cache and the strict-HTML switch with the tokenizer.
#pragma once

#include <cstdint>

#include "html/engine/element.h"

struct HTMLOptions {
    HTMLColor activeColor;      // "A:active color"
    HTMLColor visitedColor;     // "A:visited color"
    HTMLColor linkColor;        // "A:link color"
    HTMLColor highlightColor;   // "HL color": kept and listed only
    HTMLColor textColor;        // "BODY color"
    HTMLColor backgroundColor;  // "BODY background"
    int32_t ignoreDocumentAttributes;
    int32_t autoLoadImages;
    int32_t progressiveImageDisplay;
    int32_t reformatHandling;  // each view's reformat mode
    int32_t marginTop;         // "BODY margin-top"
    int32_t marginRight;       // "BODY margin-right": left and right margins
    int32_t useSystemColors;
    int32_t scrollbarSize;  // pixels
};

// Starts with the defaults of a fresh installation (black text on white
// until the display's colours are known).
extern HTMLOptions HTML_Options;
