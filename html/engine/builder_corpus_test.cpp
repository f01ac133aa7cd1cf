// The builder and composer on the installed documentation pages of the
// corpus: titles and links agree with python's own HTML parser, and where
// the data is split changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "html/engine/build_test_support.h"
#include "testing/corpus.h"
#include "testing/process.h"
#include "testing/tempdir.h"

namespace {

// Builds installed documentation pages and compares the result with an outside parser and with
// itself. The first test hands all sampled paths to one run of a Python script, then reads its
// answer line by line in the same order, so lines and pages are paired by position. Hex and
// ShownLinks bring a built document into the form of the script's lines. Both tests skip when the
// sample is empty.
std::vector<std::string> Sample(size_t count, size_t maxSize) {
    return testsupport::Spread(testsupport::CorpusPages(maxSize), count);
}

using testsupport::ReadFile;

using testsupport::ShellQuote;

// An empty title becomes "." so that it still reads as one word; "A b" becomes 412062. The cast
// keeps bytes above 7f from being sign-extended, which would print them as ff.
std::string Hex(const char *text) {
    if (!*text) return ".";
    std::string out;
    for (const char *p = text; *p; p++) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(*p));
        out += byte;
    }
    return out;
}

bool Shows(const HTMLDocument *document, const HTMLElement *e) {
    if (e->type == HTMLElementType::Image) return true;
    if (e->type != HTMLElementType::Text) return false;
    const char *text = HTML_TextAt(document, e->textOffset);
    for (int i = 0; i < e->textLength; i++) {
        char c = text[i];
        if (c != ' ' && !(c >= '\t' && c <= '\r')) return true;
    }
    return false;
}

// Links that show something: each A HREF stores its URL once, so the
// elements of one link share its offset.
size_t ShownLinks(const HTMLDocument *document) {
    // The set counts anchors, not elements: a link broken into several Texts by a font change
    // counts once.
    std::set<int32_t> links;
    for (const HTMLElement *e = HTML_FirstElement(document->elements); e; e = e->next)
        if ((e->flags & HTML_FLAG_LINK) && Shows(document, e)) links.insert(e->hrefOffset);
    return links.size();
}

TEST(BuilderCorpus, TitlesAndLinksAgreeWithPython) {
    auto sample = Sample(120, 512 * 1024);
    if (sample.empty()) GTEST_SKIP() << "no corpus pages installed";
    std::string command =
        "/usr/bin/python3 " +
        ShellQuote(std::string(OSTREL_SOURCE_DIR) + "/html/engine/testdata/titles_and_links.py");
    int status = -1;
    std::istringstream lines(testsupport::RunCommandWithInput(
        command, testsupport::Lines(sample), 120, testsupport::Errors::Inherit, &status));
    EXPECT_EQ(status, 0);
    std::string line;
    size_t titled = 0, links = 0;
    for (const std::string &path : sample) {
        // Stops at the first missing line, since the pairing by position is lost from there on.
        ASSERT_TRUE(std::getline(lines, line)) << path;
        std::istringstream theirs(line);
        std::string title;
        size_t linkCount = 0;
        theirs >> title >> linkCount;
        auto built = BuildHtml(ReadFile(path), 4096, ("file://" + path).c_str());
        const char *ours = built->document()->title;
        // "-" demands that there be no title, while "?" leaves the title unchecked; the link count
        // is compared in either case.
        if (title == "-") EXPECT_EQ(ours, nullptr) << path;
        else if (title != "?" && ours) EXPECT_EQ(Hex(ours), title) << path;
        else if (title != "?") ADD_FAILURE() << path << ": no title";
        if (ours) titled++;
        EXPECT_EQ(ShownLinks(built->document()), linkCount) << path;
        links += linkCount;
    }
    // Keeps the test from passing on pages that have hardly any titles or links to compare.
    EXPECT_GT(titled, sample.size() / 2);
    EXPECT_GT(links, sample.size());
}

TEST(BuilderCorpus, WhereTheInputIsSplitChangesNothing) {
    auto sample = Sample(12, 128 * 1024);
    if (sample.empty()) GTEST_SKIP() << "no corpus pages installed";
    for (const std::string &path : sample) {
        SCOPED_TRACE(path);
        std::string page = ReadFile(path);
        std::string whole = BuildHtml(page, 4096)->Dump(true);
        // One byte per piece cuts inside every tag and entity of more than one byte; 13 moves the
        // cuts about.
        EXPECT_EQ(BuildHtml(page, 1)->Dump(true), whole);
        EXPECT_EQ(BuildHtml(page, 13)->Dump(true), whole);
    }
}

}  // namespace
