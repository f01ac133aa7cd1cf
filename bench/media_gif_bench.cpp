// GIF decoding throughput: the GIF data sink fed the whole file at once and
// in 4096-byte network blocks, next to giflib's gif2rgb on the same file.
// Run by hand: build with -DOSTREL_BENCH=ON, then bench/media_gif_bench.
#include <string>

#include <benchmark/benchmark.h>

#include "bench/media_bench_support.h"
#include "media/image/gif_stream.h"

namespace {

using media_bench::Picture;

// A 1024 x 768 picture of many colours, interlaced, made once per run.
const Picture &Gif() {
    static const Picture p = [] {
        const std::string path = media_bench::TempPath(".gif");
        return media_bench::MakePicture(
            path,
            "/usr/bin/convert -seed 1 -size 1024x768 plasma:fractal -colors 256 -interlace GIF " +
                path,
            1024L * 768L);
    }();
    return p;
}

void DecodeGif(benchmark::State &state, size_t block) {
    media_bench::Decode(state, &GIF_StreamTable.stream, Gif(), block);
}

void BM_GifWholeFile(benchmark::State &state) { DecodeGif(state, size_t(1) << 30); }
void BM_GifBlocks4096(benchmark::State &state) { DecodeGif(state, 4096); }

// giflib's own decoder on the same file (a process per iteration, writing to
// /dev/null).
void BM_Gif2rgbTool(benchmark::State &state) {
    media_bench::DecodeWithTool(state, "/usr/bin/gif2rgb", "-1 -o /dev/null", Gif());
}

BENCHMARK(BM_GifWholeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifBlocks4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gif2rgbTool)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
