// GIF decoding throughput: the GIF data sink fed the whole file at once and
// in 4096-byte network blocks, next to giflib's gif2rgb on the same file.
// Run by hand: build with -DOSTREL_BENCH=ON, then bench/media_gif_bench.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "include/api_request.h"
#include "include/api_system.h"
#include "media/image/gif_stream.h"
#include "media/image/image_document.h"
#include "runtime/netbuf.h"

namespace {

SystemDisplayInfo g_display{};

int BenchColorInfo(int kind, void **out) {
    if (kind != COLORINFO_DISPLAY) return -1;
    *out = &g_display;
    return 1;
}

int Ready(void *, void *) { return 1; }
int Visited(void *request, void *document, int) {
    *static_cast<void **>(request) = document;
    return 1;
}

struct Fixture {
    std::string path;
    std::string data;
    long pixels = 0;
};

std::string ReadAll(FILE *f) {
    std::string data;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
    return data;
}

// A 1024 x 768 picture of many colours, interlaced, made once per run.
const Fixture &Gif() {
    static Fixture f = [] {
        Fixture x;
        x.path = std::string(P_tmpdir) + "/ostrel_media_bench_" + std::to_string(getpid()) + ".gif";
        const std::string cmd = "/usr/bin/convert -size 1024x768 plasma:fractal -seed 1 -colors 256 "
                                "-interlace GIF " + x.path;
        if (std::system(cmd.c_str()) != 0) std::abort();
        FILE *in = std::fopen(x.path.c_str(), "rb");
        x.data = ReadAll(in);
        std::fclose(in);
        x.pixels = 1024L * 768L;
        g_display.depth = 24;
        static const API_System system = {BenchColorInfo, nullptr, nullptr, nullptr, nullptr, nullptr};
        IMAGE_SetSystemServices(&system);
        IMAGE_SetDefaults();
        return x;
    }();
    return f;
}

void DecodeGif(benchmark::State &state, size_t block) {
    const Fixture &f = Gif();
    static const API_Request services = {nullptr, nullptr, nullptr, nullptr, Ready, Visited,
                                         nullptr, nullptr, nullptr, nullptr, nullptr};
    const API_Stream *sink = &GIF_StreamTable.stream;
    for (auto _ : state) {
        void *document = nullptr;
        void *instance = nullptr;
        sink->Create(&document, &services, &instance);
        sink->Begin(instance, nullptr, nullptr, 0, nullptr, nullptr);
        for (size_t at = 0; at < f.data.size(); at += block) {
            Buffer buffer{};
            buffer.read_pos = const_cast<char *>(f.data.data()) + at;
            buffer.length = int(std::min(block, f.data.size() - at));
            int hold;
            sink->Write(instance, int32_t(at), &buffer, &hold);
        }
        int hold;
        sink->End(instance, 1, &hold);
        benchmark::DoNotOptimize(document);
        IMAGE_DocumentTable.Destroy(document);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.data.size()));
    state.counters["pixels"] =
        benchmark::Counter(double(f.pixels), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_GifWholeFile(benchmark::State &state) { DecodeGif(state, size_t(1) << 30); }
void BM_GifBlocks4096(benchmark::State &state) { DecodeGif(state, 4096); }

// giflib's own decoder on the same file (a process per iteration, writing to
// /dev/null).
void BM_Gif2rgbTool(benchmark::State &state) {
    const Fixture &f = Gif();
    const std::string cmd = "gif2rgb -1 -o /dev/null " + f.path;
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("gif2rgb failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.data.size()));
    state.counters["pixels"] =
        benchmark::Counter(double(f.pixels), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_GifWholeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifBlocks4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gif2rgbTool)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
