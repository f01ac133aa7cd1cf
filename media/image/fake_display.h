// Test support for the image code: a display of a given depth with a colour
// cube, handed to the image handlers as their display services. It needs no
// test framework, so the fuzz targets use it too.
#pragma once

#include "include/api_system.h"
#include "media/image/image_document.h"

namespace media_test {

// A display of the given depth with a 6 x 6 x 6 colour cube whose cell e
// has pixel 40 + e, and a display colour map of 256 greys. Installed by
// UseDisplay, it takes itself out of the image handlers as it goes, so that
// no later test draws through a display that is gone.
struct FakeDisplay {
    SystemDisplayInfo display{};
    SystemDitherCube cube{};
    bool have_cube = true;

    explicit FakeDisplay(int depth) {
        display.depth = depth;
        display.cell_count = 256;
        display.foreground = 1;
        display.background = 7;
        for (int i = 0; i < 256; ++i) {
            display.colors[i].pixel = static_cast<unsigned long>(i);
            display.colors[i].red = display.colors[i].green = display.colors[i].blue =
                static_cast<unsigned short>(i * 257);
        }
        cube.red_levels = cube.green_levels = cube.blue_levels = 6;
        cube.entry_count = 216;
        for (int e = 0; e < 216; ++e) {
            cube.pixels[e] = 40 + e;
            const int r = e / 36, g = (e / 6) % 6, b = e % 6;
            cube.colors[e].pixel = static_cast<unsigned long>(40 + e);
            cube.colors[e].red = static_cast<unsigned short>(r * 51 * 257);
            cube.colors[e].green = static_cast<unsigned short>(g * 51 * 257);
            cube.colors[e].blue = static_cast<unsigned short>(b * 51 * 257);
        }
    }
    ~FakeDisplay();
    FakeDisplay(const FakeDisplay &) = delete;
    FakeDisplay &operator=(const FakeDisplay &) = delete;
};

inline FakeDisplay *&CurrentDisplay() {
    static FakeDisplay *current = nullptr;
    return current;
}

inline FakeDisplay::~FakeDisplay() {
    if (CurrentDisplay() != this) return;
    CurrentDisplay() = nullptr;
    IMAGE_SetDefaults();
}

inline int FakeGetColorInfo(int kind, void **out) {
    if (!out) return RC_BAD_ARGUMENT;
    FakeDisplay *d = CurrentDisplay();
    if (!d) return RC_FAIL;
    if (kind == COLORINFO_DITHER_CUBE) {
        if (!d->have_cube) return RC_FAIL;
        *out = &d->cube;
        return 1;
    }
    if (kind == COLORINFO_DISPLAY) {
        *out = &d->display;
        return 1;
    }
    return RC_FAIL;
}

inline const API_System *FakeSystem() {
    static const API_System table = {FakeGetColorInfo, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &table;
}

// Installs a display for the image handlers, as their InitializeHandler
// would, with the given options.
inline void UseDisplay(FakeDisplay *display, bool dither = true, bool progressive = true) {
    CurrentDisplay() = display;
    IMAGE_SetSystemServices(FakeSystem());
    IMAGE_SetDefaults();
    IMAGE_SetOption("Dither_Colors", dither ? "TRUE" : "FALSE");
    IMAGE_SetOption("Progressive_Image_Display", progressive ? "TRUE" : "FALSE");
}

}  // namespace media_test
