// Tokenizer throughput on the largest HTML page installed under
// /usr/share/doc, fed in 4096-byte blocks as the HTML stream feeds it, into
// a builder that does nothing but count. Bytes per second is the figure.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/bench_support.h"
#include "html/engine/dtd.h"
#include "html/engine/parser.h"

namespace {

struct Counts {
    uint64_t chars = 0, starts = 0, ends = 0, entities = 0;
};

// The parser is handed a Counts under the type HTMLBuilder and passes the pointer back to the
// callbacks. This works as long as no callback reads it as a real builder.
Counts *Of(HTMLBuilder *b) { return reinterpret_cast<Counts *>(b); }

int PutChar(HTMLBuilder *b, int) { return ++Of(b)->chars, 1; }
// Text that arrives as strings or blocks is accepted but not added to `chars`.
int PutString(HTMLBuilder *, const char *) { return 1; }
int PutBlock(HTMLBuilder *, const char *, int) { return 1; }
int StartElement(HTMLBuilder *b, int, const int32_t *, char *const *, char *const *, char *const *,
                 int) {
    return ++Of(b)->starts, 1;
}
int EndElement(HTMLBuilder *b, int) { return ++Of(b)->ends, 1; }
int PutEntity(HTMLBuilder *b, int) { return ++Of(b)->entities, 1; }
int Echo(HTMLBuilder *, const char *, int) { return 0; }
void EndChunk(HTMLBuilder *) {}

// The entries are matched by position, so their order must follow the fields of
// HTMLBuilderCallbacks.
const HTMLBuilderCallbacks kCallbacks = {"text/html", nullptr,  nullptr,      PutChar,
                                         PutString,   PutBlock, StartElement, EndElement,
                                         PutEntity,   Echo,     EndChunk};

void BM_TokenizeLargestInstalledPage(benchmark::State &state) {
    // Static, so the search runs once although the library may call this function repeatedly.
    // `name` comes first because the search for `page` fills it in.
    static std::string name;
    static const std::string page = bench::LargestInstalledPage(&name);
    if (page.empty()) {
        state.SkipWithError("no HTML page under /usr/share/doc");
        return;
    }
    Counts counts;
    for (auto _ : state) {
        // A new parser for each pass, so no state carries over from the end of the page to its
        // start.
        HTMLParser *parser =
            HTML_NewParser(&HTML_Dtd, &kCallbacks, reinterpret_cast<HTMLBuilder *>(&counts));
        for (size_t at = 0; at < page.size(); at += 4096) {
            // The last block is what remains: 10,000 bytes go in as 4096, 4096 and 1808.
            size_t n = page.size() - at < 4096 ? page.size() - at : 4096;
            HTML_ParseBlock(parser, page.data() + at, n);
            kCallbacks.EndChunk(parser->builder);
        }
        HTML_FreeParser(parser);
    }
    bench::CountBytes(state, page.size());
    state.SetLabel(name);
    benchmark::DoNotOptimize(counts);
}
BENCHMARK(BM_TokenizeLargestInstalledPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
