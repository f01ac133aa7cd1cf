// Tables of the HTML pages installed under /usr/share/doc, built by the
// composer, against a second count of their rows and columns made with
// python3's html.parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "html/engine/build_test_support.h"
#include "html/engine/corpus_test_support.h"
#include "html/engine/document.h"
#include "html/engine/table.h"
#include "testing/python.h"
#include "testing/tempdir.h"

namespace {

namespace fs = std::filesystem;

// The reference: rows and columns of every table in order of its start tag,
// with the rules pages rely on (implicit rows and cells, spans, captions).
// A self-closing '<x/>' counts as '</x>', as the tokenizer reads it.
const char kTableCounter[] = R"PY(
import sys
from html.parser import HTMLParser

BLANKS = ' \t\n\r\f\v'
CELL_OPENERS = {'img', 'hr', 'input', 'select', 'textarea', 'li', 'table', 'embed', 'object', 'iframe'}

def span(value):
    digits = ''
    for ch in (value or '').lstrip():
        if ch.isdigit() and ch.isascii():
            digits += ch
        else:
            break
    n = int(digits) if digits else 1
    return max(1, min(n, 1000))

class Table:
    def __init__(self):
        self.rows = 0
        self.row_open = False
        self.in_cell = False
        self.next_col = 0
        self.busy = set()
        self.columns = 0
        self.captions = 0

    def cell(self, colspan, rowspan):
        if not self.row_open:
            self.rows += 1
            self.row_open = True
            self.next_col = 0
        r = self.rows - 1
        c = self.next_col
        while (r, c) in self.busy:
            c += 1
        end = c
        while end < c + colspan and (end == c or (r, end) not in self.busy):
            for k in range(rowspan):
                self.busy.add((r + k, end))
            end += 1
        self.next_col = end
        self.columns = max(self.columns, end)
        self.in_cell = True

class Counter(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.done = []
        self.skip = 0

    def implicit(self):
        if not self.stack[-1].in_cell:
            self.stack[-1].cell(1, 1)

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag in ('script', 'style'):
            self.skip += 1
            return
        if self.stack and tag in CELL_OPENERS:
            self.implicit()
        if tag == 'table':
            self.stack.append(Table())
            self.done.append(self.stack[-1])
            return
        if not self.stack:
            return
        t = self.stack[-1]
        if tag == 'tr':
            t.rows += 1
            t.row_open = True
            t.next_col = 0
            t.in_cell = False
        elif tag in ('td', 'th'):
            t.in_cell = False
            t.cell(span(a.get('colspan')), span(a.get('rowspan')))
        elif tag == 'caption':
            t.captions += 1
            t.in_cell = True

    # The tokenizer reads '<td/>' as the end tag '</td>'.
    def handle_startendtag(self, tag, attrs):
        self.handle_endtag(tag)

    def handle_endtag(self, tag):
        if tag in ('script', 'style'):
            self.skip = max(0, self.skip - 1)
            return
        if not self.stack:
            return
        t = self.stack[-1]
        if tag == 'table':
            self.stack.pop()
        elif tag == 'tr':
            t.row_open = False
            t.in_cell = False
        elif tag in ('td', 'th', 'caption'):
            t.in_cell = False

    def handle_data(self, data):
        if not self.skip and self.stack and any(ch not in BLANKS for ch in data):
            self.implicit()

for path in sys.stdin.read().splitlines():
    with open(path, 'rb') as f:
        text = f.read().decode('latin-1')
    p = Counter()
    p.feed(text)
    p.close()
    print(path + ':' + ' '.join('%dx%d' % (t.columns, t.rows + min(t.captions, 1)) for t in p.done))
)PY";

using testsupport::ReadFile;

// Installed pages with tables, none larger than 300 kB.
std::vector<std::string> PagesWithTables() {
    // The search is case-sensitive and looks at raw text, so "<table" inside an HTML comment
    // selects a page too. Such a page may have no table on either side; both counts are then the
    // empty string and still agree.
    return corpus_test::PagesWhere(300 * 1024, [](const std::string &text) {
        return text.find("<table") != std::string::npos;
    });
}

// path -> the reference's "CxR CxR ..." line.
std::map<std::string, std::string> ReferenceCounts(const std::vector<std::string> &pages) {
    // One Python process counts all pages: their paths go in as lines on its input, and it prints
    // one line per page in return.
    std::map<std::string, std::string> counts;
    std::string out = testsupport::RunPython(kTableCounter, testsupport::Lines(pages));
    // `end` is set in the body before the step `start = end + 1` uses it. An unterminated last
    // line takes the rest of the output, and `start` then passes the size and ends the loop.
    for (size_t start = 0, end; start < out.size(); start = end + 1) {
        end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string text = out.substr(start, end - start);
        size_t colon = text.find(':');
        // "/d/a.html:2x3 1x1" becomes the key "/d/a.html" and the value "2x3 1x1". A page without
        // tables still gets an entry, with an empty value; a line without a colon adds none, so it
        // shows up in the size check of the test.
        if (colon != std::string::npos) counts[text.substr(0, colon)] = text.substr(colon + 1);
    }
    return counts;
}

// Writes the composer's tables in the form the Python script prints, columns before rows and one
// space between tables. The two are compared as whole strings, so the order of `document->tables`
// has to be the order of the start tags, nested tables included.
std::string OurCounts(const std::string &page) {
    auto built = BuildHtml(ReadFile(page));
    HTMLDocument *document = built->document();
    std::string out;
    for (int i = 0; i < document->tables.count; i++) {
        auto *table = static_cast<HTMLTable *>(document->tables.items[i]);
        if (!out.empty()) out += " ";
        out += std::to_string(table->columns) + "x" + std::to_string(table->rows);
    }
    return out;
}

// Builds each page with the composer and compares its line of table sizes with the reference line.
// A machine without such pages skips the test rather than passing it with nothing compared.
TEST(TableCorpus, RowsAndColumnsAgreeWithASecondCount) {
    std::vector<std::string> pages = PagesWithTables();
    if (pages.empty()) GTEST_SKIP() << "no installed HTML pages with tables";
    std::map<std::string, std::string> reference = ReferenceCounts(pages);
    // This has to stop the test: `reference[page]` below inserts an empty string for a page that
    // is absent, so a script that broke off would otherwise look like a wrong count on each
    // remaining page.
    ASSERT_EQ(reference.size(), pages.size()) << "the reference count did not run";
    int tables = 0;
    for (const std::string &page : pages) {
        std::string ours = OurCounts(page);
        // An expectation rather than an assertion, so one run lists each page that differs.
        EXPECT_EQ(ours, reference[page]) << page;
        // A table adds exactly one 'x' to the line and everything else is digits and spaces, so
        // "2x3 1x1" counts as 2 tables.
        tables += static_cast<int>(std::count(ours.begin(), ours.end(), 'x'));
    }
    // Shows how much the run covered, which depends on the documentation installed on the machine.
    std::printf("%zu pages, %d tables\n", pages.size(), tables);
}

}  // namespace
