// HTML layout: time to lay out 1, 2, 4 and 8 MB documents (which must grow
// linearly), a page laid out as it arrives in 4 KB blocks, one long
// paragraph, a reflow of an 8 MB document at a new width, and HTML-to-text
// throughput next to lynx -dump and w3m -dump on the same file.
//
//   cmake -DOSTREL_BENCH=ON ... && build/bench/html_layout_bench
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "bench/bench_support.h"
#include "html/engine/composer.h"
#include "html/engine/fontcache.h"
#include "html/engine/layout_headless.h"
#include "html/engine/plaintext.h"
#include "runtime/bytebuf.h"
#include "runtime/textbuf.h"

namespace {

constexpr size_t kMegabyte = 1 << 20;

// A page of the kinds of text documentation holds: headings, wrapped
// paragraphs with links and emphasis, lists, preformatted blocks, rules.
std::string MakePage(size_t bytes)
{
    std::mt19937 random(42);
    auto word = [&]() {
        std::string w(2 + random() % 9, 'a');
        for (char& c : w)
            c = static_cast<char>('a' + random() % 26);
        return w;
    };
    std::string html = "<html><head><title>Layout benchmark</title></head><body>\n";
    for (int section = 0; html.size() < bytes; section++) {
        html += "<h2>Section " + std::to_string(section) + "</h2>\n<p>";
        for (int i = 0; i < 400; i++) {
            if (i % 37 == 5)
                html += "<a href=\"page" + std::to_string(i) + ".html\">" + word() + "</a> ";
            else if (i % 53 == 7)
                html += "<b>" + word() + "</b> ";
            else
                html += word() + " ";
            if (i % 120 == 119)
                html += "\n<p>";
        }
        html += "\n<ul>";
        for (int i = 0; i < 6; i++)
            html += "<li>" + word() + " " + word() + " " + word() + "\n";
        html += "</ul>\n<pre>\n";
        for (int i = 0; i < 5; i++)
            html += "  " + word() + "  " + word() + "\t" + word() + "\n";
        html += "</pre>\n<hr>\n";
    }
    return html + "</body></html>\n";
}

// n copies of one page of about a megabyte.
std::string PageOf(size_t megabytes)
{
    static std::string one = MakePage(kMegabyte);
    std::string page;
    for (size_t i = 0; i < megabytes; i++)
        page += one;
    return page;
}

void UseHeadlessFonts()
{
    HTML_SetFontSystem(HTML_HeadlessFontSystem());
    TBUF_SetSystem(HTML_HeadlessFontSystem());
}

// Lays out a parsed page from the top in every iteration, as a resize or a
// new text size does.
void LayoutAgain(benchmark::State& state, const std::string& page)
{
    HTMLLayoutView view;
    HTMLMediaObject* media =
        HTML_BuildAndLayout(page.data(), page.size(), "file:///bench.html", 0, 640, 0, &view);
    for (auto _ : state) {
        HTML_ReformatAll(&view);
        benchmark::DoNotOptimize(view.document->height);
    }
    state.counters["lines"] = view.document->lineCount;
    bench::CountBytes(state, page.size());
    state.SetComplexityN(state.range(0));
    HTML_FreeDocument(media);
}

void BM_LayoutWhole(benchmark::State& state)
{
    UseHeadlessFonts();
    LayoutAgain(state, PageOf(state.range(0)));
}
BENCHMARK(BM_LayoutWhole)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Parses and lays out a page that arrives in 4 KB blocks, with a reflow
// after every block or once at the end.
void LayoutArriving(benchmark::State& state, int reflowEachBlock)
{
    UseHeadlessFonts();
    std::string page = PageOf(state.range(0));
    for (auto _ : state) {
        HTMLLayoutView view;
        HTMLMediaObject* media = HTML_BuildAndLayout(page.data(), page.size(), "file:///bench.html",
                                                     4096, 640, reflowEachBlock, &view);
        benchmark::DoNotOptimize(view.document->height);
        HTML_FreeDocument(media);
    }
    bench::CountBytes(state, page.size());
    state.SetComplexityN(state.range(0));
}

// As a view does while the page arrives.
void BM_LayoutWhileArriving(benchmark::State& state)
{
    LayoutArriving(state, 1);
}
BENCHMARK(BM_LayoutWhileArriving)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The same page built in 4 KB blocks but laid out once at the end: the
// difference to the benchmark above is what the reflows while arriving cost.
void BM_LayoutOnceAfterArrival(benchmark::State& state)
{
    LayoutArriving(state, 0);
}
BENCHMARK(BM_LayoutOnceAfterArrival)->RangeMultiplier(2)->Range(1, 8)
    ->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// One paragraph of a megabyte or more: each line must cost what it holds.
void BM_LayoutLongParagraph(benchmark::State& state)
{
    UseHeadlessFonts();
    std::string page = "<p>";
    std::mt19937 random(1);
    while (page.size() < static_cast<size_t>(state.range(0)) * kMegabyte)
        page += std::string(1 + random() % 10, static_cast<char>('a' + random() % 26)) + " ";
    LayoutAgain(state, page);
}
BENCHMARK(BM_LayoutLongParagraph)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// An 8 MB document laid out again at alternating widths, as when the user
// resizes the window.
void BM_ReflowAtNewWidth8MB(benchmark::State& state)
{
    UseHeadlessFonts();
    std::string page = PageOf(8);
    HTMLLayoutView view;
    HTMLMediaObject* media =
        HTML_BuildAndLayout(page.data(), page.size(), "file:///bench.html", 0, 640, 0, &view);
    int32_t widths[2] = {500, 640};
    int turn = 0;
    for (auto _ : state) {
        view.contentRect.right = widths[turn ^= 1];
        HTML_Reformat(&view);
        benchmark::DoNotOptimize(view.document->height);
    }
    state.counters["lines"] = view.document->lineCount;
    bench::CountBytes(state, page.size());
    HTML_FreeDocument(media);
}
BENCHMARK(BM_ReflowAtNewWidth8MB)->Unit(benchmark::kMillisecond);

// HTML to 72-column text of one 1 MB file: ours in the process, lynx and
// w3m as programs on the same file.
struct TextFile {
    std::string name;
    std::string html;
    TextFile()
    {
        html = PageOf(1);
        const char* dir = std::getenv("TMPDIR");
        name = std::string(dir && *dir ? dir : "/tmp") + "/ostrel-layout-bench-XXXXXX";
        int fd = mkstemp(name.data());
        if (fd >= 0) {
            if (write(fd, html.data(), html.size()) != static_cast<ssize_t>(html.size()))
                name.clear();
            close(fd);
        }
    }
    ~TextFile()
    {
        if (!name.empty())
            std::remove(name.c_str());
    }
};
TextFile& File()
{
    static TextFile file;
    return file;
}

void BM_HtmlToText_Ostrel(benchmark::State& state)
{
    UseHeadlessFonts();
    const std::string& html = File().html;
    for (auto _ : state) {
        HTMLLayoutView view;
        HTMLMediaObject* media = HTML_BuildAndLayout(html.data(), html.size(),
                                                     "file:///bench.html", 4096, 640, 1, &view);
        ByteBuffer* text = HTML_DocumentToText(view.document);
        benchmark::DoNotOptimize(BBUF_Length(text));
        BBUF_Free(text);
        HTML_FreeDocument(media);
    }
    bench::CountBytes(state, html.size());
}
BENCHMARK(BM_HtmlToText_Ostrel)->Unit(benchmark::kMillisecond)->UseRealTime();

void RunPeer(benchmark::State& state, const char* program, const std::string& arguments)
{
    if (File().name.empty()) {
        state.SkipWithError("no file to read");
        return;
    }
    bench::TimeTool(state, program,
                    std::string(program) + " " + arguments + " '" + File().name + "' > /dev/null 2>&1",
                    File().html.size());
}

void BM_HtmlToText_Lynx(benchmark::State& state)
{
    RunPeer(state, "/usr/bin/lynx", "-dump -nolist -width=72 -force_html");
}
BENCHMARK(BM_HtmlToText_Lynx)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HtmlToText_W3m(benchmark::State& state)
{
    RunPeer(state, "/usr/bin/w3m", "-dump -cols 72 -T text/html");
}
BENCHMARK(BM_HtmlToText_W3m)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
