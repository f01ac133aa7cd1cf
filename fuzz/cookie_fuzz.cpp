// Cookies from hostile servers and a tampered jar: the jar is read at
// start, Set-Cookie headers of responses for several hosts are stored,
// Cookie headers are built, and the jar written at exit reads back without
// gaining anything.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "include/api_auth.h"
#include "protocols/cookies.h"
#include "runtime/header.h"

namespace {

const char *const kUrls[] = {"http://x.y.com/dir/p.html", "https://h.example.org/a/b?q",
                             "http://y.com/", "http://127.0.0.1:8080/",
                             "http://a.b.c.d.e/very/deep/path/"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setenv("HOME", fuzz::ScratchDir().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string jar = fuzz::ScratchFile("cookie.jar");
    FuzzedDataProvider in(data, size);
    std::string jarText = in.ConsumeRandomLengthString(4096);
    fuzz::WriteFile(jar, jarText.data(), jarText.size());
    COOKIE_HandlerEntry.InitializeHandler(0, nullptr, nullptr, 0);

    while (in.remaining_bytes() > 0) {
        const char *url = kUrls[in.ConsumeIntegralInRange<size_t>(0, 4)];
        HeaderList *response = nullptr;
        int count = in.ConsumeIntegralInRange(0, 4);
        for (int i = 0; i < count; i++)
            HDR_Add(&response, i % 2 ? "set-cookie" : "Set-Cookie",
                    in.ConsumeRandomLengthString(300).c_str(), -1);
        int result = 0;
        if (response)
            COOKIE_AuthApi.HandleResponse(url, "GET", nullptr, 200, "OK", nullptr, response,
                                          nullptr, nullptr, 0, &result);
        HDR_Free(response);
        HeaderList *request = nullptr;
        HDR_Copy(nullptr, &request);
        HDR_Add(&request, "Cookie", "old=1", -1);
        COOKIE_AuthApi.PrepareRequest(kUrls[in.ConsumeIntegralInRange<size_t>(0, 4)], "GET",
                                      nullptr, request, nullptr, nullptr, 0, &result);
        HDR_Free(request);
    }
    COOKIE_HandlerEntry.TerminateHandler(0, 0);
    std::vector<std::string> first = fuzz::SortedLines(fuzz::ReadFile(jar));

    // What the jar kept reads back; a line may only expire meanwhile.
    COOKIE_HandlerEntry.InitializeHandler(0, nullptr, nullptr, 0);
    COOKIE_HandlerEntry.TerminateHandler(0, 0);
    std::vector<std::string> second = fuzz::SortedLines(fuzz::ReadFile(jar));
    fuzz::CheckIncludes(first, second);
    return 0;
}
