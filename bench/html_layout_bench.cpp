// HTML layout: time to lay out 1, 2, 4 and 8 MB documents (which must grow
// linearly), a page laid out as it arrives in 4 KB blocks, one long
// paragraph, a word of 1 to 8 MB arriving in 4 KB blocks, a reflow of an
// 8 MB document at a new width; and HTML to text, html2text against lynx
// -dump and w3m -dump, process against process on the same files.
//
//   cmake -DOSTREL_BENCH=ON ... && build/bench/html_layout_bench
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "html/engine/composer.h"
#include "html/engine/fontcache.h"
#include "html/engine/layout_headless.h"
#include "runtime/textbuf.h"

namespace {

constexpr size_t kMegabyte = 1 << 20;

// A page of the kinds of text documentation holds: headings, wrapped
// paragraphs with links and emphasis, lists, preformatted blocks, rules.
std::string MakePage(size_t bytes) {
    std::mt19937 random(42);
    auto word = [&]() {
        std::string w(2 + random() % 9, 'a');
        for (char &c : w) c = static_cast<char>('a' + random() % 26);
        return w;
    };
    std::string html = "<html><head><title>Layout benchmark</title></head><body>\n";
    for (int section = 0; html.size() < bytes; section++) {
        html += "<h2>Section " + std::to_string(section) + "</h2>\n<p>";
        for (int i = 0; i < 400; i++) {
            if (i % 37 == 5)
                html += "<a href=\"page" + std::to_string(i) + ".html\">" + word() + "</a> ";
            else if (i % 53 == 7) html += "<b>" + word() + "</b> ";
            else html += word() + " ";
            if (i % 120 == 119) html += "\n<p>";
        }
        html += "\n<ul>";
        for (int i = 0; i < 6; i++) html += "<li>" + word() + " " + word() + " " + word() + "\n";
        html += "</ul>\n<pre>\n";
        for (int i = 0; i < 5; i++) html += "  " + word() + "  " + word() + "\t" + word() + "\n";
        html += "</pre>\n<hr>\n";
    }
    return html + "</body></html>\n";
}

// n copies of one page of about a megabyte.
std::string PageOf(size_t megabytes) {
    static std::string one = MakePage(kMegabyte);
    std::string page;
    for (size_t i = 0; i < megabytes; i++) page += one;
    return page;
}

void UseHeadlessFonts() {
    HTML_SetFontSystem(HTML_HeadlessFontSystem());
    TBUF_SetSystem(HTML_HeadlessFontSystem());
}

// Lays out a parsed page from the top in every iteration, as a resize or a
// new text size does.
void LayoutAgain(benchmark::State &state, const std::string &page) {
    HTMLLayoutView view;
    HTMLMediaObject *media =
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

void BM_LayoutWhole(benchmark::State &state) {
    UseHeadlessFonts();
    LayoutAgain(state, PageOf(state.range(0)));
}
BENCHMARK(BM_LayoutWhole)
    ->RangeMultiplier(2)
    ->Range(1, 8)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Parses and lays out a page that arrives in 4 KB blocks, with a reflow
// after every block or once at the end.
void LayoutArriving(benchmark::State &state, int reflowEachBlock) {
    UseHeadlessFonts();
    std::string page = PageOf(state.range(0));
    for (auto _ : state) {
        HTMLLayoutView view;
        HTMLMediaObject *media = HTML_BuildAndLayout(page.data(), page.size(), "file:///bench.html",
                                                     4096, 640, reflowEachBlock, &view);
        benchmark::DoNotOptimize(view.document->height);
        HTML_FreeDocument(media);
    }
    bench::CountBytes(state, page.size());
    state.SetComplexityN(state.range(0));
}

// As a view does while the page arrives.
void BM_LayoutWhileArriving(benchmark::State &state) { LayoutArriving(state, 1); }
BENCHMARK(BM_LayoutWhileArriving)
    ->RangeMultiplier(2)
    ->Range(1, 8)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The same page built in 4 KB blocks but laid out once at the end: the
// difference to the benchmark above is what the reflows while arriving cost.
void BM_LayoutOnceAfterArrival(benchmark::State &state) { LayoutArriving(state, 0); }
BENCHMARK(BM_LayoutOnceAfterArrival)
    ->RangeMultiplier(2)
    ->Range(1, 8)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// One paragraph of a megabyte or more: each line must cost what it holds.
void BM_LayoutLongParagraph(benchmark::State &state) {
    UseHeadlessFonts();
    std::string page = "<p>";
    std::mt19937 random(1);
    while (page.size() < static_cast<size_t>(state.range(0)) * kMegabyte)
        page += std::string(1 + random() % 10, static_cast<char>('a' + random() % 26)) + " ";
    LayoutAgain(state, page);
}
BENCHMARK(BM_LayoutLongParagraph)
    ->RangeMultiplier(2)
    ->Range(1, 8)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// One word of 1 to 8 MB without a blank arriving in 4 KB blocks with a
// reflow after each: the line it makes is redone by every reflow, and must
// cost only what arrived since.
void BM_LongWordWhileArriving(benchmark::State &state) {
    UseHeadlessFonts();
    std::mt19937 random(5);
    std::string page = "<p>";
    while (page.size() < static_cast<size_t>(state.range(0)) * kMegabyte)
        page += static_cast<char>('a' + random() % 26);
    for (auto _ : state) {
        HTMLLayoutView view;
        HTMLMediaObject *media = HTML_BuildAndLayout(page.data(), page.size(), "file:///bench.html",
                                                     4096, 640, 1, &view);
        benchmark::DoNotOptimize(view.document->width);
        HTML_FreeDocument(media);
    }
    bench::CountBytes(state, page.size());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LongWordWhileArriving)
    ->RangeMultiplier(2)
    ->Range(1, 8)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// An 8 MB document laid out again at alternating widths, as when the user
// resizes the window.
void BM_ReflowAtNewWidth8MB(benchmark::State &state) {
    UseHeadlessFonts();
    std::string page = PageOf(8);
    HTMLLayoutView view;
    HTMLMediaObject *media =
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

// HTML to 72-column text, process against process: html2text (parsing and
// laying the page out as it arrives in 4 KB blocks, with a reflow after
// each) next to lynx -dump and w3m -dump, each reading the same file, with
// the peak memory of each. The pages: the installed documentation's largest
// pages joined into one of 12 MB, 100,000 short paragraphs, and one word of
// 10 MB without a blank (for html2text also given whole, in one block).
struct PageFile {
    std::string name;
    size_t size = 0;
    explicit PageFile(const std::string &html, const char *label) {
        const char *dir = std::getenv("TMPDIR");
        name = std::string(dir && *dir ? dir : "/tmp") + "/ostrel-" + label + "-XXXXXX";
        int fd = mkstemp(name.data());
        if (fd < 0) {
            name.clear();
            return;
        }
        size = html.size();
        if (write(fd, html.data(), html.size()) != static_cast<ssize_t>(html.size())) name.clear();
        close(fd);
    }
    ~PageFile() {
        if (!name.empty()) std::remove(name.c_str());
    }
};

// The largest installed pages, largest first, joined until 12 MB.
std::string InstalledPages() {
    namespace fs = std::filesystem;
    std::vector<std::pair<uintmax_t, std::string>> pages;
    std::error_code ec;
    fs::recursive_directory_iterator it("/usr/share/doc",
                                        fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string ext = it->path().extension().string();
        std::error_code e2;
        if ((ext == ".html" || ext == ".htm") && fs::is_regular_file(it->path(), e2))
            pages.emplace_back(fs::file_size(it->path(), e2), it->path().string());
    }
    std::sort(pages.begin(), pages.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::string html;
    for (const auto &page : pages) {
        if (html.size() >= 12 * kMegabyte) break;
        html += bench::ReadFile(page.second);
    }
    return html;
}

std::string Paragraphs() {
    std::string html = "<html><body>\n";
    for (int i = 0; i < 100000; i++)
        html += "<p>This is short paragraph number " + std::to_string(i) + ", with a <a href=\"#p" +
                std::to_string(i) + "\">link</a> and <b>bold</b> words.</p>\n";
    return html + "</body></html>\n";
}

std::string LongWord() {
    std::mt19937 random(3);
    std::string html = "<p>";
    while (html.size() < 10 * kMegabyte) html += static_cast<char>('a' + random() % 26);
    return html + "\n";
}

const PageFile &Page(int which) {
    static const PageFile installed(InstalledPages(), "corpus");
    static const PageFile paragraphs(Paragraphs(), "paragraphs");
    static const PageFile word(LongWord(), "word");
    return which == 0 ? installed : which == 1 ? paragraphs : word;
}

const char *const kPageNames[] = {"installed pages, 12 MB", "100,000 paragraphs", "a 10 MB word"};

void RunOn(benchmark::State &state, const std::string &program, const std::string &arguments) {
    const PageFile &page = Page(int(state.range(0)));
    if (page.name.empty() || page.size == 0) {
        state.SkipWithError("no page to read");
        return;
    }
    state.SetLabel(kPageNames[state.range(0)]);
    bench::TimeProcess(state, program,
                       program + " " + arguments + " '" + page.name + "' > /dev/null 2>&1",
                       page.size);
}

void BM_Html2text(benchmark::State &state) {
    RunOn(state, bench::BuiltProgram("html/engine/html2text"), "");
}
BENCHMARK(BM_Html2text)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Another build's html2text named by OSTREL_BASELINE_HTML2TEXT, for a
// before-and-after in one run.
void BM_Html2textBaseline(benchmark::State &state) {
    const char *baseline = std::getenv("OSTREL_BASELINE_HTML2TEXT");
    if (!baseline || !*baseline) {
        state.SkipWithError("OSTREL_BASELINE_HTML2TEXT is not set");
        return;
    }
    RunOn(state, baseline, "");
}
BENCHMARK(BM_Html2textBaseline)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same pages handed over whole: what arriving in blocks costs.
void BM_Html2textWhole(benchmark::State &state) {
    RunOn(state, bench::BuiltProgram("html/engine/html2text"), "-b 100000000");
}
BENCHMARK(BM_Html2textWhole)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Lynx(benchmark::State &state) {
    RunOn(state, "/usr/bin/lynx", "-dump -nolist -width=72 -force_html");
}
BENCHMARK(BM_Lynx)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_W3m(benchmark::State &state) {
    RunOn(state, "/usr/bin/w3m", "-dump -cols 72 -T text/html");
}
BENCHMARK(BM_W3m)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
