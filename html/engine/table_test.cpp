// Tables in the composer: grid placement, spans, captions, implicit rows and
// cells, borders, alignment, and hostile nesting and spans.
#include "html/engine/table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/engine/build_test_support.h"
#include "html/engine/document.h"

namespace {

// Takes a snapshot of the element list in document order, markers such as EndOfDocument included.
// The pointers still belong to the document, so the built page has to outlive the vector.
std::vector<HTMLElement *> Elements(HTMLDocument *document) {
    std::vector<HTMLElement *> all;
    for (HTMLElement *e = HTML_FirstElement(document->elements); e; e = e->next) all.push_back(e);
    return all;
}

// Matches cells by the BeginTable they point to, not by their place in the list: the cells of a
// nested table lie between the begin and end of the outer one but are left out here. A caption is
// a BeginCell too and is therefore included.
std::vector<HTMLElement *> CellsOf(HTMLDocument *document, const HTMLElement *beginTable) {
    std::vector<HTMLElement *> cells;
    for (HTMLElement *e : Elements(document)) {
        if (e->type == HTMLElementType::BeginCell && e->cell.beginTable == beginTable)
            cells.push_back(e);
    }
    return cells;
}

// Finds tables by their elements, in the order of their start tags. A table flattened for depth
// has no BeginTable and does not appear.
std::vector<HTMLElement *> Tables(HTMLDocument *document) {
    std::vector<HTMLElement *> tables;
    for (HTMLElement *e : Elements(document)) {
        if (e->type == HTMLElementType::BeginTable) tables.push_back(e);
    }
    return tables;
}

// "<columns>x<rows>" and each cell as [firstRow-rowEnd,firstColumn-columnEnd],
// for every table in document order.
std::string Grid(HTMLDocument *document) {
    std::string out;
    for (HTMLElement *t : Tables(document)) {
        HTMLTable *table = HTML_TableOf(document, t);
        if (!out.empty()) out += " | ";
        out += std::to_string(table->columns) + "x" + std::to_string(table->rows);
        for (HTMLElement *c : CellsOf(document, t)) {
            // Both ranges are half-open: a cell in row 0 with ROWSPAN 2 in the first column prints
            // as [0-2,0-1].
            out += " [" + std::to_string(c->cell.firstRow) + "-" + std::to_string(c->cell.rowEnd) +
                   "," + std::to_string(c->cell.firstColumn) + "-" +
                   std::to_string(c->cell.columnEnd) + "]";
        }
    }
    return out;
}

// Compares the whole grid as one string, so a wrong size, a misplaced cell and a changed cell
// order all fail. In the wide-cell case, the cell with COLSPAN 3 starts at column 0 and stops
// before column 2, which is still covered; the next cell then skips to column 3 and the table has
// 4 columns. ROWSPAN 5 in a table of two rows is cut to 2 at the table's end, and spans of 0, -1
// and "x" count as 1.
TEST(Tables, CellsArePlacedOnTheGrid) {
    struct {
        const char *html;
        const char *grid;
    } cases[] = {
        {"<TABLE><TD>a<TD>b</TABLE>", "2x1 [0-1,0-1] [0-1,1-2]"},
        {"<table><tr><td rowspan=2>a<td>b<tr><td>c</table>", "2x2 [0-2,0-1] [0-1,1-2] [1-2,1-2]"},
        // The column still covered from above stops the wide cell.
        {"<table><tr><td>a<td>b<td rowspan=2>c<tr><td colspan=3>d<td>e</table>",
         "4x2 [0-1,0-1] [0-1,1-2] [0-2,2-3] [1-2,0-2] [1-2,3-4]"},
        {"<table><tr><td rowspan=5>a<tr><td>b</table>", "2x2 [0-2,0-1] [1-2,1-2]"},
        {"<table><tr><td>a</td></tr><tr><td>b</td><td>c</td></tr></table>",
         "2x2 [0-1,0-1] [1-2,0-1] [1-2,1-2]"},
        {"<table><tr><td colspan=0 rowspan=-1>a<td colspan=x>b</table>", "2x1 [0-1,0-1] [0-1,1-2]"},
        // Text outside any cell opens an implicit row and cell; blanks do not.
        {"<table>x<tr><td>a</table>", "1x2 [0-1,0-1] [1-2,0-1]"},
        {"<table> \n <tr><td>a</table>", "1x1 [0-1,0-1]"},
        {"<table></table>", "0x0"},
        {"<table><tr><td><table><tr><td>in<td>ner</table><td>b</table>",
         "2x1 [0-1,0-1] [0-1,1-2] | 2x1 [0-1,0-1] [0-1,1-2]"},
    };
    for (const auto &c : cases) {
        auto built = BuildHtml(c.html);
        EXPECT_EQ(Grid(built->document()), c.grid) << c.html;
    }
}

// The cells print in document order, so a bottom caption written first is listed first though its
// row is the last. The caption's column end is the table's width, 2 in the first three cases,
// which is known only when the table ends.
TEST(Tables, CaptionsTakeTheFirstOrTheLastRow) {
    struct {
        const char *html;
        const char *grid;
    } cases[] = {
        {"<table><caption>c</caption><tr><td>a<td>b</table>", "2x2 [0-1,0-2] [1-2,0-1] [1-2,1-2]"},
        {"<table><caption align=bottom>c</caption><tr><td>a<td>b</table>",
         "2x2 [1-2,0-2] [0-1,0-1] [0-1,1-2]"},
        {"<table><tr><td>a<td>b</tr><caption>c</caption></table>",
         "2x2 [0-1,0-1] [0-1,1-2] [1-2,0-2]"},
        // A second caption is an ordinary cell at the start of its row.
        {"<table><caption>c</caption><caption>d</caption><tr><td>a</table>",
         "1x3 [0-1,0-1] [1-2,0-1] [2-3,0-1]"},
    };
    for (const auto &c : cases) {
        auto built = BuildHtml(c.html);
        EXPECT_EQ(Grid(built->document()), c.grid) << c.html;
    }
    auto built = BuildHtml("<table><caption>c</caption><tr><td>a</table>");
    HTMLElement *table = Tables(built->document())[0];
    // The caption cell is also recorded on its BeginTable. This has to hold before the two checks
    // below follow the pointer.
    ASSERT_NE(table->table.caption, nullptr);
    EXPECT_EQ(table->table.caption->border, 0);
    EXPECT_EQ(table->table.caption->cell.hAlign, HTML_ALIGN_CENTER);
}

// BORDER without a usable number gives 1, and BORDERSTYLE=NONE brings even BORDER=3 down to 0. The
// cell border follows the resulting table border: 1 when that is above 0. Border, padding and
// spacing are bytes in the record, so 1000, 300 and 256 have to end at 255; a wrapped 256 would
// read as 0.
TEST(Tables, BordersPaddingAndSpacing) {
    struct {
        const char *attributes;
        int border, cellBorder, frame, padding, spacing;
    } cases[] = {
        {"", 0, 0, 0, 1, 2},
        {"border", 1, 1, 0, 1, 2},
        {"border=0", 0, 0, 0, 1, 2},
        {"border=thick", 1, 1, 0, 1, 2},
        {"border=3 borderstyle=NONE", 0, 0, 2, 1, 2},
        {"border=2 borderstyle=frame", 2, 1, 3, 1, 2},
        {"border=1000 cellpadding=300 cellspacing=256", 255, 1, 0, 255, 255},  // held, not wrapped
        {"cellpadding=7 cellspacing=x", 0, 0, 0, 7, 2},
    };
    for (const auto &c : cases) {
        std::string html = std::string("<table ") + c.attributes + "><tr><td>x</table>";
        auto built = BuildHtml(html);
        HTMLElement *element = Tables(built->document())[0];
        HTMLTable *table = HTML_TableOf(built->document(), element);
        // The border is kept twice, on the element and in the table record, and the two must
        // agree.
        EXPECT_EQ(element->border, c.border) << html;
        EXPECT_EQ(table->border, c.border) << html;
        EXPECT_EQ(table->cellBorderNear, c.cellBorder) << html;
        EXPECT_EQ(table->frame, c.frame) << html;
        EXPECT_EQ(table->cellPadding, c.padding) << html;
        EXPECT_EQ(table->cellSpacing, c.spacing) << html;
        EXPECT_EQ(table->tableStyle, 1);
    }

    auto built = BuildHtml("<table border><tr><td></td><td>x</td></table>");
    auto cells = CellsOf(built->document(), Tables(built->document())[0]);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0]->border, 0);  // an empty cell of a bordered table
    EXPECT_EQ(cells[1]->border, 1);
}

// A cell's own attribute wins, then the row's, then the default of its kind. In the first row
// (right 5, top 1) the TH takes 5, not its centred default, while the third cell keeps its own 11
// and 3. The second row gives nothing, so TH falls to 11, TD to 4, and both to the vertical
// middle, 2.
TEST(Tables, CellAlignmentFallsBackToTheRowThenTheKind) {
    auto built = BuildHtml(
        "<table><tr align=right valign=top><td>a<th>b<td align=CENTER valign=bottom>c"
        "<tr><th>d<td>e</table>");
    auto cells = CellsOf(built->document(), Tables(built->document())[0]);
    ASSERT_EQ(cells.size(), 5u);
    struct {
        int h, v;
    } expected[] = {{5, 1}, {5, 1}, {11, 3}, {11, 2}, {4, 2}};
    for (size_t i = 0; i < cells.size(); i++) {
        EXPECT_EQ(cells[i]->cell.hAlign, expected[i].h) << i;
        EXPECT_EQ(cells[i]->cell.vAlign, expected[i].v) << i;
    }
    // A centred cell is framed by BeginCenter and EndCenter.
    HTMLElement *c = cells[2];
    // The centring pair has to be the outermost content of the cell: BeginCenter directly after
    // BeginCell and EndCenter directly before EndCell.
    EXPECT_EQ(c->next->type, HTMLElementType::BeginCenter);
    EXPECT_EQ(c->cell.endCell->prev->type, HTMLElementType::EndCenter);
}

// The four texts are "x", "head", "data" and "after". Only the first two are bold: the TD that
// implicitly ends the TH must also end its bold style, or "data" and "after" would inherit it.
TEST(Tables, HeaderCellsAreBoldUntilTheirEnd) {
    auto built = BuildHtml("<b>x</b><table><tr><th>head<td>data</table>after");
    std::vector<int> styles;
    for (HTMLElement *e : Elements(built->document())) {
        if (e->type == HTMLElementType::Text) styles.push_back(e->text.style & HTML_STYLE_BOLD);
    }
    EXPECT_EQ(styles, (std::vector<int>{1, 1, 0, 0}));
}

// A bare "%" is a percentage of 0, trailing letters make "12px" invalid, and a number too large
// for 32 bits is held at 2147483647.
TEST(Tables, WidthsAreReadAsPercentOrPixels) {
    struct {
        const char *text;
        int kind, value;
    } cases[] = {
        {nullptr, 0, 0},
        {"", 0, 0},
        {"50%", 1, 50},
        {"200", 2, 200},
        {"%", 1, 0},
        {"12px", 0, 0},
        {"99999999999", 2, 2147483647},
    };
    for (const auto &c : cases) {
        // Starting at -1 shows that both results are written even for a NULL or invalid text.
        int32_t kind = -1, value = -1;
        HTML_ParseLength(c.text, &kind, &value);
        EXPECT_EQ(kind, c.kind) << (c.text ? c.text : "(null)");
        EXPECT_EQ(value, c.value) << (c.text ? c.text : "(null)");
    }
    auto built = BuildHtml("<table width=80%><tr><td width=30>a<td width=10%>b</table>");
    HTMLTable *table = HTML_TableOf(built->document(), Tables(built->document())[0]);
    EXPECT_EQ(table->widthKind, 1);
    EXPECT_EQ(table->widthValue, 80);
    // Asserted, not expected, because the lines below index the vector.
    ASSERT_EQ(table->columnWidthKinds.count, 3);  // columns + 1
    EXPECT_EQ(table->columnWidthKinds.values[0], 2);
    EXPECT_EQ(table->columnWidthValues.values[0], 30);
    EXPECT_EQ(table->columnWidthKinds.values[1], 1);
    EXPECT_EQ(table->columnEdges.count, 3);
    EXPECT_EQ(table->rowEdges.count, 2);
}

// The tags leave neither cells nor table ends behind, and no table record is made.
TEST(Tables, TableTagsOutsideAnyTableDoNothing) {
    auto built = BuildHtml("<tr><td>a<th>b<caption>c</caption></table>d");
    for (HTMLElement *e : Elements(built->document())) {
        EXPECT_NE(e->type, HTMLElementType::BeginCell);
        EXPECT_NE(e->type, HTMLElementType::EndTable);
    }
    EXPECT_EQ(built->document()->tables.count, 0);
}

// The end of the input closes what is open from the inside out: the cell, then its table, and the
// EndOfDocument marker comes last.
TEST(Tables, AnUnclosedTableEndsWithItsCell) {
    auto built = BuildHtml("<table><tr><td>a");
    std::vector<HTMLElementType> tail;
    auto all = Elements(built->document());
    for (size_t i = all.size() - 3; i < all.size(); i++) tail.push_back(all[i]->type);
    EXPECT_EQ(tail,
              (std::vector<HTMLElementType>{HTMLElementType::EndCell, HTMLElementType::EndTable,
                                            HTMLElementType::EndOfDocument}));
    EXPECT_EQ(Grid(built->document()), "1x1 [0-1,0-1]");
}

// The first cell's spans are held at 1000, and its row end is then cut to the 2 rows that exist.
// It covers every column of both rows, so the cells after it find no free column.
TEST(Tables, HostileSpansAreHeld) {
    auto built = BuildHtml("<table><tr><td colspan=100000 rowspan=100000>a<td>b<tr><td>c</table>");
    HTMLTable *table = HTML_TableOf(built->document(), Tables(built->document())[0]);
    EXPECT_EQ(table->columns, HTML_MAX_TABLE_SPAN);
    EXPECT_EQ(table->rows, 2);
    auto cells = CellsOf(built->document(), Tables(built->document())[0]);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0]->cell.columnEnd, HTML_MAX_TABLE_SPAN);
    EXPECT_EQ(cells[0]->cell.rowEnd, 2);
    // A full row's further cells share its last column.
    EXPECT_EQ(cells[1]->cell.firstColumn, HTML_MAX_TABLE_SPAN - 1);
    EXPECT_EQ(cells[1]->cell.columnEnd, HTML_MAX_TABLE_SPAN);

    // The column limit also holds for a row of many single cells, not just for one large span.
    std::string wide = "<table><tr>";
    for (int i = 0; i < 3000; i++) wide += "<td>x";
    wide += "</table>";
    auto many = BuildHtml(wide);
    EXPECT_EQ(HTML_TableOf(many->document(), Tables(many->document())[0])->columns,
              HTML_MAX_TABLE_SPAN);
}

// Of 10000 nested tables, 64 get a record. In the closed variant the surplus end tags must be
// matched to the flattened tables: only then is the table holding "after" an outermost one with a
// record of its own, making 65. In the open variant the end of the document has to empty the
// stack.
TEST(Tables, DeepNestingIsFlattened) {
    for (bool closed : {false, true}) {
        std::string html;
        for (int i = 0; i < 10000; i++) html += "<table><tr><td>";
        html += "deep";
        if (closed) {
            for (int i = 0; i < 10000; i++) html += "</td></tr></table>";
            html += "<table><tr><td>after</table>";
        }
        auto built = BuildHtml(html);
        HTMLDocument *document = built->document();
        EXPECT_EQ(document->tables.count, HTML_MAX_TABLE_DEPTH + (closed ? 1 : 0));
        EXPECT_EQ(document->tableStack.count, 0);
        int begins = 0, ends = 0;
        for (HTMLElement *e : Elements(document)) {
            begins += e->type == HTMLElementType::BeginTable;
            ends += e->type == HTMLElementType::EndTable;
        }
        // Flattening has to drop a table's begin and end together, or the two counts would differ.
        EXPECT_EQ(begins, ends);
        for (HTMLElement *t : Tables(document)) EXPECT_EQ(CellsOf(document, t).size(), 1u);
    }
}

// 70000 rows are more than a cell's row words can address. The bottom caption needs a row as well,
// so its end has to coincide with the last row even when the table is full.
TEST(Tables, ManyRowsStayWithinTheCellWords) {
    std::string html = "<table>";
    for (int i = 0; i < 70000; i++) html += "<tr><td>";
    html += "<caption>c</caption></table>";
    auto built = BuildHtml(html);
    HTMLElement *element = Tables(built->document())[0];
    HTMLTable *table = HTML_TableOf(built->document(), element);
    EXPECT_LE(table->rows, HTML_MAX_TABLE_ROWS);
    EXPECT_EQ(element->table.caption->cell.rowEnd, table->rows);
    for (HTMLElement *c : CellsOf(built->document(), element))
        ASSERT_LE(c->cell.rowEnd, table->rows);
}

}  // namespace
