// The request engine's own work per load and per response: deciding the
// content type of a first network block, normalising and keying a URL, and
// finding a key in a full shared request table and a window's document
// cache.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "conductor/loadurl.h"
#include "conductor/plan.h"
#include "conductor/prefs.h"
#include "conductor/reqtable.h"
#include "conductor/sniff.h"
#include "conductor/window.h"
#include "runtime/header.h"
#include "runtime/list.h"
#include "runtime/mem.h"
#include "runtime/str.h"
#include "runtime/url.h"

namespace {

// A 4096-byte block: HTML text (the statistics sniffer reads it all) or a
// GIF (the first sniffer decides).
std::string Block(bool html) {
    std::string block;
    if (!html) block = "GIF89a";
    while (block.size() < 4096)
        block += html ? "<p>Some paragraph text with a <a href=\"x.html\">link</a> in it.</p>\n"
                      : std::string("\x01\x80\x7f\x00", 4);
    block.resize(4096);
    return block;
}

void BM_DecideType(benchmark::State &state) {
    SNIFF_Initialize();
    const std::string block = Block(state.range(0) != 0);
    for (auto _ : state) {
        HeaderList *headers = nullptr;
        HDR_Add(&headers, "Content-Type", "text/plain", -1);
        benchmark::DoNotOptimize(SNIFF_DecideType(
            SNIFF_Vector(), reinterpret_cast<const unsigned char *>(block.data()),
            static_cast<int>(block.size()), "http://host.example/dir/page", &headers));
        HDR_Free(headers);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
    SNIFF_Terminate();
}
BENCHMARK(BM_DecideType)->Arg(1)->Arg(0);

void BM_CanonicalizeAndKey(benchmark::State &state) {
    const std::string text =
        "  HTTP://www.example.com/some/longer/path/to/a/page.html?query=1#frag ";
    for (auto _ : state) {
        char *url = STR_Dup(text.c_str());
        char *fragment = nullptr;
        URL_Canonicalize(&url, &fragment);
        char *key = CD_MakeRequestKey("GET", url, nullptr, 0, 0);
        benchmark::DoNotOptimize(key);
        MEM_Free(key);
        MEM_Free(fragment);
        MEM_Free(url);
    }
}
BENCHMARK(BM_CanonicalizeAndKey);

void BM_WindowKeyOfAPost(benchmark::State &state) {
    const std::string body(static_cast<size_t>(state.range(0)), 'q');
    for (auto _ : state) {
        char *key = CD_MakeWindowKey("POST", "http://h/search", body.data(),
                                     static_cast<uint32_t>(body.size()), 0);
        benchmark::DoNotOptimize(key);
        MEM_Free(key);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_WindowKeyOfAPost)->Arg(64)->Arg(16384);

// Lookups in a table holding `n` complete entries (the images of a long
// browsing session), half of them hits.
void BM_SharedTableLookup(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    PREFS_Initialize();
    PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Image_Cache_Size", std::to_string(n + 1).c_str());
    REQTABLE_CreateDocCache();
    std::vector<RequestRecord *> records;
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i) {
        char key[96];
        std::snprintf(key, sizeof key, "http://host%d.example/img/%d.gif*GET*0*0x0*0x0", i % 97, i);
        keys.push_back(key);
        auto *record = static_cast<RequestRecord *>(MEM_Calloc(1, sizeof(RequestRecord)));
        REQTABLE_AddRequest(key, nullptr, 0, nullptr, 0, record, 0, nullptr, nullptr);
        REQTABLE_MarkComplete(record, nullptr, nullptr, nullptr);
        records.push_back(record);
    }
    int i = 0;
    for (auto _ : state) {
        std::string key = (i & 1) ? keys[static_cast<size_t>(i) % keys.size()] : keys[0] + "miss";
        benchmark::DoNotOptimize(REQTABLE_Lookup(key.c_str(), nullptr, nullptr, nullptr));
        ++i;
    }
    REQTABLE_DestroyDocCache();
    for (RequestRecord *record : records) {
        REQTABLE_FreeWaiter(static_cast<WaitingWindow *>(record->waiting->head.next->data));
        DLIST_Free(record->waiting, nullptr);
        MEM_Free(record);
    }
    PREFS_Terminate();
}
BENCHMARK(BM_SharedTableLookup)->Arg(100)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
