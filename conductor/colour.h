// Colour texts: HTML colour names and hexadecimal forms turned into the
// display's pixels, and back into "#rrggbb".
#pragma once

#include <cstddef>
#include <cstdint>

// A colour as the display services give it: the pixel and the 16-bit
// components.
struct ColourRecord {
    uint32_t pixel;
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

// The colour of an HTML colour attribute value: one of the sixteen names
// or a hexadecimal form ("#rrggbb", "rrggbb", "#rrrrggggbbbb",
// "rrrrggggbbbb"); black when it matches none. Fills pixel and components.
void COLOUR_Parse(ColourRecord *out, const char *text);
// "#rrggbb" of one of the sixteen colour names (any case); NULL otherwise.
const char *COLOUR_LookupName(const char *name);
// Asks the display services for the pixel and fills the record.
void COLOUR_FromRGB(ColourRecord *out, unsigned short red, unsigned short green,
                    unsigned short blue);
int COLOUR_IsHexDigit(int c);
// "#rrggbb" from the upper bytes of the components; 1, -2 when size < 8.
int COLOUR_ToText(char *buffer, size_t size, const ColourRecord *colour);
