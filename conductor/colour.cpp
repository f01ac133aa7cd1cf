// Colour texts: the sixteen HTML names and the hexadecimal forms.
#include "conductor/colour.h"

#include <strings.h>

#include <cstdio>

#include "include/api_ids.h"
#include "include/window_services.h"

namespace {

// Colour texts become 16-bit components and a display pixel, and components become "#rrggbb"
// again. Parsing first swaps a known name for its hexadecimal text, then tries the numeric forms,
// and finally passes the components to the display services for the pixel. A text that matches
// nothing ends as black through the same path.
struct NamedColour {
    const char *name;
    const char *hex;
};

// Alphabetical: the lookup stops at the first name that sorts after.
const NamedColour kColours[] = {
    {"aqua", "#00ffff"},   {"black", "#000000"}, {"blue", "#0000ff"},   {"fuchsia", "#ff00ff"},
    {"gray", "#808080"},   {"green", "#008000"}, {"lime", "#00ff00"},   {"maroon", "#800000"},
    {"navy", "#000080"},   {"olive", "#808000"}, {"purple", "#800080"}, {"red", "#ff0000"},
    {"silver", "#c0c0c0"}, {"teal", "#008080"},  {"white", "#ffffff"},  {"yellow", "#ffff00"},
};

}  // namespace

const char *COLOUR_LookupName(const char *name) {
    if (!name) return nullptr;
    for (const NamedColour &colour : kColours) {
        // For "brown" the scan passes aqua, black and blue and stops at fuchsia, the first name
        // that sorts after it.
        int order = strcasecmp(name, colour.name);
        if (order == 0) return colour.hex;
        if (order < 0) break;
    }
    return nullptr;
}

void COLOUR_FromRGB(ColourRecord *out, unsigned short red, unsigned short green,
                    unsigned short blue) {
    if (!out) return;
    out->pixel = CD_GetDisplayServices()->PixelForColor(red, green, blue);
    out->red = red;
    out->green = green;
    out->blue = blue;
}

void COLOUR_Parse(ColourRecord *out, const char *text) {
    char value[80];
    // Null becomes an empty text, which matches no form and so gives black. Longer texts are cut
    // to 79 characters.
    snprintf(value, sizeof value, "%s", text ? text : "");
    if (const char *hex = COLOUR_LookupName(value)) snprintf(value, sizeof value, "%s", hex);
    unsigned int r = 0, g = 0, b = 0;
    // The twelve-digit forms must come first, because the six-digit ones would also accept the
    // start of a longer text. "#ff8000" fills only two four-digit fields here and falls through.
    if (sscanf(value, "#%04x%04x%04x", &r, &g, &b) != 3 &&
        sscanf(value, "%04x%04x%04x", &r, &g, &b) != 3) {
        if (sscanf(value, "#%02x%02x%02x", &r, &g, &b) == 3 ||
            sscanf(value, "%02x%02x%02x", &r, &g, &b) == 3) {
            // Moves a two-digit component to the upper byte, so 0x80 becomes 0x8000.
            r = (r & 0xff) << 8;
            g = (g & 0xff) << 8;
            b = (b & 0xff) << 8;
        } else {
            r = g = b = 0;
        }
    }
    COLOUR_FromRGB(out, static_cast<unsigned short>(r), static_cast<unsigned short>(g),
                   static_cast<unsigned short>(b));
}

int COLOUR_IsHexDigit(int c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int COLOUR_ToText(char *buffer, size_t size, const ColourRecord *colour) {
    if (!buffer || !colour || size < 8) return RC_BAD_ARGUMENT;
    snprintf(buffer, size, "#%02x%02x%02x", colour->red >> 8, colour->green >> 8,
             colour->blue >> 8);
    return 1;
}
