/*
 * Defines the shared HTML view options and their starting values, building each colour from 16-bit
 * channels.
 */
#include "html/engine/options.h"

namespace {

constexpr HTMLColor Rgb(uint16_t red, uint16_t green, uint16_t blue) {
    return HTMLColor{0, red, green, blue, 7, 0};
}

}  // namespace

// Values reach the fields by position, so their order must follow the declaration of HTMLOptions.
HTMLOptions HTML_Options = {
    Rgb(0xff00, 0, 0),       // red
    Rgb(0, 0x8000, 0x8000),  // teal
    Rgb(0, 0, 0xff00),       // blue
    Rgb(0xff00, 0, 0xff00),  // fuchsia
    Rgb(0, 0, 0),           Rgb(0xffff, 0xffff, 0xffff), 0, 1, 1, 2, 20, 20, 1, 16,
};
