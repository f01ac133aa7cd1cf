// Floyd-Steinberg dithering of decoded GIF rows against the pixel-by-pixel
// diffusion step, on cubes of unequal sides and palettes that push the sums
// past both ends of the range.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "media/image/gif_decoder.h"
#include "media/image/image_dither.h"

namespace {

// Rows first + 1 .. last, one pixel at a time through IMAGE_DitherPixel.
void ReferenceDither(const std::vector<uint8_t> &indexes, std::vector<uint8_t> *out,
                     const uint8_t *palette, const ImageCube &cube, DitherState *state, int width,
                     int first, int last) {
    for (int y = first + 1; y <= last; ++y) {
        IMAGE_DitherStartRow(state);
        for (int x = 0; x < width; ++x) {
            const uint8_t *p = palette + 3 * indexes[size_t(y) * width + x];
            (*out)[size_t(y) * width + x] = IMAGE_DitherPixel(&cube, state, x, p[0], p[1], p[2]);
        }
    }
}

TEST(GifDither, RowsMatchTheDiffusionStepOnEveryCube) {
    struct Cube {
        int red, green, blue;
    } cubes[] = {{6, 6, 6}, {2, 2, 2}, {5, 9, 4}, {8, 8, 4}, {3, 7, 2}};
    std::mt19937 random(11);
    for (const Cube &shape : cubes) {
        std::vector<int32_t> pixels(size_t(shape.red * shape.green * shape.blue));
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = int32_t(0x1200 + i * 7);
        auto decoder = std::make_unique<GifDecoder>();
        GifDecoder *d = decoder.get();
        *d = GifDecoder{};
        const int width = 37, height = 23;
        d->width = width;
        d->height = height;
        // Pure extremes as well as mid tones, so errors pile up at both ends.
        for (int i = 0; i < 256 * 3; ++i)
            d->palette[i] = i % 5 == 0 ? 0 : i % 7 == 0 ? 255 : uint8_t(random());
        ASSERT_EQ(IMAGE_CubeInit(&d->cube, shape.red, shape.green, shape.blue, pixels.data()), 1);
        ASSERT_EQ(IMAGE_DitherInit(&d->errors, width), 1);
        DitherState reference;
        ASSERT_EQ(IMAGE_DitherInit(&reference, width), 1);

        std::vector<uint8_t> indexes(size_t(width) * height);
        for (auto &v : indexes) v = uint8_t(random());
        std::vector<uint8_t> rows(indexes.size()), expected(indexes.size());
        // In the pieces a decoder hands over: the error rows carry across calls.
        int done = -1;
        for (int last : {0, 4, 5, 13, height - 1}) {
            GIF_DitherRows(indexes.data(), rows.data(), d, done, last);
            ReferenceDither(indexes, &expected, d->palette, d->cube, &reference, width, done, last);
            done = last;
        }
        EXPECT_EQ(rows, expected) << shape.red << "x" << shape.green << "x" << shape.blue;
        IMAGE_DitherFree(&d->errors);
        IMAGE_DitherFree(&reference);
    }
}

}  // namespace
