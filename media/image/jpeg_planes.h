// A colour JPEG sampled 4:2:0 (the common photograph) keeps its
// picture as the decoder's planes: luma at full size, the two chroma planes
// at half size each way, half the bytes of (blue, green, red) rows and no
// pass to make them. Rows of colour are made where they are read, exactly
// as the JPEG library makes them by default: its smooth ("fancy") chroma
// upsampling, then its YCbCr to RGB conversion.
#pragma once

#include <cstddef>
#include <cstdint>

struct JpegPlanes {
    const uint8_t *y, *cb, *cr;
    size_t y_stride, c_stride;  // bytes from one row of a plane to the next
    int32_t width, height;      // the picture's
};

// Row `row` of the picture into `out`: width pixels of (blue, green, red),
// or (red, green, blue) with `rgb`. `out` has room for 32 bytes more than
// the pixels, which the conversion may write over.
void JPEG_PlanesRow(const JpegPlanes &planes, int row, uint8_t *out, bool rgb);

// Bytes of slack JPEG_PlanesRow may write past a row.
constexpr size_t JPEG_ROW_SLACK = 32;
