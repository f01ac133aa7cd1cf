// Measuring text in a single-byte font: a sum over the font's width table,
// with no server involved. The font record is built here as CreateFont
// builds it, so the benchmark needs no X server.
#include <benchmark/benchmark.h>

#include <string.h>

#include <string>

#include "shell/fonts.h"

namespace {

struct LocalFont {
    XFontStruct xfont;
    int16_t widths[256];
    SystemFont font;

    LocalFont() {
        memset(&xfont, 0, sizeof xfont);
        xfont.ascent = 11;
        xfont.descent = 3;
        for (int c = 0; c < 256; c++) widths[c] = (int16_t)(4 + c % 9);
        memset(&font, 0, sizeof font);
        font.height = 14;
        font.widths = widths;
        font.xfont = &xfont;
    }
};

std::string Text(size_t size) {
    std::string text;
    while (text.size() < size) text += "The quick brown fox jumps over the lazy dog. ";
    text.resize(size);
    return text;
}

void BM_MeasureText(benchmark::State &state) {
    LocalFont local;
    std::string text = Text((size_t)state.range(0));
    TextExtent extent;
    for (auto _ : state) {
        VO_SYS_MeasureText(&local.font, text.data(), (int)text.size(), &extent);
        benchmark::DoNotOptimize(extent);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(BM_MeasureText)->Arg(64)->Arg(4096)->Arg(1 << 20);

// Layout measures word by word: many short calls.
void BM_MeasureWords(benchmark::State &state) {
    LocalFont local;
    std::string text = Text(1 << 20);
    TextExtent extent;
    for (auto _ : state) {
        long total = 0;
        for (size_t i = 0; i + 8 <= text.size(); i += 8) {
            VO_SYS_MeasureText(&local.font, text.data() + i, 8, &extent);
            total += extent.width;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (1 << 20));
}
BENCHMARK(BM_MeasureWords);

}  // namespace

BENCHMARK_MAIN();
