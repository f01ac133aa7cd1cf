// Table layout: column widths in each distribution mode, spans, row sizing,
// skipping an unmoved table, captions outside the outline, installed pages
// with tables, and hostile nesting and widths.
#include "html/engine/tablelayout.h"

#include <glob.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "html/engine/composer.h"
#include "html/engine/corpus_test_support.h"
#include "html/engine/document.h"
#include "html/engine/fontcache.h"
#include "html/engine/layout_headless.h"
#include "html/engine/stylesheet.h"
#include "runtime/textbuf.h"

namespace {

// A table record with the given column widths, as the composer leaves it.
struct TableFixture {
    // Value initialised, so both width kinds, both WIDTH values and the layout state start at
    // zero; a test sets only what it needs.
    HTMLTable table = {};
    explicit TableFixture(const std::vector<int32_t> &narrowest,
                          const std::vector<int32_t> &widest) {
        int32_t columns = static_cast<int32_t>(narrowest.size());
        table.columns = columns;
        table.rows = 1;
        for (HTMLIntVector *v : {&table.columnEdges, &table.minWidths, &table.maxWidths,
                                 &table.columnWidthKinds, &table.columnWidthValues})
            HTML_TableVecAdd(v, columns);
        // One row is enough here, since the tests on this fixture look at column edges and widths
        // alone.
        HTML_TableVecAdd(&table.rowEdges, 1);
        HTML_TableVecAdd(&table.rowHeights, 1);
        for (int32_t i = 0; i < columns; i++) {
            table.minWidths.values[i] = narrowest[i];
            table.maxWidths.values[i] = widest[i];
        }
        // The expected widths below rest on these two numbers. A column step is its width + 2 x 1
        // + 2, and the first edge lies 2 in from x, so n columns cost 4n + 2: two columns lose 10
        // of the room, three lose 14.
        table.cellPadding = 1;
        table.cellSpacing = 2;
    }
    // The list must name each vector the constructor grew; one added there and not here would
    // leak.
    ~TableFixture() {
        for (HTMLIntVector *v :
             {&table.columnEdges, &table.minWidths, &table.maxWidths, &table.columnWidthKinds,
              &table.columnWidthValues, &table.rowEdges, &table.rowHeights})
            HTML_FreeIntVector(v);
    }
    // As the cases use it, kind 0 is automatic, 1 a percentage and 2 pixels; a column never given
    // a kind stays automatic.
    void Column(int32_t i, int32_t kind, int32_t value) {
        table.columnWidthKinds.values[i] = kind;
        table.columnWidthValues.values[i] = value;
    }
    // Column widths from the edges: each edge step holds 2P + S = 4 more.
    std::vector<int32_t> Widths(int32_t x, int32_t right) {
        // The edges are written into the table, and with n columns there are n + 1 of them, so the
        // last column's width comes from the closing edge.
        HTML_ComputeColumns(&table, x, right, HTML_GetDefaultStyleSheet());
        std::vector<int32_t> widths;
        for (int32_t i = 0; i < table.columns; i++)
            widths.push_back(table.columnEdges.values[i + 1] - table.columnEdges.values[i] - 4);
        return widths;
    }
};

// Without a WIDTH the room decides. At 600 the columns have 600 - 10 = 590, which is 390 above the
// narrowest sum of 200; the ranges 200 and 400 split it in proportion, 130 and 260, and fill the
// room exactly.
TEST(ComputeColumns, AutomaticTableSharesTheRoomBetweenNarrowestAndWidest) {
    struct Case {
        int32_t room;
        std::vector<int32_t> widths;
    } cases[] = {
        {600, {230, 360}},   // 100 + ceil(200 x 390 / 600), 100 + ceil(400 x 390 / 600)
        {150, {100, 100}},   // no room: narrowest
        {2000, {300, 500}},  // room to spare: widest
    };
    for (const Case &c : cases) {
        // A fresh fixture for each case, because computing the columns can overwrite the measured
        // widths as well as the edges.
        TableFixture t({100, 100}, {300, 500});
        EXPECT_EQ(t.Widths(0, c.room), c.widths) << c.room;
        // The first edge is x plus one cell spacing, whichever way the widths were shared out.
        EXPECT_EQ(t.table.columnEdges.values[0], 2);
    }
}

// The pixel value replaces the measured widest width of 300 in the table itself, so later steps
// that read maxWidths see 400. With room to spare the automatic column still gets its own widest,
// 500.
TEST(ComputeColumns, AutomaticTableGivesPixelColumnsTheirWidth) {
    TableFixture t({100, 100}, {300, 500});
    t.Column(0, 2, 400);
    EXPECT_EQ(t.Widths(0, 2000), (std::vector<int32_t>{400, 500}));
    EXPECT_EQ(t.table.maxWidths.values[0], 400);
}

// "No automatic column" has A = 290: the percentages ask for 145 and 72, and the 73 left over is
// split evenly, not by percentage, as 37 and 36, giving 182 and 108. "Pixel short of room" has A =
// 90, only 20 above the narrowest sum of 70, so the pixel column stops at 50 + 20 instead of 200.
TEST(ComputeColumns, FixedWidthTableDistributesInEachMode) {
    struct Case {
        const char *mode;
        int32_t tableWidth;
        std::vector<int32_t> narrowest, widest;
        std::vector<std::pair<int32_t, int32_t>> kinds;  // per column: kind, value
        std::vector<int32_t> widths;
    } cases[] = {
        // A = 290; the 50% column's 145 is 45 short; the other 45 go to the
        // automatic column, whose range is larger.
        {"percent short", 300, {100, 100}, {300, 500}, {{1, 50}, {0, 0}}, {145, 145}},
        {"pixel satisfied, widest plus share",
         300,
         {50, 20},
         {60, 40},
         {{2, 200}, {0, 0}},
         {200, 90}},
        {"pixel short of room", 100, {50, 20}, {60, 40}, {{2, 200}, {0, 0}}, {70, 20}},
        {"no automatic column", 300, {10, 10}, {10, 10}, {{1, 50}, {1, 25}}, {182, 108}},
        {"narrow range gets its widest",
         104,
         {10, 10, 10},
         {12, 100, 100},
         {{0, 0}, {0, 0}, {0, 0}},
         {12, 39, 39}},
        {"widest exactly",
         14 + 212,
         {10, 10, 10},
         {12, 100, 100},
         {{0, 0}, {0, 0}, {0, 0}},
         {12, 100, 100}},
        {"too narrow", 20, {100, 100}, {300, 500}, {{1, 50}, {0, 0}}, {100, 100}},
    };
    // "Pixel satisfied" leaves the automatic column 90 of 290: its widest 40 plus the remaining
    // 50. "Narrow range" has A = 104 - 14 = 90, which is 60 above the narrowest sum; an even 20
    // each would exceed the first column's range of 2, so it takes 2 and the others share 58,
    // reaching 10 + 29 = 39.
    for (const Case &c : cases) {
        TableFixture t(c.narrowest, c.widest);
        // Kind 2 makes the table's own width a pixel count, the outer width that still includes
        // the 4n + 2 of padding and spacing.
        t.table.widthKind = 2;
        t.table.widthValue = c.tableWidth;
        for (size_t i = 0; i < c.kinds.size(); i++)
            t.Column(static_cast<int32_t>(i), c.kinds[i].first, c.kinds[i].second);
        // The room of 600 exceeds the table width in every case, so the WIDTH and not the room is
        // what limits the columns.
        EXPECT_EQ(t.Widths(0, 600), c.widths) << c.mode;
    }
}

// A percentage of 2147483647 on a room of 2000000000 makes a product near 4.3e18, far past 32 bits
// but within signed 64. The measured widths are all zero, so there is also no range to share by.
TEST(ComputeColumns, HostileWidthsDoNotWrap) {
    TableFixture t({0, 0, 0}, {0, 0, 0});
    t.table.widthKind = 1;
    t.table.widthValue = 2147483647;
    t.Column(0, 2, 2147483647);
    t.Column(1, 1, 2147483647);
    std::vector<int32_t> widths = t.Widths(0, 2000000000);
    for (int32_t width : widths) {
        EXPECT_GE(width, 0);
        EXPECT_LE(width, HTML_MAX_COLUMN_WIDTH);
    }
    // Clamped widths alone would not show a wrapped running sum, so the last edge must also lie
    // beyond the first.
    EXPECT_GT(t.table.columnEdges.values[3], t.table.columnEdges.values[0]);
}

// Pages laid out with the headless font.
struct Laid {
    HTMLLayoutView view = {};
    HTMLMediaObject *media = nullptr;
    Laid(const std::string &html, int32_t width, size_t block = 0) {
        // Both font systems are set before the build, because the layout measures text while it
        // runs.
        HTML_SetFontSystem(HTML_HeadlessFontSystem());
        TBUF_SetSystem(HTML_HeadlessFontSystem());
        // A block of 0 hands the page over in one piece; any other value feeds it in pieces of
        // that many bytes.
        media = HTML_BuildAndLayout(html.data(), html.size(), "http://host/",
                                    block ? block : html.size(), width, block != 0, &view);
    }
    ~Laid() {
        HTML_FreeDocument(media);
        // The font cache is freed without naming a view or document, so it is shared; the tests
        // here keep one Laid alive at a time.
        HTML_FreeFontCache();
    }
    HTMLDocument *document() const { return media->composer->document; }
    // Matches come in document order, so an outer table has a lower index than the tables nested
    // in it.
    std::vector<HTMLElement *> OfType(HTMLElementType type) const {
        std::vector<HTMLElement *> found;
        for (HTMLElement *e = HTML_FirstElement(document()->elements); e; e = e->next)
            if (e->type == type) found.push_back(e);
        return found;
    }
    // The index is not checked: a test must know its page has at least i + 1 tables.
    HTMLTable *Table(size_t i) const {
        return HTML_TableOf(document(), OfType(HTMLElementType::BeginTable)[i]);
    }
};

// Touching edges count as inside, so a cell may share a border line with its table.
bool Inside(const RECT &inner, const RECT &outer) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

// Every cell lies inside its table's outline, and the text and images of a
// one-column cell inside the cell.
void ExpectCellsInside(const Laid &laid, const std::string &name) {
    for (HTMLElement *cell : laid.OfType(HTMLElementType::BeginCell)) {
        HTMLElement *table = cell->cell.beginTable;
        // Only a table that reached the done state has final rectangles to compare; cells without
        // a table or in an unfinished one are passed over.
        if (!table || HTML_TableOf(laid.document(), table)->layoutState != HTML_TABLE_DONE)
            continue;
        // The caption is a BeginCell too and is told apart only by the table's pointer to it.
        // Skipping here leaves out both its box and its contents.
        if (table->table.caption == cell) continue;
        EXPECT_TRUE(Inside(cell->rect, table->rect))
            << name << ": cell [" << cell->rect.left << "," << cell->rect.right << "]x["
            << cell->rect.top << "," << cell->rect.bottom << "] table [" << table->rect.left << ","
            << table->rect.right << "]x[" << table->rect.top << "," << table->rect.bottom << "]";
        // A cell spanning columns gives them no narrowest width, so a long
        // word in it may overflow when the room is tight.
        if (cell->cell.columnEnd - cell->cell.firstColumn != 1) continue;
        // Elements form one flat list, so this walk also passes through tables nested in the cell
        // and holds their text and images to the outer cell. The null test ends it when the cell
        // was never closed.
        for (HTMLElement *e = cell->next; e && e != cell->cell.endCell; e = e->next) {
            if (e->type != HTMLElementType::Text && e->type != HTMLElementType::Image) continue;
            EXPECT_TRUE(Inside(e->rect, cell->rect))
                << name << ": element [" << e->rect.left << "," << e->rect.right << "]x["
                << e->rect.top << "," << e->rect.bottom << "] cell [" << cell->rect.left << ","
                << cell->rect.right << "]x[" << cell->rect.top << "," << cell->rect.bottom << "] '"
                << std::string(HTML_TextAt(laid.document(), e->textOffset), e->textLength) << "'";
        }
    }
}

TEST(TableLayout, SpannedCellsShareTheirWidthAndRowsStackWithSpacing) {
    Laid laid(
        "<table cellpadding=1 cellspacing=2>"
        "<tr><td colspan=2><img src=i width=301 height=10></td></tr>"
        "<tr><td>a</td><td>b</td></tr><tr></tr>"
        "<tr><td valign=bottom>c</td><td><img src=j width=5 height=40></td></tr></table>",
        2000);
    HTMLTable *table = laid.Table(0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->layoutState, HTML_TABLE_DONE);
    // The image's 301 over two columns is 150.5, rounded up to 151 each. The 4 of padding and
    // spacing between the columns is not credited to the span, which would have given 149.
    EXPECT_EQ(table->maxWidths.values[0], 151);
    EXPECT_EQ(table->maxWidths.values[1], 151);
    ASSERT_EQ(table->rows, 4);
    // The empty row adds only the spacing.
    EXPECT_EQ(table->rowEdges.values[3] - table->rowEdges.values[2], 2);
    // The first row holds the image and its padding.
    EXPECT_EQ(table->rowEdges.values[1] - table->rowEdges.values[0], 10 + 2 + 2);

    std::vector<HTMLElement *> cells = laid.OfType(HTMLElementType::BeginCell);
    // The empty row makes no cell, so index 3 is the cell holding "c".
    ASSERT_EQ(cells.size(), 5u);
    EXPECT_EQ(cells[0]->rect.left, table->columnEdges.values[0]);
    // A column edge is the left side of the next column's cell, so the spanning cell ends one
    // spacing of 2 before edge 2.
    EXPECT_EQ(cells[0]->rect.right, table->columnEdges.values[2] - 2);
    // "c" sits at the bottom of its 40-high row.
    HTMLElement *c = cells[3]->next;
    while (c->type != HTMLElementType::Text) c = c->next;
    // The 1 is the cell padding kept below the content even with bottom alignment.
    EXPECT_EQ(c->rect.bottom, cells[3]->rect.bottom - 1);
    ExpectCellsInside(laid, "spans");
}

TEST(TableLayout, ColumnsSharingTheRoomFillItAndNeverPassIt) {
    // Three columns with more text than fits: each gets a share of the room
    // between its narrowest and widest, whatever the rounding.
    const std::string html =
        "<table><tr><td>one two three four five six seven</td><td>eight nine ten eleven twelve"
        "</td><td>thirteen fourteen fifteen sixteen seventeen eighteen</td></tr></table>";
    // The widths are deliberately uneven, so the proportional shares rarely come out whole and
    // rounding gets its chance to overshoot.
    for (int32_t width : {301, 302, 303, 317, 329, 331, 347, 359, 401, 433}) {
        SCOPED_TRACE(width);
        Laid laid(html, width);
        HTMLElement *end = laid.OfType(HTMLElementType::EndTable)[0];
        const int32_t rightEdge = laid.document()->layout->rightEdge;
        EXPECT_LE(end->rect.right, rightEdge);
        // One pixel short is tolerated as rounding loss; passing the edge is not.
        EXPECT_GE(end->rect.right, rightEdge - 1);
        EXPECT_LE(laid.document()->width, rightEdge);
    }
}

TEST(TableLayout, AnUnmovedTableIsSkippedAndANewWidthMeasuresAgain) {
    Laid laid(
        "<p>before<table border><tr><td>one two three four</td><td>five</td></tr></table>after",
        400);
    HTMLElement *text = nullptr;
    for (HTMLElement *e : laid.OfType(HTMLElementType::Text))
        if (std::string(HTML_TextAt(laid.document(), e->textOffset), 3) == "one") text = e;
    ASSERT_NE(text, nullptr);
    RECT placed = text->rect;
    // A rectangle no layout would produce serves as a marker: if it survives a run, the text was
    // not placed again.
    text->rect = RECT{-7, -7, -7, -7};
    // A run from the top (as after a rewind) passes over the table.
    laid.document()->lastLine = -1;
    HTML_Reformat(&laid.view);
    EXPECT_EQ(text->rect.left, -7);  // skipped: nothing of the table changed

    // A whole layout (fonts or options changed) measures it again.
    HTML_ReformatAll(&laid.view);
    EXPECT_EQ(text->rect.left, placed.left);
    // The marker is set again, so that the restored position below can only come from the run at
    // the new width.
    text->rect = RECT{-7, -7, -7, -7};

    laid.view.contentRect.right = 600;
    HTML_Reformat(&laid.view);
    // The wider room changes the columns but not where the first cell's text starts, so its left
    // and top must match the first layout.
    EXPECT_EQ(text->rect.left, placed.left);
    EXPECT_EQ(text->rect.top, placed.top);
}

TEST(TableLayout, APictureSizedLaterMeasuresItsTableAgain) {
    Laid laid("<table><tr><td><img src=i alt=x></td><td>text</td></tr></table><p>after", 600);
    HTMLElement *image = laid.OfType(HTMLElementType::Image)[0];
    HTMLObjectSlot *slot = image->image.slot;
    ASSERT_NE(slot, nullptr);
    EXPECT_LT(image->rect.right - image->rect.left, 100);  // the ALT text's box

    // Waiting for the size stops the layout; nothing of the table stays.
    slot->state = 2;
    laid.view.reformatMode = 3;
    HTML_ReformatAll(&laid.view);
    EXPECT_EQ(laid.view.layoutStopped, 1);
    EXPECT_EQ(laid.Table(0)->layoutState, HTML_TABLE_NEW);

    slot->state = 8;
    slot->width = 200;
    slot->height = 50;
    HTML_ReformatAll(&laid.view);
    EXPECT_EQ(laid.view.layoutStopped, 0);
    EXPECT_EQ(image->rect.right - image->rect.left, 200);
    // The picture's 200 must reach the column's widest width, not just the image's own box;
    // otherwise the cell would be too small for it.
    EXPECT_GE(laid.Table(0)->maxWidths.values[0], 200);

    // A finished table notices a new size on a run that reaches it again.
    slot->width = 300;
    // The slot changes without a stop in between, so a table already done has to be measured
    // afresh.
    HTML_ReformatAll(&laid.view);
    EXPECT_EQ(image->rect.right - image->rect.left, 300);
    HTMLElement *cell = laid.OfType(HTMLElementType::BeginCell)[0];
    EXPECT_TRUE(Inside(image->rect, cell->rect));
}

// Pieces of 7 bytes split tags and leave both tables incomplete between blocks, so the result must
// not depend on how the page arrives.
TEST(TableLayout, NestedTablesLieInsideTheirCells) {
    Laid laid(
        "<table border=2><caption>cap</caption><tr><td>x"
        "<table border><tr><td>inner one</td><td rowspan=2>two</td></tr><tr><td>3</td></tr></table>"
        "</td><td align=right>right</td></tr></table><p>after",
        500, 7);
    std::vector<HTMLElement *> tables = laid.OfType(HTMLElementType::BeginTable);
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_TRUE(Inside(tables[1]->rect, tables[0]->rect));
    ExpectCellsInside(laid, "nested");
    // The caption is left out of the drawn outline.
    RECT outline;
    ASSERT_EQ(HTML_TableRect(laid.document(), tables[0], &outline), 1);
    // The element's rectangle includes the caption above the cells, while the outline starts below
    // it; the bottoms agree.
    EXPECT_GT(outline.top, tables[0]->rect.top);
    EXPECT_EQ(outline.bottom, tables[0]->rect.bottom);
    EXPECT_EQ(HTML_TableComplete(tables[0]), 1);
}

TEST(TableLayout, InstalledPagesWithTablesKeepCellsInsideTheirTables) {
    int pages = 0;
    for (const std::string &name : corpus_test::PagesWhere(400000, [](const std::string &text) {
             return text.find("<table") != std::string::npos;
         })) {
        Laid laid(testsupport::ReadFile(name), 640, 1500);
        ExpectCellsInside(laid, name);
        ++pages;
    }
    // Without a matching page nothing was checked, so the test reports itself skipped instead of
    // passing.
    if (pages == 0) GTEST_SKIP() << "no installed pages with tables";
}

// No time is measured; the test ends only if the work stays bounded at this depth.
TEST(TableLayoutHostile, DeepNestingAndHugeWidthsEndQuickly) {
    std::string deep;
    // The table width does not fit in 32 bits and the cell width is the largest that does, so both
    // parsing and adding are strained at each level.
    for (int i = 0; i < 10000; i++) deep += "<table width=99999999999><tr><td width=2147483647>x";
    for (int i = 0; i < 10000; i++) deep += "</td></tr></table>";
    Laid laid(deep, 640, 4096);
    std::vector<HTMLElement *> tables = laid.OfType(HTMLElementType::BeginTable);
    // The composer stops making BeginTable elements at its own depth limit, so 10000 tags leave
    // exactly that many tables.
    EXPECT_EQ(tables.size(), static_cast<size_t>(HTML_MAX_TABLE_DEPTH));
    EXPECT_EQ(laid.Table(0)->layoutState, HTML_TABLE_DONE);
    ExpectCellsInside(laid, "deep");
}

}  // namespace
