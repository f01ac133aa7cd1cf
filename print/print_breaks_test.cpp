// Where printed sheets break: a plain text and an HTML page printed through
// the print job into a file and read back by ghostscript, as text with its
// positions and as pictures, to see that no line is printed twice or cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "html/view/view_test_support.h"
#include "media/text/text_view.h"
#include "media/view_test_support.h"
#include "print/print_job_test_support.h"
#include "print/print_sheets_test_support.h"

namespace {

using namespace print_job_test;
using print_sheets::Paper;
using print_sheets::TextRun;

// Sheets are looked at in dots of a third of a point.
const int kDpi = 216;

// The first and the last of the runs of a sheet that `body` matches.
std::pair<const TextRun *, const TextRun *> Ends(const std::vector<TextRun> &sheet,
                                                 const std::regex &body) {
    const TextRun *first = nullptr, *last = nullptr;
    for (const TextRun &run : sheet) {
        if (!std::regex_match(run.text(), body)) continue;
        if (!first || run.baseline < first->baseline) first = &run;
        if (!last || run.baseline > last->baseline) last = &run;
    }
    return {first, last};
}

// Sheets printed of numbered lines: how often each number printed, and the
// first and last numbered line of each sheet.
struct PrintedLines {
    std::vector<std::vector<TextRun>> sheets;
    std::vector<view_test::Rgb> pictures;
    std::map<int, int> seen;
    std::vector<std::pair<const TextRun *, const TextRun *>> ends;
};

class PrintBreaks : public ::testing::Test {
  protected:
    testsupport::TempDir dir{"ostrel-breaks-"};
    std::string spooled = dir.path + "/out.ps";
    Client client;

    void SetUp() override {
        if (!HaveGhostscript()) GTEST_SKIP() << "ghostscript is needed";
        InitHandler();
        SpoolTo(spooled);
    }

    // Prints the view on the paper, with or without the default header and
    // footer; the sheets as text runs and as pictures.
    void Print(void *view, const API_View *api, const char *paperSize, const Paper &paper,
               bool headers, std::vector<std::vector<TextRun>> *runs,
               std::vector<view_test::Rgb> *pictures) {
        SetOption("Paper_Size", paperSize);
        SetOption("Print_Right_Header_String", headers ? "Page &p" : "");
        SetOption("Print_Right_Footer_String", headers ? "Page &p" : "");
        client.results.clear();
        ASSERT_EQ(PrintAndWait(&client, view, api), 1);
        *runs = print_sheets::RunsOfSheets(spooled, paper);
        *pictures = print_sheets::RenderSheets(spooled, paper, kDpi);
        ASSERT_EQ(runs->size(), pictures->size());
    }

    // Prints as Print does a view of lines that `line` matches, their number
    // its first group; at least `fewest` sheets, each holding such a line.
    void PrintLines(void *view, const API_View *api, const char *paperSize, const Paper &paper,
                    bool headers, const std::regex &line, size_t fewest, PrintedLines *out) {
        Print(view, api, paperSize, paper, headers, &out->sheets, &out->pictures);
        ASSERT_GE(out->sheets.size(), fewest);
        for (size_t s = 0; s < out->sheets.size(); ++s) {
            std::smatch m;
            for (const TextRun &run : out->sheets[s]) {
                const std::string words = run.text();
                if (std::regex_match(words, m, line)) ++out->seen[std::stoi(m[1])];
            }
            out->ends.push_back(Ends(out->sheets[s], line));
            ASSERT_NE(out->ends.back().first, nullptr) << "sheet " << s + 1 << " has no line";
        }
    }
};

// How far the ink of a run reaches above and below its baseline on a sheet,
// in points, looking at most `room` points either way.
struct Ink {
    double above = 0, below = 0;
};

Ink InkOf(const view_test::Rgb &sheet, const TextRun &run, double room) {
    const double scale = kDpi / 72.0;
    const int left = std::max(0, int(run.chars.front().second * scale));
    const int right = std::min(sheet.width, int((run.chars.back().second + run.size) * scale));
    const int base = int(std::lround(run.baseline * scale));
    auto inked = [&](int y) {
        if (y < 0 || y >= sheet.height) return false;
        for (int x = left; x < right; ++x)
            if (sheet.at(x, y) != 0xffffffu) return true;
        return false;
    };
    Ink ink;
    const int reach = int(room * scale);
    for (int y = base - reach; y < base; ++y)
        if (inked(y)) {
            ink.above = (base - y) / scale;
            break;
        }
    for (int y = base + reach; y >= base; --y)
        if (inked(y)) {
            ink.below = (y + 1 - base) / scale;
            break;
        }
    return ink;
}

// Every line of a text of 200 prints once, on one sheet, and whole: the
// accent of its capital E above, the foot of its bar below (Courier's
// reach past its ascent and descent), on Letter and A4 paper, with and
// without the header and footer.
TEST_F(PrintBreaks, EveryLineOfAPlainTextPrintsOnceAndWhole) {
    view_test::TestScreen *screen = view_test::OpenScreen(24);
    ASSERT_NE(screen, nullptr) << "no Xvfb";
    ApiEntry services[] = {{API_ID_SYSTEM, view_test::System()}};
    ASSERT_EQ(TVIEW_InitializeHandler(18, nullptr, services, 1), 1);
    TVIEWDocObject *document = TVIEW_NewDocument("http://example.org/changes.txt");
    view_test::Host host;
    void *view =
        view_test::ShowInWindow(&TVIEW_ViewTable, document, &host, screen, RECT{0, 400, 0, 300});
    std::string text;
    for (int i = 1; i <= 200; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%03d \xc9gjpqy|\n", i);
        text += line;
    }
    ASSERT_EQ(TVIEW_AppendText(document->document, text.data(), int(text.size())), 1);
    TVIEW_IndexLines(document->document);
    ASSERT_EQ(document->document->line_count, 200);

    const std::regex line("([0-9]{3}) \u00c9gjpqy\\|");
    const struct {
        const char *name, *size;
        Paper paper;
        bool headers;
    } cases[] = {
        {"Letter", "0", print_sheets::kLetter, true},
        {"Letter without header and footer", "0", print_sheets::kLetter, false},
        {"A4", "4", print_sheets::kA4, true},
        {"A4 without header and footer", "4", print_sheets::kA4, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PrintedLines printed;
        PrintLines(view, &TVIEW_ViewTable, c.size, c.paper, c.headers, line, 3, &printed);
        if (HasFatalFailure()) break;
        std::map<int, int> &seen = printed.seen;
        for (size_t s = 0; s < printed.sheets.size(); ++s) {
            const auto &ends = printed.ends[s];
            // Nothing else stands within 12 points of a sheet's first and
            // last lines, on their outer side.
            const Ink top = InkOf(printed.pictures[s], *ends.first, 12);
            const Ink bottom = InkOf(printed.pictures[s], *ends.second, 12);
            EXPECT_GE(top.above, 7.5) << c.name << ": the first line of sheet " << s + 1
                                      << " lost its top: " << ends.first->text();
            EXPECT_GE(bottom.below, 2.25) << c.name << ": the last line of sheet " << s + 1
                                          << " lost its foot: " << ends.second->text();
        }
        for (int i = 1; i <= 200; ++i)
            EXPECT_EQ(seen[i], 1) << c.name << ": line " << i << " printed " << seen[i] << " times";
    }
    TVIEW_ViewTable.Destroy(view);
}

// Long headings wrap into lines of 18-point bold Times that follow each
// other closely: the line that ends a sheet keeps its descenders and the
// one that begins the next keeps its accents, and every word prints once.
TEST_F(PrintBreaks, HtmlSheetsKeepTheLettersOfTheirFirstAndLastLines) {
    viewtest::HeadlessFonts fonts;
    viewtest::Host host;
    viewtest::Page page(&host, "http://example.org/headings.html");
    std::string html = "<title>Headings</title>";
    int words = 0;
    for (int h = 0; h < 12; ++h) {
        html += "<h3>";
        for (int w = 0; w < 60; ++w) html += "&Eacute;gjpqy" + std::to_string(++words) + " ";
        html += "</h3>\n";
    }
    page.Load(html);
    const std::regex heading("(\u00c9gjpqy[0-9]+ ?)+");
    for (bool headers : {true, false}) {
        std::vector<std::vector<TextRun>> sheets;
        std::vector<view_test::Rgb> pictures;
        Print(page.handle(), &HVIEW_Interface, "0", print_sheets::kLetter, headers, &sheets,
              &pictures);
        ASSERT_GE(sheets.size(), 3u);
        std::map<std::string, int> seen;
        for (size_t s = 0; s < sheets.size(); ++s) {
            for (const TextRun &run : sheets[s]) {
                if (!std::regex_match(run.text(), heading)) continue;
                EXPECT_EQ(run.size, 18) << run.text();
                std::istringstream in(run.text());
                for (std::string word; in >> word;) ++seen[word];
            }
            const auto ends = Ends(sheets[s], heading);
            ASSERT_NE(ends.first, nullptr) << "sheet " << s + 1 << " has no heading";
            // Bold Times reaches 3.7 points below the baseline (g) and 16.6
            // above it (the accent on the capital E).
            const Ink top = InkOf(pictures[s], *ends.first, 24);
            const Ink bottom = InkOf(pictures[s], *ends.second, 12);
            EXPECT_GE(top.above, 16) << "the first line of sheet " << s + 1 << " lost its top";
            EXPECT_GE(bottom.below, 3.5)
                << "the last line of sheet " << s + 1 << " lost its descenders";
        }
        for (int w = 1; w <= words; ++w) {
            const std::string word = "\u00c9gjpqy" + std::to_string(w);
            EXPECT_EQ(seen[word], 1) << word << " printed " << seen[word] << " times";
        }
    }
}

// Preformatted lines wider than the sheet: each is cut at the sheet's side
// and goes on on the sheets to its right, and the one that ends a sheet
// keeps its descenders (it was cut at its baseline, where the next row of
// sheets begins).
TEST_F(PrintBreaks, OverWideLinesAreCutAtTheSideNeverAtTheFoot) {
    viewtest::HeadlessFonts fonts;
    viewtest::Host host;
    viewtest::Page page(&host, "http://example.org/wide.html");
    std::string html = "<title>Wide</title><pre>";
    const int lines = 150;
    for (int i = 1; i <= lines; ++i) {
        char head[32];
        std::snprintf(head, sizeof head, "%03d \xc9gjpqy| ", i);
        html += head;
        for (int k = 0; k < 28; ++k) html += "gjpqy";
        html += "\n";
    }
    html += "</pre>";
    page.Load(html);
    const std::regex line("([0-9]{3}) \u00c9gjpqy\\| (gjpqy)+");
    for (const auto &[size, paper] :
         {std::pair{"0", print_sheets::kLetter}, std::pair{"4", print_sheets::kA4}}) {
        SCOPED_TRACE(size);
        PrintedLines printed;
        PrintLines(page.handle(), &HVIEW_Interface, size, paper, true, line, 2, &printed);
        if (HasFatalFailure()) break;
        std::map<int, int> &seen = printed.seen;
        for (size_t s = 0; s < printed.sheets.size(); ++s) {
            const auto &ends = printed.ends[s];
            const Ink bottom = InkOf(printed.pictures[s], *ends.second, 12);
            EXPECT_GE(bottom.below, 1.5)
                << "the last line of sheet " << s + 1 << " lost its foot: " << ends.second->text();
        }
        // Each line goes on across the same sheets to its right.
        ASSERT_GE(seen[1], 1);
        for (int i = 2; i <= lines; ++i)
            EXPECT_EQ(seen[i], seen[1]) << "line " << i << " printed " << seen[i] << " times";
    }
}

}  // namespace
