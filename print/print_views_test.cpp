// Print jobs of the browser's own views, spooled through `cat` into a
// file and read back by ghostscript: an HTML page, a plain text and images
// (colour-mapped and 24-bit) stretched over the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <regex>

#include "html/engine/fontcache.h"
#include "html/view/options.h"
#include "html/view/view_test_support.h"
#include "media/image/gif_stream.h"
#include "media/image/image_view.h"
#include "media/text/text_view.h"
#include "media/view_test_support.h"
#include "print/print_job_test_support.h"
#include "print/print_sheets_test_support.h"

namespace {

using namespace print_job_test;

class PrintViews : public ::testing::Test {
  protected:
    testsupport::TempDir dir{"ostrel-print-"};
    std::string spooled = dir.path + "/out.ps";
    Client client;

    void SetUp() override {
        if (!HaveGhostscript()) GTEST_SKIP() << "ghostscript is needed";
        InitHandler();
        SpoolTo(spooled);
        SetOption("Print_Left_Header_String", "&u");
        SetOption("Print_Left_Footer_String", "Footer of &w");
    }

    // The pages of the job's document, read back as text.
    std::vector<std::string> PrintPages(void *view, const API_View *api) {
        EXPECT_EQ(PrintAndWait(&client, view, api), 1);
        std::string errors;
        std::vector<std::string> pages = PagesAsText(testsupport::ReadFile(spooled), &errors);
        EXPECT_EQ(errors, "");
        return pages;
    }

    // The page rendered at 72 dots per inch.
    view_test::Rgb Render() {
        const std::string ppm = testsupport::RunCommand(
            "/usr/bin/gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -sPAPERSIZE=letter -r72 "
            "-sOutputFile=- " +
                spooled,
            60);
        const media_test::Pnm pnm = media_test::ParsePnm(ppm);
        view_test::Rgb rgb;
        rgb.width = pnm.width;
        rgb.height = pnm.height;
        rgb.samples = pnm.samples;
        return rgb;
    }
};

bool Has(const std::string &page, const std::string &text) {
    return page.find(text) != std::string::npos;
}

using print_sheets::DrawnText;
using print_sheets::DrawnTexts;
using print_sheets::InterpreterWidths;
using print_sheets::RenderSheets;
using print_sheets::RunsOfSheets;
using print_sheets::TextRun;

// The text size goes back to what it was however a test ends.
struct KeepTextSize {
    int saved = HTML_FontOptions.userTextSize;
    ~KeepTextSize() { HTML_FontOptions.userTextSize = saved; }
};

// The words of a text, split at blanks.
std::vector<std::string> Words(const std::string &text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

TEST_F(PrintViews, AnHtmlPagePrintsItsTextUnderHeadersAndFooters) {
    viewtest::HeadlessFonts fonts;
    viewtest::Host host;
    viewtest::Page page(&host, "http://example.org/docs/page.html");
    std::string html = "<title>Printed Page</title><h1>Alpha heading</h1>";
    for (int i = 0; i < 60; ++i)
        html += "<p>Paragraph " + std::to_string(i) + " has words enough to fill a printed line.\n";
    html += "<p>Omega end";
    page.Load(html);
    const std::vector<std::string> pages = PrintPages(page.handle(), &HVIEW_Interface);
    ASSERT_GE(pages.size(), 2u);
    EXPECT_TRUE(Has(pages.front(), "Alpha heading")) << pages.front();
    EXPECT_TRUE(Has(pages.front(), "Paragraph 0 has words")) << pages.front();
    EXPECT_TRUE(Has(pages.back(), "Omega end")) << pages.back();
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_TRUE(Has(pages[i], "http://example.org/docs/page.html")) << pages[i];
        EXPECT_TRUE(Has(pages[i], "Footer of Printed Page")) << pages[i];
        EXPECT_TRUE(Has(pages[i], "Page " + std::to_string(i + 1))) << pages[i];
    }
}

// The ALT text of pictures that did not load prints as the screen shows
// it: inside its placeholder box, in ink on the sheet.
TEST_F(PrintViews, TheAltTextOfPicturesThatFailedPrintsInItsBox) {
    viewtest::HeadlessFonts fonts;
    viewtest::Host host;
    viewtest::Page page(&host, "http://example.org/docs/tips.html");
    page.Load(
        "<title>Tips</title><p>Before <img src=\"tip.png\" alt=\"[Tip]\"> and "
        "<img src=\"note.png\" alt=\"[Note]\"> after.");
    ASSERT_EQ(host.loads.size(), 2u);
    for (const viewtest::Load &load : host.loads)
        ASSERT_EQ(HVIEW_Interface.AttachObject(page.handle(), nullptr, nullptr, load.request, -1),
                  1);
    ASSERT_EQ(PrintAndWait(&client, page.handle(), &HVIEW_Interface), 1);
    const std::vector<std::vector<TextRun>> sheets = RunsOfSheets(spooled);
    const int kScale = 4;  // dots of the picture a point
    const std::vector<view_test::Rgb> pictures =
        RenderSheets(spooled, print_sheets::kLetter, 72 * kScale);
    ASSERT_EQ(sheets.size(), 1u);
    ASSERT_EQ(pictures.size(), 1u);
    for (const char *alt : {"[Tip]", "[Note]"}) {
        SCOPED_TRACE(alt);
        const TextRun *found = nullptr;
        for (const TextRun &run : sheets[0])
            if (run.text().find(alt) != std::string::npos) found = &run;
        ASSERT_NE(found, nullptr);
        // Where the characters stand, the sheet shows ink, from the tops of
        // the capitals and brackets (two thirds of the size above the
        // baseline) down to the baseline: the box cuts none of it.
        const size_t at = found->text().find(alt), end = at + strlen(alt);
        const double left = found->chars[at].second;
        const double right = end < found->chars.size() ? found->chars[end].second : found->right;
        auto ink = [&](double from, double to) {
            int count = 0;
            for (int y = int(from * kScale); y < int(to * kScale); ++y)
                for (int x = int(left * kScale); x < int(right * kScale); ++x)
                    count += (pictures[0].at(x, y) & 0xff) < 0x80;
            return count;
        };
        const double baseline = found->baseline, size = found->size;
        EXPECT_GE(ink(baseline - size * 0.45, baseline), 20) << "nothing drawn below";
        EXPECT_GE(ink(baseline - size * 0.64, baseline - size * 0.5), 6) << "the tops are cut";
        // No other letter of its line stands there: the box holds the text.
        for (const TextRun &run : sheets[0]) {
            if (std::abs(run.baseline - found->baseline) > 2) continue;
            for (size_t k = 0; k < run.chars.size(); ++k) {
                if (&run == found && k >= at && k < end) continue;
                EXPECT_FALSE(run.chars[k].second >= left && run.chars[k].second < right)
                    << "\"" << run.chars[k].first << "\" of \"" << run.text() << "\" at "
                    << run.chars[k].second;
            }
        }
    }
}

// The ALT text of a picture that did not load prints whole in its box at
// every text size: the box is as wide as the print font sets the text (the
// page kerns no pair, "AV" included), rounded up, and as tall as its accents
// and descenders reach. Drawn without its clip, no letter of it reaches
// out of the box.
TEST_F(PrintViews, TheAltTextOfAFailedPictureFitsItsBoxInThePrintFont) {
    viewtest::HeadlessFonts fonts;
    KeepTextSize keep;
    const std::vector<std::string> alts = {"Hi",
                                           "WWWW MMMM",
                                           "AVAVAVAV WAVY TOYOTA",
                                           "Yo, To Te LT AWAY",
                                           "\xc9\xc5\xc7 \xc5gjpqy",
                                           "[Note] i, l, 1.",
                                           "Bold WAVE",
                                           "Large WAVE",
                                           "Cell WAVE"};
    std::string html = "<title>Alt</title>";
    for (size_t i = 0; i < 6; ++i)
        html += "<p><img src=\"p" + std::to_string(i) + ".gif\" alt=\"" + alts[i] + "\">";
    html +=
        "<p><b><img src=\"b.gif\" alt=\"Bold WAVE\"></b>"
        "<p><font size=7><img src=\"l.gif\" alt=\"Large WAVE\"></font>"
        "<table><tr><td><img src=\"c.gif\" alt=\"Cell WAVE\"></table>";
    const int kScale = 4;  // dots of the picture a point
    for (int size : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE("text size " + std::to_string(size));
        HTML_FontOptions.userTextSize = size;
        viewtest::Host host;
        viewtest::Page page(&host, "http://example.org/alt.html");
        page.Load(html);
        ASSERT_EQ(host.loads.size(), alts.size());
        for (const viewtest::Load &load : host.loads)
            ASSERT_EQ(
                HVIEW_Interface.AttachObject(page.handle(), nullptr, nullptr, load.request, -1), 1);
        client.results.clear();
        ASSERT_EQ(PrintAndWait(&client, page.handle(), &HVIEW_Interface), 1);
        const std::string postscript = testsupport::ReadFile(spooled);
        const std::vector<DrawnText> drawn = DrawnTexts(postscript, alts);
        ASSERT_EQ(drawn.size(), alts.size());
        const std::vector<double> widths = InterpreterWidths(alts, drawn);
        ASSERT_EQ(widths.size(), alts.size());

        // The same sheet with nothing clipped.
        const std::string path = dir.path + "/unclipped.ps";
        testsupport::WriteFile(path, print_sheets::Unclipped(postscript));
        const std::vector<view_test::Rgb> sheets =
            RenderSheets(path, print_sheets::kLetter, 72 * kScale);
        ASSERT_EQ(sheets.size(), 1u);
        const view_test::Rgb &sheet = sheets[0];

        for (size_t i = 0; i < alts.size(); ++i) {
            SCOPED_TRACE(alts[i]);
            const RECT &box = drawn[i].clip;
            EXPECT_EQ(drawn[i].size, HTML_FontPoints(3, 0, 0));
            EXPECT_GE(box.right - box.left, widths[i]);
            EXPECT_LT(box.right - box.left, widths[i] + 2);
            // The letters' ink (black, not the box's greys) in the band of
            // the box's line, half a size above and below it.
            const int top = std::max(0, (box.top - drawn[i].size / 2) * kScale);
            const int bottom = std::min(sheet.height, (box.bottom + drawn[i].size / 2) * kScale);
            auto within = [&](const RECT &r, int x, int y) {
                return x >= r.left * kScale - 1 && x <= r.right * kScale && y >= r.top * kScale &&
                       y < r.bottom * kScale;
            };
            int inside = 0, outside = 0;
            for (int y = top; y < bottom; ++y)
                for (int x = 0; x < sheet.width; ++x) {
                    if (sheet.at(x, y) != 0) continue;
                    if (within(box, x, y)) ++inside;
                    else if (std::none_of(drawn.begin(), drawn.end(),
                                          [&](const DrawnText &d) { return within(d.clip, x, y); }))
                        ++outside;
                }
            EXPECT_GT(inside, 20);
            EXPECT_EQ(outside, 0) << "letters reach out of the box " << box.left << ".."
                                  << box.right << " x " << box.top << ".." << box.bottom;
        }
    }
}

// Curly quotes of a page written for another character set (bytes 0x93
// and 0x94 of Latin-1, which name no letter) are measured as the page sets
// them: a paragraph of quoted words at the Large text size stays within the
// right margin, and every word prints whole, apart from its neighbours.
TEST_F(PrintViews, QuotesOfAnotherCharacterSetStayWithinTheMargin) {
    viewtest::HeadlessFonts fonts;
    KeepTextSize keep;
    HTML_FontOptions.userTextSize = 3;
    SetOption("Print_Right_Margin", "1.000 ");
    viewtest::Host host;
    viewtest::Page page(&host, "http://example.org/quotes.html");
    std::string html = "<title>Quotes</title><p>";
    std::vector<std::string> words;
    for (int i = 0; i < 200; ++i) {
        char word[8];
        std::snprintf(word, sizeof word, "w%03d", i);
        words.push_back(word);
        html += "\x93" + std::string(word) + "\x94 ";
    }
    page.Load(html);
    ASSERT_EQ(PrintAndWait(&client, page.handle(), &HVIEW_Interface), 1);
    const std::vector<std::vector<TextRun>> sheets = RunsOfSheets(spooled);
    ASSERT_FALSE(sheets.empty());
    const double limit = 612 - 72;
    std::vector<std::string> found;
    for (const std::vector<TextRun> &sheet : sheets)
        for (const TextRun &run : sheet) {
            EXPECT_LE(run.right, limit + 0.01) << run.text();
            for (const std::string &word : Words(run.text()))
                if (word.size() == 4 && word[0] == 'w') found.push_back(word);
        }
    EXPECT_EQ(found, words);
}

// Headers and footers at every header size keep all their ink within the
// margins: the sheet drawn with its clips is the sheet drawn without them
// (the ring of a capital, the tail of a "g" included).
TEST_F(PrintViews, HeadersAndFootersLoseNoInkToTheMargins) {
    viewtest::HeadlessFonts fonts;
    SetOption("Print_Left_Header_String", "\xc5ngstr\xf6m gjpqy");
    SetOption("Print_Right_Header_String", "&u");
    SetOption("Print_Left_Footer_String", "Page &p");
    SetOption("Print_Right_Footer_String", "\xc9gypt");
    const int kScale = 4;  // dots of the picture a point
    for (const char *size : {"0", "1", "2", "3", "4"}) {
        SCOPED_TRACE(std::string("header size ") + size);
        SetOption("Print_Header_Font_Size", size);
        viewtest::Host host;
        viewtest::Page page(&host, "http://example.org/h.html");
        page.Load("<title>H</title><p>Body");
        client.results.clear();
        ASSERT_EQ(PrintAndWait(&client, page.handle(), &HVIEW_Interface), 1);
        const std::string path = dir.path + "/unclipped.ps";
        testsupport::WriteFile(path, print_sheets::Unclipped(testsupport::ReadFile(spooled)));
        const std::vector<view_test::Rgb> clipped =
            RenderSheets(spooled, print_sheets::kLetter, 72 * kScale);
        const std::vector<view_test::Rgb> whole =
            RenderSheets(path, print_sheets::kLetter, 72 * kScale);
        ASSERT_EQ(clipped.size(), 1u);
        ASSERT_EQ(whole.size(), 1u);
        int lost = 0;
        for (int y = 0; y < whole[0].height; ++y)
            for (int x = 0; x < whole[0].width; ++x)
                lost += clipped[0].at(x, y) != whole[0].at(x, y);
        EXPECT_EQ(lost, 0);
    }
}

// Stacked lines of every size keep apart on paper: each line of a page of
// three-line headings and preformatted Courier is inked in its own colour,
// and between the lowest ink of one line and the highest of the next lies
// at least one blank row of the rendered sheet.
TEST_F(PrintViews, StackedLinesOfHeadingsAndCourierNeverTouch) {
    viewtest::HeadlessFonts fonts;
    viewtest::Host host;
    viewtest::Page page(&host, "http://example.org/stacked.html");
    const char *kColours[] = {"ff0000", "0000ff", "00c000", "ff00ff", "00c0c0", "c0c000",
                              "800000", "000080", "008000", "800080", "008080", "808000"};
    const char *kWords = "\xc5\xc9\xd3\xc7 gjpqy|";
    std::string html = "<title>Stacked</title>";
    int lines = 0;
    auto stack = [&](const char *open, const char *close, int count, const char *between) {
        html += open;
        for (int i = 0; i < count; ++i, ++lines)
            html += std::string(i ? between : "") + "<font color=\"#" + kColours[lines] + "\">" +
                    kWords + "</font>";
        html += close;
    };
    stack("<h1>", "</h1>", 3, "<br>");
    stack("<h2>", "</h2>", 3, "<br>");
    stack("<h3>", "</h3>", 3, "<br>");
    stack("<pre>", "</pre>", 3, "\n");
    page.Load(html);
    ASSERT_EQ(PrintAndWait(&client, page.handle(), &HVIEW_Interface), 1);
    const int kScale = 4;  // dots of the picture a point
    const std::vector<view_test::Rgb> sheets =
        RenderSheets(spooled, print_sheets::kLetter, 72 * kScale);
    ASSERT_EQ(sheets.size(), 1u);
    const view_test::Rgb &sheet = sheets[0];
    std::vector<uint32_t> wants;
    for (int k = 0; k < lines; ++k) wants.push_back(uint32_t(std::stoul(kColours[k], nullptr, 16)));
    std::vector<int> top(lines, -1), bottom(lines, -1);
    for (int y = 0; y < sheet.height; ++y)
        for (int x = 0; x < sheet.width; ++x) {
            const uint32_t dot = sheet.at(x, y);
            if (dot == 0xffffff) continue;
            for (int k = 0; k < lines; ++k) {
                const uint32_t want = wants[k];
                bool near = true;
                for (int shift : {0, 8, 16})
                    near = near &&
                           std::abs(int((dot >> shift) & 0xff) - int((want >> shift) & 0xff)) <= 8;
                if (!near) continue;
                if (top[k] < 0) top[k] = y;
                bottom[k] = y;
            }
        }
    for (int k = 0; k < lines; ++k) ASSERT_GE(top[k], 0) << "line " << k << " has no ink";
    for (int k = 0; k + 1 < lines; ++k)
        EXPECT_LT(bottom[k] + 1, top[k + 1])
            << "line " << k << " inks rows " << top[k] << ".." << bottom[k] << ", line " << k + 1
            << " rows " << top[k + 1] << ".." << bottom[k + 1];
}

// Printing the selection of a page where nothing is selected sends the
// spooler nothing and says why; with a selection made, its words print.
TEST_F(PrintViews, TheSelectionPrintsOnlyWhenThereIsOne) {
    viewtest::HeadlessFonts fonts;
    viewtest::Host host;
    viewtest::Page page(&host, "http://example.org/sel.html");
    page.Load("<title>Sel</title><p>Alpha words<p>Beta words<p>Gamma words");
    auto printSelection = [&] {
        void *job = nullptr;
        client.results.clear();
        EXPECT_EQ(
            PRINT_Print(&client, Client::Table(), page.handle(), &HVIEW_Interface, nullptr, &job),
            1);
        client.job = job;
        static_cast<PRINT_Job *>(job)->pageSelection = PRINT_PAGES_SELECTION;
        EXPECT_TRUE(RunUntil([&] { return client.done(); }));
        return client.done() ? client.results.back() : 0;
    };
    testsupport::WriteFile(spooled, "untouched");
    testing::internal::CaptureStderr();
    EXPECT_EQ(printSelection(), RC_FAIL);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Nothing is selected"),
              std::string::npos);
    EXPECT_EQ(testsupport::ReadFile(spooled), "untouched");

    ASSERT_EQ(HTML_SelectAll(page.view()), 0);
    EXPECT_EQ(printSelection(), 1);
    std::string errors;
    const std::vector<std::string> pages = PagesAsText(testsupport::ReadFile(spooled), &errors);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(Has(pages[0], "Beta words")) << pages[0];
}

// A selection from inside one word to inside another prints exactly what
// it holds: the ends of the words outside it stay off the paper.
TEST_F(PrintViews, TheSelectionPrintsFromAndToTheLettersSelected) {
    viewtest::HeadlessFonts fonts;
    for (const char *side : {"Left", "Right"}) {
        SetOption((std::string("Print_") + side + "_Header_String").c_str(), "");
        SetOption((std::string("Print_") + side + "_Footer_String").c_str(), "");
    }
    viewtest::Host host;
    viewtest::Page page(&host, "http://example.org/part.html");
    page.Load("<title>Part</title><p>Paragraph 0 has words<p>Second one here<p>Third words");
    HTMLDocument *document = HVIEW_Document(page.view());
    ASSERT_NE(document, nullptr);
    // The text that holds `words` and where they start in it.
    auto at = [&](const std::string &words) {
        for (HTMLElement *e = HTML_FirstElement(document->elements); e; e = e->next) {
            if (e->type != HTMLElementType::Text) continue;
            const std::string text(HTML_TextAt(document, e->textOffset), size_t(e->textLength));
            const size_t i = text.find(words);
            if (i != std::string::npos) return HTMLTextPosition{e, int32_t(i)};
        }
        return HTMLTextPosition{nullptr, -1};
    };
    const struct {
        const char *from, *to, *printed;
    } cases[] = {
        {"ragraph 0", "rd words", "ragraph 0 has words Second one here Thi"},
        {"cond", " here", "cond one"},
        {"ne here", "e here", "n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.printed);
        HTMLTextPosition from = at(c.from), to = at(c.to);
        ASSERT_NE(from.element, nullptr);
        ASSERT_NE(to.element, nullptr);
        document->selectionStart = from;
        document->selectionEnd = to;
        void *job = nullptr;
        client.results.clear();
        ASSERT_EQ(
            PRINT_Print(&client, Client::Table(), page.handle(), &HVIEW_Interface, nullptr, &job),
            1);
        client.job = job;
        static_cast<PRINT_Job *>(job)->pageSelection = PRINT_PAGES_SELECTION;
        ASSERT_TRUE(RunUntil([&] { return client.done(); }));
        ASSERT_EQ(client.results.back(), 1);
        const std::vector<std::vector<TextRun>> sheets = RunsOfSheets(spooled);
        ASSERT_EQ(sheets.size(), 1u);
        std::string printed;
        for (const TextRun &run : sheets[0]) printed += " " + run.text();
        std::string words;
        for (const std::string &word : Words(printed)) words += (words.empty() ? "" : " ") + word;
        EXPECT_EQ(words, c.printed);
    }
}

// Text laid out for the page is measured as the page sets it, pairs such
// as "AV" and "To" unkerned: a word in another face that follows such a
// run starts where the run's last letter ends, not over it.
TEST_F(PrintViews, AWordAfterARunOfKerningPairsPrintsBesideItNotOverIt) {
    viewtest::HeadlessFonts fonts;
    viewtest::Host host;
    viewtest::Page page(&host, "http://example.org/kerns.html");
    const char *runs[] = {"AVAVAVAV WAVY TOYOTA", "Yo, To Te LT AWAY", "plain text"};
    std::string html = "<title>Kerns</title>";
    for (const char *run : runs) html += "<p>" + std::string(run) + "<b>Bold</b><i>after</i>";
    page.Load(html);
    ASSERT_EQ(PrintAndWait(&client, page.handle(), &HVIEW_Interface), 1);
    const std::vector<std::vector<TextRun>> sheets = RunsOfSheets(spooled);
    ASSERT_EQ(sheets.size(), 1u);
    for (const char *text : runs) {
        SCOPED_TRACE(text);
        const TextRun *before = nullptr, *bold = nullptr, *italic = nullptr;
        for (const TextRun &run : sheets[0])
            if (run.text() == text) before = &run;
        ASSERT_NE(before, nullptr);
        for (const TextRun &run : sheets[0]) {
            if (std::abs(run.baseline - before->baseline) > 0.5) continue;
            if (run.text() == "Bold") bold = &run;
            if (run.text() == "after") italic = &run;
        }
        ASSERT_NE(bold, nullptr);
        ASSERT_NE(italic, nullptr);
        EXPECT_GE(bold->chars.front().second, before->right - 0.01);
        EXPECT_GE(italic->chars.front().second, bold->right - 0.01);
    }
}

// Latin-1 letters of a page print as themselves, in every face the page
// uses.
TEST_F(PrintViews, AnHtmlPagePrintsItsLatinOneLetters) {
    viewtest::HeadlessFonts fonts;
    viewtest::Host host;
    viewtest::Page page(&host, "http://example.org/latin1.html");
    page.Load(
        "<title>Caf&eacute;</title><p>&copy; caf&eacute; na&iuml;ve"
        "<p><b>\xc0 bient\xf4t</b> <i>se\xf1or</i> <tt>gr\xfc\xdf"
        "e \xa3\xbd</tt>");
    const std::vector<std::string> pages = PrintPages(page.handle(), &HVIEW_Interface);
    ASSERT_EQ(pages.size(), 1u);
    for (const char *words : {"\u00a9 caf\u00e9 na\u00efve", "\u00c0 bient\u00f4t", "se\u00f1or",
                              "gr\u00fc\u00dfe \u00a3\u00bd", "Footer of Caf\u00e9"})
        EXPECT_TRUE(Has(pages[0], words)) << words << " missing from:\n" << pages[0];
}

// Pages laid out in a table of three columns, a data table nested in the
// middle one, that fit the paper's width print in one column of pages, two
// rows of pages here, each holding content; what cannot fit goes on in a
// further column.
TEST_F(PrintViews, APageThatFitsTheWidthPrintsInOneColumnOfPages) {
    viewtest::HeadlessFonts fonts;
    viewtest::Host host;
    std::string data = "<table border=1><tr><th>Name<th>Size<th>Date";
    for (int i = 0; i < 36; ++i)
        data += "<tr><td>file-" + std::to_string(i) + ".txt<td>" + std::to_string(1000 + i) +
                "<td>1996-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10);
    data += "</table>";
    auto columns = [&](const std::string &table, const std::string &side) {
        return "<h1>Forms and tables</h1>" + table +
               "<tr valign=top><td width=20%><b>Sections</b><br><a href=a>Alpha</a><br><a "
               "href=b>Beta</a>"
               "<td>Leftmost words of the middle column, long enough to wrap over lines." +
               data + "Rightmost end of the middle column.<td width=20%>" + side + "</table>";
    };
    struct Case {
        const char *what;
        std::string html;
        size_t pages;
        const char *lastRight;  // text of the right column, on the last page
    } cases[] = {
        // As wide as the page holds, the paper's margins aside.
        {"a table of a fixed width",
         columns("<table width=530 border=1 cellpadding=4>", "Side notes"), 2, nullptr},
        // Automatic column widths round a point past the room.
        {"a table as wide as its words",
         columns("<table border=1>",
                 "Side notes of the page with words enough to fill their column"),
         2, nullptr},
        {"a long PRE line", "<p>First words<pre>" + std::string(140, 'x') + " Beyond</pre>", 2,
         "Beyond"},
    };
    for (const Case &c : cases) {
        client.results.clear();
        viewtest::Page page(&host, "http://example.org/tables.html");
        page.Load(c.html);
        const std::vector<std::string> pages = PrintPages(page.handle(), &HVIEW_Interface);
        ASSERT_EQ(pages.size(), c.pages) << c.what << ", the last page:\n" << pages.back();
        if (c.lastRight) {
            EXPECT_TRUE(Has(pages.back(), c.lastRight)) << c.what << ":\n" << pages.back();
            continue;
        }
        EXPECT_TRUE(Has(pages[0], "Sections")) << c.what << ":\n" << pages[0];
        EXPECT_TRUE(Has(pages[0], "Side notes")) << c.what << ":\n" << pages[0];
        EXPECT_TRUE(Has(pages[0], "file-0.txt")) << c.what << ":\n" << pages[0];
        EXPECT_TRUE(Has(pages[1], "file-35.txt")) << c.what << ":\n" << pages[1];
        EXPECT_TRUE(Has(pages[1], "Rightmost end of the middle column.")) << c.what << ":\n"
                                                                          << pages[1];
    }
}

// A report printed as the Preferences dialog's OK leaves the printer (New
// Century fonts, margins of three quarters of an inch, its headers and
// footers in the smallest size) at the Large text size: prose, tables of
// fourteen columns, long lists and Latin-1 letters. Every sheet holds some
// of the report; a page break falls between lines and words, so that none
// is cut or printed twice; every item keeps its bullet or number. A job
// that fails sends the spooler nothing.
TEST_F(PrintViews, AReportPrintsWholeLinesOnSheetsThatEachHoldSomeOfIt) {
    viewtest::HeadlessFonts fonts;
    viewtest::Host host;
    const std::pair<const char *, const char *> written[] = {
        {"Print_Text_Font", "New Century"},   {"Print_Header_Font", "New Century"},
        {"Print_Fixed_Text_Font", "Courier"}, {"Print_Header_Font_Size", ""},
        {"Print_Left_Header_String", "&w"},   {"Print_Right_Header_String", "&u"},
        {"Print_Left_Footer_String", "&d"},   {"Print_Right_Footer_String", "Page &p"},
        {"Print_Left_Margin", "0.750 "},      {"Print_Right_Margin", "0.750 "},
        {"Print_Top_Margin", "0.750 "},       {"Print_Bottom_Margin", "0.750 "},
    };
    for (const auto &option : written) SetOption(option.first, option.second);
    ASSERT_EQ(HTML_OptionsInterface.SetOption("iUserTextSize", "3"), 1);

    // Every word that names a place of the report stands once in it.
    std::vector<std::string> marks;
    std::string html = "<title>Annual report</title><h2>Caf\xe9 cr\xe8me</h2>";
    for (int i = 1; i <= 8; ++i) {
        marks.push_back("Prose" + std::to_string(i));
        html += "<p>" + marks.back() +
                " tells of the na\xefve fa\xe7"
                "ade of the caf\xe9 in words enough to fill "
                "several printed lines, se\xf1or M\xfcller, and then some more words.\n";
    }
    // Two tables of fourteen columns: one as wide as its words, which needs
    // a second column of sheets, and one that ends two points past two
    // columns of sheets, its right border alone beyond them.
    const struct {
        const char *open, *name;
        int rows;
    } tables[] = {{"<table border=1>", "R", 16}, {"<table border=1 width=1010>", "W", 3}};
    for (const auto &table : tables) {
        html += std::string(table.open) + "<tr>";
        for (int c = 1; c <= 14; ++c) html += "<th>Col" + std::to_string(c);
        for (int r = 1; r <= table.rows; ++r) {
            html += "<tr>";
            for (int c = 1; c <= 14; ++c) {
                marks.push_back(table.name + std::to_string(r) + "C" + std::to_string(c));
                html += "<td>" + marks.back() + (c == 2 ? " na\xefve" : "");
            }
        }
        html += "</table>";
    }
    html += "<ul>";
    for (int i = 1; i <= 40; ++i) {
        marks.push_back("Bullet" + std::to_string(i));
        html += "<li>" + marks.back() + " item of the long list";
    }
    html += "</ul><ol>";
    for (int i = 1; i <= 15; ++i) {
        marks.push_back("Numbered" + std::to_string(i));
        html += "<li>" + marks.back() + " step";
    }
    html += "</ol><p>Omega closes the report.";
    marks.push_back("Omega");

    viewtest::Page page(&host, "http://example.org/report.html");
    page.Load(html);
    EXPECT_EQ(PrintAndWait(&client, page.handle(), &HVIEW_Interface), 1);
    const std::vector<std::vector<TextRun>> sheets = RunsOfSheets(spooled);
    const std::vector<view_test::Rgb> pictures = RenderSheets(spooled);
    ASSERT_GE(sheets.size(), 3u);
    ASSERT_EQ(pictures.size(), sheets.size());

    // The page's content lies between the headers and the footers: 54
    // points of margin, the headers' 5 points (6 points of Times) and the
    // margin again.
    const double top = 54 + 5 + 54, bottom = 792 - top;
    const std::regex framing(
        "Annual report|http://example\\.org/report\\.html|[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}|"
        "Page [0-9]+[a-z]?");
    std::map<std::string, int> seen;
    for (size_t s = 0; s < sheets.size(); ++s) {
        int body = 0;
        for (const TextRun &run : sheets[s]) {
            const std::string text = run.text();
            if (std::regex_match(text, framing)) continue;
            ++body;
            // The whole line stands on the sheet: from its baseline up by
            // the font's ascent and down by its descent (Times: at most 699
            // and 217 thousandths).
            EXPECT_GE(run.baseline - run.size * 0.699, top - 1)
                << "sheet " << s + 1 << " starts with a cut line: " << text;
            EXPECT_LE(run.baseline + run.size * 0.217, bottom + 1)
                << "sheet " << s + 1 << " ends with a cut line: " << text;
            for (const std::string &word : Words(text)) ++seen[word];
            // A bullet stands left of its item's first word, in a box as
            // wide as the line is tall.
            if (text.rfind("Bullet", 0) == 0) {
                const int x = int(run.chars[0].second), y = int(run.baseline);
                int ink = 0;
                for (int py = y - int(run.size); py <= y; ++py)
                    for (int px = x - 2 * int(run.size); px < x; ++px)
                        ink += pictures[s].at(px, py) != 0xffffffu;
                EXPECT_GT(ink, 4) << "no bullet before " << text << " on sheet " << s + 1;
            }
        }
        EXPECT_GT(body, 0) << "sheet " << s + 1 << " holds only its header and footer";
    }
    for (const std::string &mark : marks)
        EXPECT_EQ(seen[mark], 1) << mark << " printed " << seen[mark] << " times";
    for (int i = 1; i <= 15; ++i)
        EXPECT_EQ(seen[std::to_string(i) + "."], 1) << "the number of item " << i;
    for (const char *word :
         {"Caf\u00e9", "cr\u00e8me", "na\u00efve", "fa\u00e7ade", "se\u00f1or", "M\u00fcller,"})
        EXPECT_GT(seen[word], 0) << word;

    // Margins that leave no room fail the job on its first sheet: the
    // spooler gets nothing, and the user is told.
    testsupport::WriteFile(spooled, "untouched");
    SetOption("Print_Top_Margin", "3");
    SetOption("Print_Bottom_Margin", "3");
    client.results.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(PrintAndWait(&client, page.handle(), &HVIEW_Interface), RC_FAIL);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Top and Bottom Margins cross"),
              std::string::npos);
    EXPECT_EQ(testsupport::ReadFile(spooled), "untouched");
    HTML_OptionsInterface.SetOption("iUserTextSize", "2");
}

TEST_F(PrintViews, APlainTextPrintsEveryLineInCourier) {
    view_test::TestScreen *screen = view_test::OpenScreen(24);
    ASSERT_NE(screen, nullptr) << "no Xvfb";
    ApiEntry services[] = {{API_ID_SYSTEM, view_test::System()}};
    ASSERT_EQ(TVIEW_InitializeHandler(18, nullptr, services, 1), 1);
    TVIEWDocObject *document = TVIEW_NewDocument("http://example.org/notes.txt");
    view_test::Host host;
    void *view =
        view_test::ShowInWindow(&TVIEW_ViewTable, document, &host, screen, RECT{0, 400, 0, 300});
    std::string text;
    for (int i = 0; i < 60; ++i) text += "Line " + std::to_string(i) + " (of the notes)\r\n";
    ASSERT_EQ(TVIEW_AppendText(document->document, text.data(), int(text.size())), 1);
    TVIEW_IndexLines(document->document);
    ASSERT_EQ(document->document->line_count, 60);

    const std::vector<std::string> pages = PrintPages(view, &TVIEW_ViewTable);
    ASSERT_EQ(pages.size(), 2u);
    const std::string all = pages[0] + pages[1];
    for (int i = 0; i < 60; ++i)
        EXPECT_TRUE(Has(all, "Line " + std::to_string(i) + " (of the notes)")) << i;
    EXPECT_TRUE(Has(pages[0], "Line 0 ")) << pages[0];
    EXPECT_TRUE(Has(pages[1], "Line 59 ")) << pages[1];
    EXPECT_TRUE(Has(pages[1], "http://example.org/notes.txt")) << pages[1];
    EXPECT_TRUE(Has(pages[1], "Page 2")) << pages[1];
    EXPECT_NE(testsupport::ReadFile(spooled).find("/Courier findfont  10 scalefont"),
              std::string::npos);
    TVIEW_ViewTable.Destroy(view);
}

TEST_F(PrintViews, ImagesFillThePageContentInTheirOwnColours) {
    media_test::FakeDisplay display(24);
    media_test::UseDisplay(&display);
    // A colour-mapped GIF, red on the left and blue on the right, and a
    // 24-bit picture, green above and yellow below, both wider than high.
    const std::string gif_path = dir.path + "/halves.gif";
    testsupport::RunCommand(
        "/usr/bin/convert -size 30x20 xc:red -size 30x20 xc:blue +append " + gif_path, 60);
    const std::string gif = testsupport::ReadFile(gif_path);
    ASSERT_FALSE(gif.empty());
    media_test::FakeRequest request;
    void *mapped = media_test::FeedSink(&GIF_StreamTable.stream, &request, gif, {});
    ASSERT_NE(mapped, nullptr);

    ImageDocObject *rgb = IMAGE_NewDocument("http://h/rgb");
    const int W = 50, H = 10;
    auto *rows = static_cast<uint8_t *>(MEM_Alloc(size_t(W) * H * 3));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t *p = rows + (size_t(y) * W + size_t(x)) * 3;
            p[0] = 0, p[1] = 255, p[2] = y < H / 2 ? 0 : 255;  // blue, green, red
        }
    IMAGE_SetSize(rgb->document, W, H);
    IMAGE_SetPixels(rgb->document, rows, nullptr, nullptr, -1, 24, IMAGE_FLAGS_MAPPED);
    IMAGE_SetDecodeState(rgb->document, IMAGE_STATE_COMPLETE);

    struct Case {
        void *document;
        uint32_t first, second;  // left and right, or top and bottom
        bool across;
    } cases[] = {{mapped, 0xff0000, 0x0000ff, true}, {rgb, 0x00ff00, 0xffff00, false}};
    for (const Case &c : cases) {
        void *view = nullptr;
        ASSERT_EQ(IVIEW_ViewTable.Create(c.document, 0, 0, nullptr, nullptr, &view), 1);
        client.results.clear();
        EXPECT_EQ(PrintAndWait(&client, view, &IVIEW_ViewTable), 1);
        EXPECT_EQ(IVIEW_Of(view)->print_context, nullptr);
        const view_test::Rgb page = Render();
        ASSERT_EQ(page.width, 612);
        ASSERT_EQ(page.height, 792);
        // Content from 36 to 576 across and below the header down to above
        // the footer: each half fills its own part, stretched both ways.
        if (c.across) {
            EXPECT_EQ(page.at(40, 400), c.first);
            EXPECT_EQ(page.at(300, 100), c.first);
            EXPECT_EQ(page.at(310, 700), c.second);
            EXPECT_EQ(page.at(570, 400), c.second);
        } else {
            EXPECT_EQ(page.at(40, 100), c.first);
            EXPECT_EQ(page.at(570, 390), c.first);
            EXPECT_EQ(page.at(40, 430), c.second);
            EXPECT_EQ(page.at(570, 700), c.second);
        }
        EXPECT_EQ(page.at(10, 400), 0xffffffu) << "the margin stays white";
        IVIEW_ViewTable.Destroy(view);
    }
    media_test::DestroyDocument(mapped);
    media_test::DestroyDocument(rgb);
}

}  // namespace
