// Gopher menus, search results and CSO phone-book answers, converted to
// HTML as they arrive in pieces of random size.
#include <cstdint>
#include <string>

#include "fuzz/listing_fuzz.h"
#include "protocols/ftplist.h"
#include "protocols/finger.h"
#include "protocols/gopher.h"
#include "protocols/gopher2html.h"
#include "runtime/mem.h"
#include "runtime/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *const kUrls[] = {"gopher://h/1/x",         "gopher://h/",
                                        "gopher://h/7/find?cats", "gopher://h/2/ph?name=x",
                                        "gopher://h/7/find",      "gopher://h/2/ph"};
    fuzz::Pieces pieces(data, size);
    HeaderList *headers = nullptr;
    HDR_Add(&headers, "X-URL", kUrls[pieces.Choose(6)], -1);
    HDR_Add(&headers, "Content-Type", "application/x-gopher-menu", -1);

    // The first line alone as a menu item, and as a URL.
    std::string text(pieces.data(), pieces.size());
    std::string line = text.substr(0, text.find('\n'));
    ListText t{};
    GOPHER2HTML_MenuItem(&t, line.c_str());
    LTEXT_Free(&t);
    GOPHER2HTML_PageKind(Url(line.c_str()));
    char *host = nullptr, *selector = nullptr, *user = nullptr;
    char type = 0;
    int port = 0;
    if (GOPHER_ParseURL(Url(line.c_str()), &host, &port, &type, &selector) == 1) {
        MEM_Free(host);
        MEM_Free(selector);
    }
    host = nullptr;
    if (FINGER_ParseURL(Url(line.c_str()), &host, &port, &user) == 1) {
        MEM_Free(host);
        MEM_Free(user);
    }

    fuzz::Convert(&GOPHER2HTML_HandlerEntry, 15, &GOPHER2HTML_StreamApi, headers, pieces);
    HDR_Free(headers);
    return 0;
}
