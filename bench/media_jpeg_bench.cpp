// JPEG decoding throughput: the JPEG data sink (24-bit display) fed the whole
// file at once and in 4096-byte network blocks, sequential and progressive,
// next to djpeg on the same files. Run by hand: build with
// -DOSTREL_BENCH=ON, then bench/media_jpeg_bench.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "include/api_request.h"
#include "include/api_system.h"
#include "media/image/image_document.h"
#include "media/image/jpeg_stream.h"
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

// A 1600 x 1200 photograph-like picture, encoded once per run.
const Fixture &Jpeg(bool progressive) {
    static Fixture fixtures[2];
    Fixture &x = fixtures[progressive];
    if (!x.data.empty()) return x;
    const std::string base =
        std::string(P_tmpdir) + "/ostrel_media_bench_" + std::to_string(getpid());
    x.path = base + (progressive ? "_p.jpg" : ".jpg");
    const std::string cmd = "/usr/bin/convert -size 1600x1200 plasma:fractal -seed 1 ppm:" + base +
                            ".ppm && cjpeg -quality 85 " + (progressive ? "-progressive " : "") +
                            "-outfile " + x.path + " " + base + ".ppm";
    if (std::system(cmd.c_str()) != 0) std::abort();
    FILE *in = std::fopen(x.path.c_str(), "rb");
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) x.data.append(chunk, n);
    std::fclose(in);
    x.pixels = 1600L * 1200L;
    g_display.depth = 24;
    static const API_System system = {BenchColorInfo, nullptr, nullptr, nullptr, nullptr, nullptr};
    IMAGE_SetSystemServices(&system);
    IMAGE_SetDefaults();
    return x;
}

void DecodeJpeg(benchmark::State &state, bool progressive, size_t block) {
    const Fixture &f = Jpeg(progressive);
    static const API_Request services = {nullptr, nullptr, nullptr, nullptr, Ready, Visited,
                                         nullptr, nullptr, nullptr, nullptr, nullptr};
    const API_Stream *sink = &JPEG_StreamTable;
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

void DjpegTool(benchmark::State &state, bool progressive) {
    const Fixture &f = Jpeg(progressive);
    const std::string cmd = "djpeg -dct fast -ppm -outfile /dev/null " + f.path;
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("djpeg failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.data.size()));
    state.counters["pixels"] =
        benchmark::Counter(double(f.pixels), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_JpegWholeFile(benchmark::State &state) { DecodeJpeg(state, false, size_t(1) << 30); }
void BM_JpegBlocks4096(benchmark::State &state) { DecodeJpeg(state, false, 4096); }
void BM_DjpegTool(benchmark::State &state) { DjpegTool(state, false); }
void BM_ProgressiveWholeFile(benchmark::State &state) { DecodeJpeg(state, true, size_t(1) << 30); }
void BM_ProgressiveBlocks4096(benchmark::State &state) { DecodeJpeg(state, true, 4096); }
void BM_ProgressiveDjpegTool(benchmark::State &state) { DjpegTool(state, true); }

BENCHMARK(BM_JpegWholeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegBlocks4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DjpegTool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProgressiveWholeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressiveBlocks4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressiveDjpegTool)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
