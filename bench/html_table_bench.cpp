// Building tables and forms, and hit-testing client-side image maps.
#include <benchmark/benchmark.h>

#include <string>

#include "html/engine/build_test_support.h"
#include "html/engine/imagemap.h"

namespace {

// A listing table of `rows` rows of 8 cells, every 10th row with a cell
// spanning two rows and two columns.
std::string TablePage(int rows) {
    // The page is HTML source, not a built table, so BuildHtml does all the parsing of it inside
    // the timed loop.
    std::string html = "<html><body><table border=1 cellpadding=2>\n<caption>Listing</caption>\n";
    for (int r = 0; r < rows; r++) {
        html += "<tr>";
        // Rows keep a grid width of 8 although their cell counts differ. Row 10 writes the
        // spanning cell, which takes two columns, and then 6 plain cells. Row 11 writes 6 cells as
        // well, because the span from row 10 still covers two of its columns. Rows 12 to 19 write
        // all 8. A change to the colspan or rowspan must be matched in both subtractions.
        int columns = 8;
        if (r % 10 == 0) {
            html += "<td colspan=2 rowspan=2>span</td>";
            columns -= 2;
        } else if (r % 10 == 1) {
            columns -= 2;
        }
        for (int c = 0; c < columns; c++)
            html += "<td align=right>" + std::to_string(r * 8 + c) + "</td>";
        html += "</tr>\n";
    }
    return html + "</table></body></html>\n";
}

// The page text is made once, before the timed loop, so a pass covers the building and whatever
// goes when `built` leaves its scope.
void BM_BuildLargeTable(benchmark::State &state) {
    std::string html = TablePage(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto built = BuildHtml(html);
        benchmark::DoNotOptimize(built->document()->tables.count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(html.size()));
}
BENCHMARK(BM_BuildLargeTable)->Arg(100)->Arg(5000);

// Opens every table before closing any, so the build has as many tables open at once as the
// argument says, up to 10,000.
void BM_BuildNestedTables(benchmark::State &state) {
    std::string html;
    for (int i = 0; i < state.range(0); i++) html += "<table><tr><td>";
    html += "deep";
    for (int i = 0; i < state.range(0); i++) html += "</td></tr></table>";
    for (auto _ : state) {
        auto built = BuildHtml(html);
        benchmark::DoNotOptimize(built->document()->tables.count);
    }
}
BENCHMARK(BM_BuildNestedTables)->Arg(64)->Arg(10000);

void BM_BuildFormControls(benchmark::State &state) {
    std::string html = "<form action=/q method=post>";
    for (int i = 0; i < state.range(0); i++) {
        std::string n = std::to_string(i);
        html += "<input name=t" + n + " size=30 value=v" + n + "><input type=checkbox name=c" + n +
                " checked>";
        // The options have no end tags, and the third has no value attribute, so the build also
        // meets implied ends and a missing value.
        html +=
            "<select name=s" + n + "><option value=a>A<option value=b selected>B<option>C</select>";
        html += "<textarea name=x" + n + ">text " + n + "</textarea>\n";
    }
    html += "</form>";
    for (auto _ : state) {
        auto built = BuildHtml(html);
        benchmark::DoNotOptimize(built->document()->controls);
    }
    // Each round of the setup loop adds four controls: a text input, a checkbox, a select and a
    // textarea. With an argument of 100 that is 400 items a pass; options are not counted.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 4);
}
BENCHMARK(BM_BuildFormControls)->Arg(100)->Arg(5000);

// A map of `areas` areas (rectangles, circles and polygons in turn) in a
// grid; each hit test asks for a point in the last area, the worst case.
void BM_MapHitTest(benchmark::State &state) {
    int areas = static_cast<int>(state.range(0));
    HTMLMapWriter *writer = HTML_BeginMap("grid", "http://h/bench.html", "http://h/");
    // The map pointer is taken while the writer is still open, because the hit tests run after
    // HTML_EndMap.
    HTMLImageMap *map = writer->map;
    for (int i = 0; i < areas; i++) {
        // Areas fill rows of 50 cells, each 20 pixels square. Area 999 gets x = 49 * 20 = 980 and
        // y = 19 * 20 = 380.
        int x = (i % 50) * 20;
        int y = (i / 50) * 20;
        std::string coords;
        const char *shape;
        // Each shape stays within 19 pixels of its cell's corner, so neighbours don't overlap and
        // a point can hit one area at most.
        switch (i % 3) {
        case 0:
            shape = "rect";
            coords = std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(x + 19) +
                     "," + std::to_string(y + 19);
            break;
        case 1:
            shape = "circle";
            coords = std::to_string(x + 10) + "," + std::to_string(y + 10) + ",9";
            break;
        default:
            shape = "poly";
            coords = std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(x + 19) +
                     "," + std::to_string(y) + " " + std::to_string(x + 10) + "," +
                     std::to_string(y + 19);
            break;
        }
        HTML_AddMapArea(writer, coords.c_str(), ("a" + std::to_string(i)).c_str(), 0, shape,
                        nullptr);
    }
    HTML_EndMap(writer);
    int last = areas - 1;
    // The point lies 10 pixels right of and 5 below the cell's corner, which is inside all three
    // shapes. With 1000 areas the last is 999, a rectangle (999 % 3 is 0), and the point is
    // 990,385.
    int px = (last % 50) * 20 + 10, py = (last / 50) * 20 + 5;
    for (auto _ : state) benchmark::DoNotOptimize(HTML_MapHitTest(map, px, py, nullptr));
    // The library may call this function several times while it settles the iteration count, so
    // each call clears the map it made.
    HTML_FreeAllMaps();
}
BENCHMARK(BM_MapHitTest)->Arg(10)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
