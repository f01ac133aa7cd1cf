// Printing costs: loading the built-in metrics, measuring text as page
// layout does (a call per word), and writing images into a page.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "print/fonts.h"
#include "print/ps_device.h"

namespace {

const char kParagraph[] =
    "AVAST! To Wolverhampton, Tewkesbury and Yeovil: the quick brown fox jumps over the lazy "
    "dog, while 'Lyta' and \"Tony\" wave from the VAT office window at half past seven.";

void BM_LoadBuiltinFonts(benchmark::State &state) {
    for (auto _ : state) {
        PRINT_UnloadFonts();
        benchmark::DoNotOptimize(PRINT_LoadBuiltinFonts());
    }
    PRINT_UnloadFonts();
}
BENCHMARK(BM_LoadBuiltinFonts);

// One iteration measures every word of the paragraph, a call each: the time
// shown is per paragraph; words_per_second and time_per_word give the rate
// of the calls.
void BM_TextExtentParagraph(benchmark::State &state) {
    PRINT_LoadBuiltinFonts();
    AFM_FontInfo *info = nullptr;
    char name[PRINT_FONT_NAME_SIZE];
    PRINT_BuiltinFont((uint32_t)state.range(0), name, &info);
    std::vector<std::string> words;
    std::string word;
    for (const char *c = kParagraph; *c; c++) {
        if (*c == ' ') {
            words.push_back(word);
            word.clear();
        } else {
            word += *c;
        }
    }
    if (!word.empty()) words.push_back(word);
    size_t bytes = 0;
    for (auto _ : state) {
        for (const std::string &w : words) {
            PS_Size e;
            PRINT_TextExtent(info, 12, w.data(), (int32_t)w.size(), &e);
            benchmark::DoNotOptimize(e);
            bytes += w.size();
        }
    }
    const double calls = double(state.iterations()) * double(words.size());
    state.SetBytesProcessed((int64_t)bytes);
    state.counters["words"] = double(words.size());
    state.counters["words_per_second"] = benchmark::Counter(calls, benchmark::Counter::kIsRate);
    state.counters["time_per_word"] =
        benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    PRINT_UnloadFonts();
}
BENCHMARK(BM_TextExtentParagraph)->Arg(0)->Arg(16);

// A 1024 x 768 photograph-like image (depth 24) or a GIF-like one (depth 8).
void BM_DrawImage(benchmark::State &state) {
    const int w = 1024, h = 768;
    int depth = (int)state.range(0);
    std::vector<uint8_t> pixels((size_t)w * h * (depth == 24 ? 3 : 1));
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = (uint8_t)((i / 7) % 13 * 19);
    std::vector<PS_XColor> map(256);
    for (int i = 0; i < 256; i++) {
        map[i].red = (uint16_t)(i * 257);
        map[i].green = (uint16_t)((255 - i) * 257);
        map[i].blue = (uint16_t)(i * 101);
    }
    PS_ImageData data{pixels.data(), depth, w, h, 0, -1, 256, map.data()};
    PS_Image image{PS_CAN_DRAW_IMAGES, w, h, &data};
    FILE *sink = fopen("/dev/null", "w");
    PS_Device device;
    PS_InitDevice(&device, sink);
    RECT src{0, w, 0, h}, dst{36, 576, 36, 441};
    for (auto _ : state)
        benchmark::DoNotOptimize(PS_DrawImage(&device, nullptr, &src, &dst, &image));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)pixels.size());
    fclose(sink);
}
BENCHMARK(BM_DrawImage)->Arg(8)->Arg(24);

}  // namespace

BENCHMARK_MAIN();
