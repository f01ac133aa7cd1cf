// GIF decoding. Process against process: imagedecode (the GIF data sink on a
// 24-bit display, fed 4096-byte blocks, writing a PPM) next to giflib's
// gif2rgb on the same 2000 x 1500 interlaced picture. In the process:
// decoding onto an 8-bit display with Floyd-Steinberg dithering (interlaced
// and plain, and with the nearest colour for the cost of the rest), whose rate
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

// Plasma with grain reduced to 256 colours, interlaced or not; made once
// per run.
const Picture &Gif(bool interlaced = true) {
    auto make = [](bool interlaced) {
        const std::string path = media_bench::TempPath(interlaced ? "_i.gif" : ".gif");
        return media_bench::MakePicture(
            path,
            "/usr/bin/convert -seed 3 -size 2000x1500 plasma:fractal -attenuate 0.3 "
            "+noise Gaussian -colors 256 -interlace " +
                std::string(interlaced ? "GIF " : "none ") + path,
            2000L * 1500L);
    };
    static const Picture woven = make(true);
    if (interlaced) return woven;
    static const Picture plain = make(false);
    return plain;
}

// The same picture as a JPEG, for djpeg's quantising and dithering.
const Picture &Jpeg() {
    static const Picture p = [] {
        const std::string path = media_bench::TempPath(".jpg");
        return media_bench::MakePicture(
            path,
            "/usr/bin/convert -seed 3 -size 2000x1500 plasma:fractal -attenuate 0.3 "
            "+noise Gaussian -quality 90 " +
                path,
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

// Decoding onto the 6 x 6 x 6 cube of an 8-bit display with dithering (or
// with the nearest cube colour, argument 0): interlaced (argument 1) and
// plain.
void Onto8Bits(benchmark::State &state, bool dither) {
    const Picture &p = Gif(state.range(0) != 0);
    state.SetLabel(state.range(0) ? "interlaced" : "plain");
    media_bench::UseDisplay(8);
    IMAGE_SetOption("Dither_Colors", dither ? "TRUE" : "FALSE");
    media_bench::Decode(state, &GIF_StreamTable.stream, p, 4096);
    IMAGE_SetOption("Dither_Colors", "TRUE");
    media_bench::UseDisplay(24);
}
void BM_GifDitheredTo8Bits(benchmark::State &state) { Onto8Bits(state, true); }
BENCHMARK(BM_GifDitheredTo8Bits)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
void BM_GifNearestOn8Bits(benchmark::State &state) { Onto8Bits(state, false); }
BENCHMARK(BM_GifNearestOn8Bits)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// djpeg decoding, quantising and dithering to 216 colours (a process).
void BM_DjpegDitheredTo216Colours(benchmark::State &state) {
    const Picture &p = Jpeg();
    bench::TimeProcess(state, "/usr/bin/djpeg",
                       "/usr/bin/djpeg -dct fast -colors 216 -dither fs -onepass -ppm "
                       "-outfile /dev/null " +
                           p.path,
                       p.data.size());
    media_bench::CountPixels(state, p);
}
BENCHMARK(BM_DjpegDitheredTo216Colours)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
