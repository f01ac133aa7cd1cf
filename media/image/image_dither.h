// Colour mapping onto the display's colour cube: nearest cube colour,
// Floyd-Steinberg error diffusion and the scale-and-dither of the image view.
#pragma once

#include <cstddef>
#include <cstdint>

#include <X11/Xlib.h>

// Quantisation constants of one colour cube, per primary (0 red, 1 green,
// 2 blue). Built once per image from the display's dither cube.
struct ImageCube {
    int levels[3];
    int step[3];            // 255 / (levels - 1)
    int half[3];            // step / 2
    int top[3];             // levels - 1
    int green_blue;         // green levels x blue levels
    const int32_t *pixels;  // cube cell -> display pixel
};

// Fills the constants from the level counts (each at least 2) and the cube's
// pixel table; 1, or -2 when a count is below 2 or the table is missing.
int IMAGE_CubeInit(ImageCube *cube, int red, int green, int blue, const int32_t *pixels);

// The level of value v in primary c, clamped to the cube.
inline int IMAGE_CubeLevel(const ImageCube *cube, int c, int v) {
    int level = (v + cube->half[c]) / cube->step[c];
    if (level < 0) return 0;
    if (level > cube->top[c]) return cube->top[c];
    return level;
}

// The low byte of the pixel of cube cell (r, g, b).
inline uint8_t IMAGE_CubePixel(const ImageCube *cube, int r, int g, int b) {
    return static_cast<uint8_t>(cube->pixels[(r * cube->levels[1] + g) * cube->levels[2] + b]);
}

// The pixel of the cube colour nearest to {r, g, b}.
inline uint8_t IMAGE_NearestPixel(const ImageCube *cube, int r, int g, int b) {
    return IMAGE_CubePixel(cube, IMAGE_CubeLevel(cube, 0, r), IMAGE_CubeLevel(cube, 1, g),
                           IMAGE_CubeLevel(cube, 2, b));
}

// Floyd-Steinberg state for one target width: three error rows of width + 2
// entries (entry k + 1 belongs to column k), and the carries of the row
// being dithered.
struct DitherState {
    int32_t *errors[3];
    int32_t right[3];
    int32_t corner[3];
    int width;
};

// Allocates zeroed error rows; 1, or -1 when out of memory (nothing held).
int IMAGE_DitherInit(DitherState *state, int width);
// Frees the error rows (safe on a zeroed or freed state).
void IMAGE_DitherFree(DitherState *state);
// Zeroes the error rows and carries (a new interlace pass starts clean).
void IMAGE_DitherClear(DitherState *state);
// Starts a row: right and corner carries back to 0.
void IMAGE_DitherStartRow(DitherState *state);

// Diffuses one pixel of colour {r, g, b} (0-255 each) at column k and
// returns its cube pixel.
inline uint8_t IMAGE_DitherPixel(const ImageCube *cube, DitherState *state, int k, int r, int g,
                                 int b) {
    int level[3];
    const int value[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) {
        int32_t *e = state->errors[c] + k + 1;  // e[0] is this column, e[-1] the one left
        int32_t t = state->right[c] + e[0] + value[c];
        int l = IMAGE_CubeLevel(cube, c, t);
        int32_t d = t - l * cube->step[c];
        e[-1] += (3 * d) / 16;
        e[0] = (5 * d) / 16 + state->corner[c];
        state->corner[c] = d / 16;
        state->right[c] = d - (9 * d) / 16;
        level[c] = l;
    }
    return IMAGE_CubePixel(cube, level[0], level[1], level[2]);
}

// Scales an 8-bit colour-mapped image (source) to the target size while
// dithering it onto the cube; with no colour map it copies instead. Pixels of
// the transparent index (unless -1) become the background pixel and stop the
// error flow. 0, or -1 when out of memory (the target is left as it was).
int IMAGE_ScaleDitherWith(const ImageCube *cube, uint32_t background, const uint8_t *source,
                          uint8_t *target, int source_width, int source_height, int target_width,
                          int target_height, const XColor *colour_map, int transparent);

// The same onto the display's cube and background pixel of the image settings.
int IMAGE_ScaleDither(const uint8_t *source, uint8_t *target, int source_width, int source_height,
                      int target_width, int target_height, const XColor *colour_map,
                      int transparent);

// As IMAGE_ScaleDither, but copies (no colour map) when the environment held
// NODITHER at the first call.
int IMAGE_ScaleAndDither(const uint8_t *source, uint8_t *target, int source_width,
                         int source_height, int target_width, int target_height,
                         const XColor *colour_map, int transparent);
