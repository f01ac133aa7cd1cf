// Content-type decision on a response's first bytes, its URL and its
// Content-Type headers.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "conductor/sniff.h"
#include "runtime/header.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    SNIFF_Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::string url = in.ConsumeRandomLengthString(300);
    HeaderList *headers = nullptr;
    int count = in.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < count; i++) {
        std::string type = in.ConsumeRandomLengthString(120);
        // The second header has its name in another case, so a lookup that depends on case would
        // miss it.
        HDR_Add(&headers, i == 1 ? "content-TYPE" : "Content-Type", type.c_str(), -1);
    }
    std::string body = in.ConsumeRemainingBytesAsString();
    // Gets the address of the list and so may change its head; the HDR_Free below uses the updated
    // pointer.
    SNIFF_DecideType(SNIFF_Vector(), reinterpret_cast<const unsigned char *>(body.data()),
                     static_cast<int>(body.size()), url.c_str(), &headers);
    // No size is passed on, so the array must hold the longest type SNIFF_SuffixType can write.
    char type[100];
    SNIFF_SuffixType(url.c_str(), type);
    HDR_Free(headers);
    return 0;
}
