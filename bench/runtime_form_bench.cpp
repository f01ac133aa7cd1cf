// Form-encoding a 10 MB body, as a large POST submission does.
#include <benchmark/benchmark.h>

#include <string>

#include "runtime/bytebuf.h"

namespace {

std::string Body(size_t size) {
    // Mixed text: letters pass as they are, blanks become '+', the rest %XX.
    static const char kText[] =
        "Name=Some Person&Comment=Hello, world! 100% sure; caf\xe9 & more.\n";
    std::string body;
    body.reserve(size);
    while (body.size() < size) body.append(kText, sizeof kText - 1);
    body.resize(size);
    return body;
}

void BM_FormEncode10MB(benchmark::State &state) {
    const std::string body = Body(10 * 1024 * 1024);
    for (auto _ : state) {
        ByteBuffer *encoded = BBUF_New();
        // Appended in field-sized pieces, as a form's values arrive.
        for (size_t at = 0; at < body.size(); at += 4096) {
            size_t n = body.size() - at < 4096 ? body.size() - at : 4096;
            BBUF_AppendFormEncoded(encoded, body.data() + at, static_cast<int>(n));
        }
        benchmark::DoNotOptimize(BBUF_Data(encoded));
        BBUF_Free(encoded);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_FormEncode10MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
