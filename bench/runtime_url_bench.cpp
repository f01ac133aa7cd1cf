// Resolving every link of a large page against the page's URL.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "runtime/mem.h"
#include "runtime/url.h"

namespace {

// Takes the ten shapes in turn, 500 links of each, numbered by i: 13 gives "./here/13#frag". The
// 10 in the index must match the length of the table, and each shape must hold exactly one %d.
std::vector<std::string> PageLinks() {
    static const char *const kShapes[] = {
        "page%d.html",
        "../up/%d/index.html",
        "/abs/path/%d?q=1&r=2",
        "./here/%d#frag",
        "http://other.example/%d",
        "//cdn.example/img/%d.gif",
        "sub/dir/../file%d.txt",
        "#anchor%d",
        "?query=%d",
        "../../deep/%d/./x.html",
    };
    std::vector<std::string> links;
    char link[128];
    for (int i = 0; i < 5000; i++) {
        snprintf(link, sizeof link, kShapes[i % 10], i);
        links.push_back(link);
    }
    return links;
}

void BM_ResolvePageOf5000Links(benchmark::State &state) {
    const std::vector<std::string> links = PageLinks();
    // Three directories deep, so that the shapes with ".." have something to climb: by the usual
    // rules "../../deep/9/./x.html" becomes /docs/deep/9/x.html on the same host and port.
    const char *base =
        "http://www.example.test:8080/docs/manual/chapter/section.html?view=full#top";
    for (auto _ : state) {
        for (const std::string &link : links) {
            char *absolute = URL_Resolve(link.c_str(), base);
            benchmark::DoNotOptimize(absolute);
            // The result is the caller's to free, and that cost is part of the time measured.
            MEM_Free(absolute);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(links.size()));
}
BENCHMARK(BM_ResolvePageOf5000Links)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
