// Table layout: a 10,000-row table laid out from its text and laid out
// again at a new width, a page of 500 tables nested in each other, and the
// column computation of a 1,000-column table.
//
//   cmake -DOSTREL_BENCH=ON ... && build/bench/html_tables_bench
#include <benchmark/benchmark.h>

#include <string>

#include "html/engine/composer.h"
#include "html/engine/fontcache.h"
#include "html/engine/layout_headless.h"
#include "html/engine/stylesheet.h"
#include "html/engine/tablelayout.h"
#include "runtime/textbuf.h"

namespace {

// Gives each row a number, a short text and a right-aligned number, so the three columns differ in
// the width they need.
std::string LongTable(int rows) {
    std::string html = "<table border=1 cellpadding=3>";
    for (int i = 0; i < rows; i++) {
        html += "<tr><td>" + std::to_string(i) + "</td><td>row " + std::to_string(i) +
                " holds a few words of text</td><td align=right>" + std::to_string(i * 7) +
                "</td></tr>\n";
    }
    return html + "</table>";
}

// Each level holds a label cell and a second cell, and the next table goes into that second cell.
// The innermost one stays empty. The closing loop must emit as many ends as there were levels.
std::string NestedTables(int depth) {
    std::string html;
    for (int i = 0; i < depth; i++)
        html += "<table border><tr><td>level " + std::to_string(i) + "</td><td>";
    for (int i = 0; i < depth; i++) html += "</td></tr></table>";
    return html;
}

// Sets the headless fonts for both the HTML engine and the text buffers, so that no display is
// needed. Declare it before any document in a scope: its destructor frees the font cache, which
// has to come after the documents are freed.
struct Headless {
    Headless() {
        HTML_SetFontSystem(HTML_HeadlessFontSystem());
        TBUF_SetSystem(HTML_HeadlessFontSystem());
    }
    ~Headless() { HTML_FreeFontCache(); }
};

// Times the whole life of a document: each pass parses, lays out at width 800 and frees it, with a
// view of its own. Only the font setup and the source text are shared between passes.
void BuildAndLayOut(benchmark::State &state, const std::string &html) {
    Headless fonts;
    for (auto _ : state) {
        HTMLLayoutView view;
        HTMLMediaObject *media = HTML_BuildAndLayout(html.data(), html.size(), "http://host/",
                                                     html.size(), 800, 0, &view);
        benchmark::DoNotOptimize(media->composer->document->height);
        HTML_FreeDocument(media);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
}

// Every iteration changes the width, so every table is measured again.
void Relayout(benchmark::State &state, const std::string &html) {
    Headless fonts;
    HTMLLayoutView view;
    // Built once, outside the timed loop, so that the loop measures HTML_Reformat alone.
    HTMLMediaObject *media =
        HTML_BuildAndLayout(html.data(), html.size(), "http://host/", html.size(), 800, 0, &view);
    int32_t width = 800;
    for (auto _ : state) {
        // Starts from the 800 used for the first layout, so the first pass already changes the
        // width, to 640, and later passes alternate.
        width = width == 800 ? 640 : 800;
        view.contentRect.right = width;
        HTML_Reformat(&view);
        benchmark::DoNotOptimize(media->composer->document->height);
    }
    HTML_FreeDocument(media);
}

void BM_LongTableFromText(benchmark::State &state) { BuildAndLayOut(state, LongTable(10000)); }
BENCHMARK(BM_LongTableFromText)->Unit(benchmark::kMillisecond);

void BM_LongTableNewWidth(benchmark::State &state) { Relayout(state, LongTable(10000)); }
BENCHMARK(BM_LongTableNewWidth)->Unit(benchmark::kMillisecond);

void BM_NestedTablesFromText(benchmark::State &state) { BuildAndLayOut(state, NestedTables(500)); }
BENCHMARK(BM_NestedTablesFromText)->Unit(benchmark::kMillisecond);

void BM_NestedTablesNewWidth(benchmark::State &state) { Relayout(state, NestedTables(500)); }
BENCHMARK(BM_NestedTablesNewWidth)->Unit(benchmark::kMillisecond);

// Calls the column computation directly on a table filled in by hand, with no parser, document or
// cells around it.
void BM_ComputeColumns(benchmark::State &state) {
    const int32_t columns = static_cast<int32_t>(state.range(0));
    HTMLTable table = {};
    table.columns = columns;
    table.rows = 1;
    // The vectors start empty and must be extended before the loop below writes to their `values`.
    for (HTMLIntVector *v : {&table.columnEdges, &table.minWidths, &table.maxWidths,
                             &table.columnWidthKinds, &table.columnWidthValues})
        HTML_TableVecAdd(v, columns);
    HTML_TableVecAdd(&table.rowEdges, 1);
    HTML_TableVecAdd(&table.rowHeights, 1);
    for (int32_t i = 0; i < columns; i++) {
        // Minimum widths run from 10 to 26 and maximum widths from 40 to 339, so no column has a
        // minimum above its maximum.
        table.minWidths.values[i] = 10 + i % 17;
        table.maxWidths.values[i] = 40 + i % 300;
        // The test for 5 comes first, so column 35, a multiple of both, gets kind 1 with value 1.
        // Column 7 gets kind 2 with value 30, and column 1 gets kind 0.
        table.columnWidthKinds.values[i] = i % 5 == 0 ? 1 : i % 7 == 0 ? 2 : 0;
        table.columnWidthValues.values[i] = i % 5 == 0 ? 1 : 30;
    }
    table.widthKind = 2;
    table.widthValue = 40 * columns;
    table.cellPadding = 1;
    table.cellSpacing = 2;
    for (auto _ : state) {
        HTML_ComputeColumns(&table, 0, 1000, HTML_GetDefaultStyleSheet());
        benchmark::DoNotOptimize(table.columnEdges.values[columns]);
    }
    // The table itself is on the stack, but its vectors hold storage of their own. This list must
    // name all seven that were extended above.
    for (HTMLIntVector *v :
         {&table.columnEdges, &table.minWidths, &table.maxWidths, &table.columnWidthKinds,
          &table.columnWidthValues, &table.rowEdges, &table.rowHeights})
        HTML_FreeIntVector(v);
}
BENCHMARK(BM_ComputeColumns)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
