// Dates from servers and files: HTTP dates, cookie expiry dates and the
// UTCTime of certificates; a date the browser writes reads back the same.
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "crypto/asn1/tk_ber.h"
#include "protocols/cookies.h"
#include "runtime/mem.h"
#include "runtime/str.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    STR_ParseDate(text.c_str());
    STR_MonthIndex(text.c_str());
    COOKIE_ParseExpires(text.c_str());
    TK_Time seconds = 0;
    TK_UTCTimeToSeconds(&seconds, data, static_cast<unsigned>(size));

    if (size >= 4) {
        uint32_t raw;
        std::memcpy(&raw, data, 4);
        time_t when = static_cast<time_t>(raw & 0x7fffffff);
        char *http = STR_FormatHttpDate(&when, 1);
        Check(http && STR_ParseDate(http) == when);
        MEM_Free(http);
        // The jar writes two-digit years: only 1970 to 2069 read back.
        char expires[32];
        COOKIE_FormatExpires(when, expires);
        if (when < 3155760000LL) Check(COOKIE_ParseExpires(expires) == when);
    }
    return 0;
}
