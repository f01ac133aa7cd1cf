// GIF images cut at random points, decoded as they arrive.
#include "fuzz/image_fuzz.h"
#include "media/image/gif_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::FeedImage(&GIF_StreamTable.stream, data, size);
    return 0;
}
