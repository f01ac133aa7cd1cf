// Adobe Font Metrics files, read with every kind of section asked for, then
// measured and kerned as the printer does.
#include <cstdint>

#include "print/afm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    int flags = data[0] & 63;
    AFM_FontInfo *info = nullptr;
    AFM_ParseText(reinterpret_cast<const char *>(data + 1), size - 1, &info, flags);
    if (info) {
        for (int c = 0; c < 256; c += 7) {
            AFM_CharWidth(info, static_cast<unsigned char>(c));
            AFM_KernAmount(info, static_cast<unsigned char>(c),
                           static_cast<unsigned char>(255 - c));
        }
    }
    AFM_FreeFontInfo(info);
    return 0;
}
