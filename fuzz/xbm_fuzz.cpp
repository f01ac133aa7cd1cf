// X bitmaps as C text, parsed whole and through the media handler.
#include <cstdint>
#include <string>

#include "fuzz/image_fuzz.h"
#include "media/image/xbm.h"
#include "runtime/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The text after the four bytes that choose the pieces.
    fuzz::Pieces pieces(data, size);
    std::string text(pieces.data(), pieces.size());
    int width = 0, height = 0;
    uint8_t *rows = XBM_ParseBitmap(text.data(), text.size(), &width, &height);
    if (rows && width > 0 && height > 0) {
        // Every row the parser claims is there.
        volatile uint8_t last =
            rows[static_cast<size_t>((width + 7) / 8) * static_cast<size_t>(height) - 1];
        (void)last;
    }
    MEM_Free(rows);
    fuzz::FeedImage(&XBM_StreamTable, data, size);
    return 0;
}
