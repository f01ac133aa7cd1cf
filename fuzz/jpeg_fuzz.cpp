// JPEG images cut at random points, decoded as they arrive: through the data
// sink into a document, or (inputs of an odd length) by the decode driver
// alone, handing its rows out as they are decoded.
#include "fuzz/image_fuzz.h"
#include "media/image/jpeg_decoder.h"
#include "media/image/jpeg_stream.h"

namespace {

struct RowsSeen {
    const JpegDecoder *decoder;
    int next = 0;
    unsigned sum = 0;
};

// Rows come in order, each once, every byte of them readable.
void Take(void *context, const uint8_t *const *rows, int first, int count) {
    auto *seen = static_cast<RowsSeen *>(context);
    if (first != seen->next || count <= 0 || count > 8 || first + count > seen->decoder->height)
        __builtin_trap();
    for (int i = 0; i < count; ++i)
        for (size_t x = 0; x < seen->decoder->row_bytes; ++x) seen->sum += rows[i][x];
    seen->next = first + count;
}

void HandRowsOut(const uint8_t *data, size_t size) {
    JpegDecoder d{};
    RowsSeen seen{&d};
    fuzz::Pieces pieces(data, size);
    d.initial_size = JPEG_INITIAL_SIZE;
    d.gather = pieces.Choose(2) ? JPEG_GATHER_SIZE : 0;
    d.colour_mode = JPEG_MODE_24BIT;
    d.rows_out = Take;
    d.rows_out_context = &seen;
    int state = JPEG_Decode(nullptr, 0, &d);
    while (!pieces.done() && state != -1) {
        const std::string piece = pieces.Next();
        state = JPEG_Decode(reinterpret_cast<const uint8_t *>(piece.data()), piece.size(), &d);
    }
    d.end_of_data = 1;
    if (state != -1 && state != JPEG_STATE_DONE) state = JPEG_Decode(nullptr, 0, &d);
    if (d.rows || (state == JPEG_STATE_DONE && seen.next != d.height)) __builtin_trap();
    JPEG_FreeDecoder(&d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size % 2) HandRowsOut(data, size);
    else fuzz::FeedImage(&JPEG_StreamTable, data, size);
    return 0;
}
