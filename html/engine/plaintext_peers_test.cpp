// The 72-column text of installed documentation pages agrees, word for
// word, with what two other text renderings of the same pages give.
#include <gtest/gtest.h>

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "html/engine/composer.h"
#include "html/engine/corpus_test_support.h"
#include "html/engine/fontcache.h"
#include "html/engine/layout_headless.h"
#include "html/engine/plaintext.h"
#include "runtime/bytebuf.h"
#include "runtime/textbuf.h"
#include "testing/python.h"
#include "testing/tempdir.h"

namespace {

// Checks the renderer on real documentation pages found on the machine. Each page is laid out with
// the headless font system and its text written to a temporary file, which Python scripts then
// compare with lynx and w3m output, or with the page's own table cells. Missing tools or pages
// skip a test, while a tool that fails on a page makes it fail. Both tests set the font systems
// before the first rendering and reset them at the end.
bool Exists(const char *path) { return access(path, X_OK) == 0; }

using testsupport::ReadFile;
using testsupport::ShellQuote;

// Documentation pages without tables, one of each content, by name.
std::vector<std::string> Pages(size_t most) {
    std::vector<std::string> names = testsupport::CorpusPages(400000);
    std::vector<std::string> pages;
    std::set<std::string> seen;
    for (const std::string &name : names) {
        struct stat info;
        // Only regular files from 2000 to 400000 bytes are taken.
        if (stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 400000 ||
            info.st_size < 2000)
            continue;
        std::string html = ReadFile(name);
        std::string lower = html;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        // The search runs on a lowercased copy, so <TABLE counts too. The set holds whole
        // contents, so the same page installed under two names is used once.
        if (lower.find("<table") != std::string::npos || !seen.insert(html).second) continue;
        pages.push_back(name);
        if (pages.size() == most) break;
    }
    return pages;
}

bool RenderOurs(const std::string &page, const std::string &out) {
    std::string html = ReadFile(page);
    HTMLLayoutView view;
    HTMLMediaObject *media =
        HTML_BuildAndLayout(html.data(), html.size(), page.c_str(), 4096, 640, 1, &view);
    if (!media) return false;
    ByteBuffer *text = HTML_DocumentToText(view.document);
    // Opening the file truncates it, so one temporary file serves every page in turn. The stream
    // closes when the function returns, before a script reads the file.
    std::ofstream file(out, std::ios::binary);
    if (text) file.write(BBUF_Data(text), BBUF_Length(text));
    BBUF_Free(text);
    HTML_FreeDocument(media);
    return text != nullptr;
}

double Ratio(const std::string &ours, const std::string &other) {
    std::string script = std::string(OSTREL_SOURCE_DIR) + "/html/engine/testdata/text_words.py";
    std::string command = std::string(testsupport::kPython3) + " " + ShellQuote(script) + " " +
                          ShellQuote(ours) + " " + ShellQuote(other);
    int status = -1;
    std::string out = testsupport::RunCommand(command, 60, testsupport::Errors::Inherit, &status);
    double ratio = -1;
    // When the script did not run, or its output does not begin with a number, the result is -1,
    // which fails the caller's lower bound instead of passing unnoticed.
    if (status == -1 || std::sscanf(out.c_str(), "%lf", &ratio) != 1) ratio = -1;
    return ratio;
}

}  // namespace

TEST(PlainTextPeers, InstalledPagesAgreeWordForWord) {
    if (!Exists("/usr/bin/lynx") || !Exists("/usr/bin/w3m") || !Exists("/usr/bin/python3") ||
        !Exists("/usr/bin/timeout"))
        GTEST_SKIP() << "lynx, w3m and python3 are needed";
    // At most 8 pages, each compared with two programs, so up to 16 ratios.
    std::vector<std::string> pages = Pages(8);
    if (pages.empty()) GTEST_SKIP() << "no documentation pages without tables are installed";

    HTML_SetFontSystem(HTML_HeadlessFontSystem());
    TBUF_SetSystem(HTML_HeadlessFontSystem());
    testsupport::TempFile oursFile("ostrel-text-ours-"), lynxFile("ostrel-text-lynx-"),
        w3mFile("ostrel-text-w3m-");
    const std::string &ours = oursFile.path, &lynx = lynxFile.path, &w3m = w3mFile.path;
    double total = 0;
    int compared = 0;
    for (const std::string &page : pages) {
        ASSERT_TRUE(RenderOurs(page, ours)) << page;
        std::string quoted = ShellQuote(page);
        // Both programs get a width of 72 to match HTML_TEXT_COLUMNS. The timeout makes a hanging
        // program end with a nonzero status, which fails the assertion and names the page.
        ASSERT_EQ(std::system(("timeout 30 /usr/bin/lynx -dump -nolist -width=72 -force_html " +
                               quoted + " > " + ShellQuote(lynx) + " 2>/dev/null")
                                  .c_str()),
                  0)
            << page;
        ASSERT_EQ(std::system(("timeout 30 /usr/bin/w3m -dump -cols 72 -T text/html " + quoted +
                               " > " + ShellQuote(w3m) + " 2>/dev/null")
                                  .c_str()),
                  0)
            << page;
        for (const std::string *other : {&lynx, &w3m}) {
            double ratio = Ratio(ours, *other);
            EXPECT_GE(ratio, 0.95) << page << " against " << (other == &lynx ? "lynx" : "w3m");
            total += ratio;
            compared++;
        }
    }
    // The mean is held to a stricter bound than a single ratio: 16 ratios of 0.96 would each pass
    // above but fail here. There is at least one page, so the divisor is never zero.
    EXPECT_GE(total / compared, 0.98);
    // The cache is freed while the headless font system is still set.
    HTML_FreeFontCache();
    HTML_SetFontSystem(nullptr);
    TBUF_SetSystem(nullptr);
}

// In the text of installed pages with tables, the last word of a cell and
// the first word of the next one never run together.
TEST(PlainTextPeers, TableCellsStayApart) {
    if (!Exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is needed";
    std::vector<std::string> pages = corpus_test::PagesWhere(
        400000, [](const std::string &page) { return page.find("<td") != std::string::npos; }, 12);
    if (pages.empty()) GTEST_SKIP() << "no documentation pages with tables are installed";

    HTML_SetFontSystem(HTML_HeadlessFontSystem());
    TBUF_SetSystem(HTML_HeadlessFontSystem());
    testsupport::TempFile oursFile("ostrel-cells-");
    std::string script = std::string(OSTREL_SOURCE_DIR) + "/html/engine/testdata/cell_words.py";
    int pairs = 0;
    for (const std::string &page : pages) {
        ASSERT_TRUE(RenderOurs(page, oursFile.path)) << page;
        int status = -1;
        std::string out =
            testsupport::RunCommand(std::string(testsupport::kPython3) + " " + ShellQuote(script) +
                                        " " + ShellQuote(page) + " " + ShellQuote(oursFile.path),
                                    60, testsupport::Errors::Inherit, &status);
        ASSERT_EQ(status, 0) << page;
        // The script's output has to contain a "PAIRS " mark with a count after it; whatever
        // stands before the mark is reported as cells run together. For "PAIRS 40" the mark is at
        // 0 and the number is read 6 characters on, giving 40 pairs and no complaint.
        size_t at = out.rfind("PAIRS ");
        ASSERT_NE(at, std::string::npos) << page;
        pairs += std::atoi(out.c_str() + at + 6);
        EXPECT_EQ(at, 0u) << page << " runs these cells together:\n" << out.substr(0, at);
    }
    // Without this the test would pass even if the script had found no neighbouring cells to
    // compare on any page.
    EXPECT_GT(pairs, 0);
    HTML_FreeFontCache();
    HTML_SetFontSystem(nullptr);
    TBUF_SetSystem(nullptr);
}
