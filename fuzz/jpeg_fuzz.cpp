// JPEG images cut at random points, decoded as they arrive.
#include "fuzz/image_fuzz.h"
#include "media/image/jpeg_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::FeedImage(&JPEG_StreamTable, data, size);
    return 0;
}
