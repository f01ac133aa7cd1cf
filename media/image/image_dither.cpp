// Nearest-colour mapping and Floyd-Steinberg error diffusion onto the
// display's colour cube.
#include "media/image/image_dither.h"

#include <cstdlib>
#include <cstring>

#include "media/image/image_document.h"
#include "runtime/mem.h"

// Needs two levels or more per colour, as the step divides by levels less one. Six levels give
// step 51, half 25 and top 5. The division drops its remainder: seven levels give step 42, whose
// top lands on 252, not 255. The pixel table is only pointed to and must outlive the cube.
int IMAGE_CubeInit(ImageCube *cube, int red, int green, int blue, const int32_t *pixels) {
    if (!cube || !pixels || red < 2 || green < 2 || blue < 2) return RC_BAD_ARGUMENT;
    const int levels[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c) {
        cube->levels[c] = levels[c];
        cube->step[c] = 255 / (levels[c] - 1);
        cube->half[c] = cube->step[c] / 2;
        cube->top[c] = levels[c] - 1;
    }
    cube->green_blue = green * blue;
    cube->pixels = pixels;
    return 1;
}

// Overwrites the state without freeing, so one that still holds buffers must go through
// IMAGE_DitherFree first. Clearing it up front also lets a failed allocation free all three
// pointers, as those not reached are null.
int IMAGE_DitherInit(DitherState *state, int width) {
    std::memset(state, 0, sizeof *state);
    state->width = width;
    for (int c = 0; c < 3; ++c) {
        // Two cells more than the width: pixel j keeps its error at j + 1, leaving a spare cell at
        // each end.
        state->errors[c] = static_cast<int32_t *>(MEM_Calloc(size_t(width) + 2, sizeof(int32_t)));
        if (!state->errors[c]) {
            IMAGE_DitherFree(state);
            return RC_FAIL;
        }
    }
    return 1;
}

void IMAGE_DitherFree(DitherState *state) {
    for (int c = 0; c < 3; ++c) {
        MEM_Free(state->errors[c]);
        state->errors[c] = nullptr;
    }
}

// Forgets the errors of earlier rows too, for starting a new image with the same buffers. Freed
// buffers are null and skipped.
void IMAGE_DitherClear(DitherState *state) {
    for (int c = 0; c < 3; ++c) {
        if (state->errors[c])
            std::memset(state->errors[c], 0, (size_t(state->width) + 2) * sizeof(int32_t));
        state->right[c] = 0;
        state->corner[c] = 0;
    }
}

// Drops only what is carried along a row; the errors array must stay, as it holds what the row
// above passed down.
void IMAGE_DitherStartRow(DitherState *state) {
    for (int c = 0; c < 3; ++c) {
        state->right[c] = 0;
        state->corner[c] = 0;
    }
}

// Source coordinate of target coordinate i for a ratio, as the scaler samples.
static inline long ScaleCoord(int i, double ratio) { return long(i * ratio); }

// Answers 0 both on success and for missing buffers or empty sizes, where nothing is written. Only
// a failed allocation gives RC_FAIL.
int IMAGE_ScaleDitherWith(const ImageCube *cube, uint32_t background, const uint8_t *source,
                          uint8_t *target, int source_width, int source_height, int target_width,
                          int target_height, const XColor *colour_map, int transparent) {
    if (!source || !target || source_width <= 0 || source_height <= 0 || target_width <= 0 ||
        target_height <= 0)
        return 0;
    // Source size over target size: going from 100 rows to 200 the ratio is 0.5, so target rows 0
    // and 1 both read source row 0, and row 199 reads row 99.
    const double row_ratio = double(source_height) / double(target_height);
    const double column_ratio = double(source_width) / double(target_width);
    // With no map or no cube the source bytes pass through unchanged, and the transparent index
    // gets no special treatment.
    if (!colour_map || !cube) {
        if (source_width == target_width && source_height == target_height) {
            std::memcpy(target, source, size_t(source_width) * size_t(source_height));
            return 0;
        }
        // Another size: sample the source as the dithering path would, so
        // nothing outside the target is written.
        for (int i = 0; i < target_height; ++i) {
            const uint8_t *src = source + size_t(ScaleCoord(i, row_ratio)) * size_t(source_width);
            uint8_t *out = target + size_t(i) * size_t(target_width);
            for (int j = 0; j < target_width; ++j) out[j] = src[ScaleCoord(j, column_ratio)];
        }
        return 0;
    }
    DitherState state;
    if (IMAGE_DitherInit(&state, target_width) < 0) return RC_FAIL;
    for (int i = 0; i < target_height; ++i) {
        const uint8_t *src = source + size_t(ScaleCoord(i, row_ratio)) * size_t(source_width);
        uint8_t *out = target + size_t(i) * size_t(target_width);
        IMAGE_DitherStartRow(&state);
        for (int j = 0; j < target_width; ++j) {
            const int index = src[ScaleCoord(j, column_ratio)];
            // An index of -1 means nothing is transparent.
            if (transparent != -1 && index == transparent) {
                out[j] = static_cast<uint8_t>(background);
                for (int c = 0; c < 3; ++c) {
                    // The cell and the rightward carry are cleared so that colour error does not
                    // spread across the transparent gap into the pixels after it.
                    state.errors[c][j + 1] = 0;
                    state.right[c] = 0;
                }
                continue;
            }
            const XColor &colour = colour_map[index];
            // XColor holds 16 bits per colour and the dither works on 8, so 0xffff becomes 255.
            out[j] = IMAGE_DitherPixel(cube, &state, j, colour.red >> 8, colour.green >> 8,
                                       colour.blue >> 8);
        }
    }
    IMAGE_DitherFree(&state);
    return 0;
}

int IMAGE_ScaleDither(const uint8_t *source, uint8_t *target, int source_width, int source_height,
                      int target_width, int target_height, const XColor *colour_map,
                      int transparent) {
    const ImageSettings *settings = IMAGE_Settings();
    ImageCube cube;
    const SystemDitherCube *record = settings->cube;
    // The record is tested first, so a display without a cube never reaches the init. A cube that
    // fails its checks is also passed on as null, which selects the plain sampling.
    const bool have_cube = record && IMAGE_CubeInit(&cube, record->red_levels, record->green_levels,
                                                    record->blue_levels, record->pixels) == 1;
    return IMAGE_ScaleDitherWith(have_cube ? &cube : nullptr, uint32_t(settings->background),
                                 source, target, source_width, source_height, target_width,
                                 target_height, colour_map, transparent);
}

int IMAGE_ScaleAndDither(const uint8_t *source, uint8_t *target, int source_width,
                         int source_height, int target_width, int target_height,
                         const XColor *colour_map, int transparent) {
    // Read once: a NODITHER set later takes effect at the next start.
    static const bool no_dither = std::getenv("NODITHER") != nullptr;
    // Dropping the map is what turns dithering off: the image is still scaled, but its indices are
    // kept. The variable only has to exist; its value is not read.
    return IMAGE_ScaleDither(source, target, source_width, source_height, target_width,
                             target_height, no_dither ? nullptr : colour_map, transparent);
}
