// JPEG decoding throughput: the JPEG data sink (24-bit display) fed the whole
// file at once and in 4096-byte network blocks, sequential and progressive,
// next to djpeg on the same files. Run by hand: build with
// -DOSTREL_BENCH=ON, then bench/media_jpeg_bench.
#include <string>

#include <benchmark/benchmark.h>

#include "bench/media_bench_support.h"
#include "media/image/jpeg_stream.h"

namespace {

using media_bench::Picture;

// A 1600 x 1200 photograph-like picture, encoded once per run.
const Picture &Jpeg(bool progressive) {
    auto make = [](bool progressive) {
        const std::string ppm = media_bench::TempPath(".ppm");
        const std::string path = media_bench::TempPath(progressive ? "_p.jpg" : ".jpg");
        return media_bench::MakePicture(
            path,
            "/usr/bin/convert -seed 1 -size 1600x1200 plasma:fractal ppm:" + ppm +
                " && cjpeg -quality 85 " + (progressive ? "-progressive " : "") + "-outfile " +
                path + " " + ppm,
            1600L * 1200L);
    };
    static const Picture sequential = make(false);
    if (!progressive) return sequential;
    static const Picture multi_scan = make(true);
    return multi_scan;
}

void DecodeJpeg(benchmark::State &state, bool progressive, size_t block) {
    media_bench::Decode(state, &JPEG_StreamTable, Jpeg(progressive), block);
}

void DjpegTool(benchmark::State &state, bool progressive) {
    media_bench::DecodeWithTool(state, "/usr/bin/djpeg", "-dct fast -ppm -outfile /dev/null",
                                Jpeg(progressive));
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
