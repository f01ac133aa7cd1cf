// GIF decoding. Process against process: imagedecode (the GIF data sink on a
// 24-bit display, fed 4096-byte blocks, writing a PPM) next to giflib's
// gif2rgb on the same 2000 x 1500 interlaced picture. In the process:
// decoding onto an 8-bit display with Floyd-Steinberg dithering, whose rate
// stands next to djpeg quantising and dithering a JPEG of the same size to
// 216 colours (decode included). Run by hand: build with -DOSTREL_BENCH=ON,
// then bench/media_gif_bench.
#include <string>

#include <benchmark/benchmark.h>

#include "bench/media_bench_support.h"
#include "media/image/gif_stream.h"
#include "media/image/image_document.h"

namespace {

using media_bench::Picture;

// Plasma with grain reduced to 256 colours, interlaced; made once per run.
const Picture &Gif() {
    static const Picture p = [] {
        const std::string path = media_bench::TempPath(".gif");
        return media_bench::MakePicture(
            path,
            "/usr/bin/convert -seed 3 -size 2000x1500 plasma:fractal -attenuate 0.3 "
            "+noise Gaussian -colors 256 -interlace GIF " + path,
            2000L * 1500L);
    }();
    return p;
}

// The same picture as a JPEG, for djpeg's quantising and dithering.
const Picture &Jpeg() {
    static const Picture p = [] {
        const std::string path = media_bench::TempPath(".jpg");
        return media_bench::MakePicture(
            path,
            "/usr/bin/convert -seed 3 -size 2000x1500 plasma:fractal -attenuate 0.3 "
            "+noise Gaussian -quality 90 " + path,
            2000L * 1500L);
    }();
    return p;
}

void BM_Imagedecode(benchmark::State &state) {
    const Picture &p = Gif();
    const std::string tool = bench::BuiltProgram("media/imagedecode");
    bench::TimeProcess(state, tool, tool + " " + p.path + " > /dev/null", p.data.size());
    media_bench::CountPixels(state, p);
}
BENCHMARK(BM_Imagedecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Gif2rgb(benchmark::State &state) {
    const Picture &p = Gif();
    bench::TimeProcess(state, "/usr/bin/gif2rgb", "/usr/bin/gif2rgb -1 -o /dev/null " + p.path,
                       p.data.size());
    media_bench::CountPixels(state, p);
}
BENCHMARK(BM_Gif2rgb)->Unit(benchmark::kMillisecond)->UseRealTime();

// Decoding onto the 6 x 6 x 6 cube of an 8-bit display with dithering.
void BM_GifDitheredTo8Bits(benchmark::State &state) {
    const Picture &p = Gif();
    media_bench::UseDisplay(8);
    IMAGE_SetOption("Dither_Colors", "TRUE");
    media_bench::Decode(state, &GIF_StreamTable.stream, p, 4096);
    media_bench::UseDisplay(24);
}
BENCHMARK(BM_GifDitheredTo8Bits)->Unit(benchmark::kMillisecond);

// djpeg decoding, quantising and dithering to 216 colours (a process).
void BM_DjpegDitheredTo216Colours(benchmark::State &state) {
    const Picture &p = Jpeg();
    bench::TimeProcess(state, "/usr/bin/djpeg",
                       "/usr/bin/djpeg -dct fast -colors 216 -dither fs -onepass -ppm "
                       "-outfile /dev/null " + p.path,
                       p.data.size());
    media_bench::CountPixels(state, p);
}
BENCHMARK(BM_DjpegDitheredTo216Colours)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
