// Building a whole document through the text/html stream: the largest HTML
// page installed under /usr/share/doc in 4096-byte blocks, tokenizer,
// builder and composer together, the document freed each round. Compare
// its bytes per second with the tokenizer's alone (html_tokenizer_bench).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/bench_support.h"
#include "html/engine/composer.h"
#include "html/view/htmlstream.h"
#include "runtime/header.h"
#include "runtime/netbuf.h"

namespace {

void BM_BuildLargestInstalledPage(benchmark::State &state) {
    static std::string name;
    static const std::string page = bench::LargestInstalledPage(&name);
    if (page.empty()) {
        state.SkipWithError("no HTML page under /usr/share/doc");
        return;
    }
    BufferPool *pool = BUFPOOL_Create(20, 1, 4096);
    HeaderList *request = nullptr;
    HDR_Add(&request, "X-URL", ("file://" + name).c_str(), -1);
    int64_t elements = 0;
    for (auto _ : state) {
        void *stream = nullptr;
        int hold = 0;
        HTML_MediaHandlerTable.Create(nullptr, nullptr, &stream);
        HTML_MediaHandlerTable.Begin(stream, request, nullptr, 0, nullptr, nullptr);
        HTMLMediaObject *media = HTML_StreamDocument(stream);
        for (size_t at = 0; at < page.size(); at += 4096) {
            size_t n = page.size() - at < 4096 ? page.size() - at : 4096;
            Buffer *buffer = BUFPOOL_Get(pool);
            BUF_Write(buffer, page.data() + at, static_cast<int>(n));
            HTML_MediaHandlerTable.Write(stream, 0, buffer, &hold);
        }
        HTML_MediaHandlerTable.End(stream, 1, &hold);
        elements = HTML_ElementCount(media->composer->document->elements);
        HTML_FreeDocument(media);
    }
    HDR_Free(request);
    BUFPOOL_Free(pool);
    bench::CountBytes(state, page.size());
    state.counters["elements"] = static_cast<double>(elements);
    state.SetLabel(name);
}
BENCHMARK(BM_BuildLargestInstalledPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
