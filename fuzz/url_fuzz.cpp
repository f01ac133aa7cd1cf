// URLs from pages and servers: parsing against a base, resolving, escaping,
// local paths, proxy rewriting and the request and protection addresses the
// handlers cut out of them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "protocols/basicauth.h"
#include "protocols/http.h"
#include "runtime/mem.h"
#include "runtime/url.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::string base = in.ConsumeRandomLengthString(1500);
    std::string proxy = in.ConsumeRandomLengthString(100);
    std::string overrides = in.ConsumeRandomLengthString(200);
    // The range 0 to 31 covers each combination of the five lowest bits.
    int mask = in.ConsumeIntegralInRange(0, 31);
    std::string url = in.ConsumeRemainingBytesAsString();
    // Ends at the first NUL byte of url, while the copies below keep the bytes behind it.
    const char *u = url.c_str();

    char *parsed = URL_Parse(u, base.c_str(), mask);
    // Parsing must give a string for any input, even with a mask of 0.
    Check(parsed != nullptr);
    MEM_Free(parsed);
    MEM_Free(URL_Parse(u, nullptr, URL_PART_ALL));
    MEM_Free(URL_Resolve(u, base.c_str()));
    MEM_Free(URL_ResolveWhole(u, base.c_str()));

    std::string copy = url;
    UrlParts parts;
    URL_Split(&copy[0], &parts);
    // The calls on copy may write into their argument, so each starts from a fresh one; u has to
    // stay unchanged for the checks further down.
    copy = url;
    URL_CollapseDots(&copy[0]);
    copy = url;
    URL_Trim(&copy[0]);

    // What is escaped unescapes to itself.
    for (int escapeMask : {URL_CLASS_1, URL_CLASS_2, URL_CLASS_PATH}) {
        char *escaped = URL_EscapeByClass(u, escapeMask, '/');
        Check(escaped != nullptr);
        Check(std::strcmp(URL_Unescape(escaped), u) == 0);
        MEM_Free(escaped);
    }
    copy = url;
    URL_UnescapePath(&copy[0]);
    MEM_Free(URL_LocalPath(u));
    URL_Extension(u);
    URL_IsProxyOverride("http", u, overrides.c_str());

    std::string dest;
    int flags = 0;
    // An empty string is turned into a null proxy, so that case is tried as well.
    URL_BuildProxyUrl(&dest, u, &flags, proxy.empty() ? nullptr : proxy.c_str(), overrides.c_str());

    char *host = nullptr, *path = nullptr;
    int port = 0;
    // host and path are freed only on success, so a failing call must leave nothing allocated
    // behind.
    if (HTTP_ParseUrl(Url(u), 80, 0, &host, &port, &path) == 1) {
        MEM_Free(host);
        MEM_Free(path);
    }
    if (AUTH_ServerAndPath(Url(u), &host, &path) == 1) {
        char *pattern = AUTH_MakePathPattern(path);
        // base doubles as the path to match, which gives the pattern a text unrelated to u.
        if (pattern) AUTH_MatchPathPattern(pattern, base.c_str());
        MEM_Free(pattern);
        MEM_Free(host);
        MEM_Free(path);
    }
    return 0;
}
