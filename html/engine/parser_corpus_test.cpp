// The tokenizer against the installed documentation pages of the corpus:
// pages written by many hands, none for this browser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "html/engine/parser.h"
#include "html/engine/test_recorder.h"
#include "testing/corpus.h"
#include "testing/process.h"
#include "testing/tempdir.h"

namespace {

using testsupport::ReadFile;

// About `count` pages spread over the corpus, none larger than `maxSize`.
std::vector<std::string> Sample(size_t count, size_t maxSize) {
    return testsupport::Spread(testsupport::CorpusPages(maxSize), count);
}

using testsupport::ShellQuote;

TEST(TokenizerCorpus, EveryInstalledPageTokenizes) {
    const auto files = testsupport::CorpusPages();
    if (files.empty()) GTEST_SKIP() << "no corpus pages installed";
    size_t bytes = 0, tags = 0;
    for (const std::string &path : files) {
        std::string page = ReadFile(path);
        TokenRecorder recorder;
        recorder.recordEvents = false;
        TokenizeInChunks(page, 4096, &recorder);
        bytes += page.size();
        for (const auto &count : recorder.startCounts) tags += static_cast<size_t>(count.second);
    }
    // The bound is on the total, not per page: 500 pages need at least 501 start tags among them,
    // and a single page may have none.
    EXPECT_GT(tags, files.size());
    std::printf("%zu pages, %zu bytes, %zu start tags\n", files.size(), bytes, tags);
}

TEST(TokenizerCorpus, WhereTheInputIsSplitChangesNothing) {
    auto sample = Sample(24, 256 * 1024);
    if (sample.empty()) GTEST_SKIP() << "no corpus pages installed";
    for (const std::string &path : sample) {
        SCOPED_TRACE(path);
        std::string page = ReadFile(path);
        std::string whole = TokenizeInChunks(page, 4096);
        // Without this check, empty results would compare equal and the test would prove nothing.
        EXPECT_FALSE(whole.empty());
        // 4096 is 585 * 7 + 1, so chunks of 7 cut the page at other places than chunks of 4096 do,
        // and chunks of 1 cut it at every possible place.
        EXPECT_EQ(TokenizeInChunks(page, 7), whole);
        EXPECT_EQ(TokenizeInChunks(page, 1), whole);
    }
}

// Tags whose start both readers see the same way on ordinary pages. (BR, HR,
// IMG and the like are left out: "<br/>" is an end tag here, a start tag
// there.)
const char *const kCommonTags[] = {"a",  "p",  "li", "ul", "ol",   "dl",    "dt",     "dd",
                                   "h1", "h2", "h3", "h4", "pre",  "table", "tr",     "td",
                                   "th", "b",  "i",  "tt", "code", "em",    "strong", "blockquote"};

TEST(TokenizerCorpus, StartTagCountsAgreeWithPython) {
    auto sample = Sample(120, 1024 * 1024);
    if (sample.empty()) GTEST_SKIP() << "no corpus pages installed";
    std::string names;
    // Builds "a,p,li,..."; names is empty on the first pass, so no comma leads. The order matters,
    // since the counts are read back in the order of kCommonTags.
    for (const char *tag : kCommonTags) names += std::string(names.empty() ? "" : ",") + tag;
    std::string command =
        "/usr/bin/python3 " +
        ShellQuote(std::string(OSTREL_SOURCE_DIR) + "/html/engine/testdata/start_tag_counts.py") +
        " " + names;
    // Starts as a failure, so the check below passes only if the run stores a 0.
    int status = -1;
    std::istringstream lines(testsupport::RunCommandWithInput(
        command, testsupport::Lines(sample), 120, testsupport::Errors::Inherit, &status));
    EXPECT_EQ(status, 0);
    std::string line;
    size_t compared = 0;
    for (const std::string &path : sample) {
        // Lines are matched to pages by position alone, so a missing line ends the test here.
        ASSERT_TRUE(std::getline(lines, line)) << path;
        std::istringstream theirs(line);
        TokenRecorder recorder;
        recorder.recordEvents = false;
        TokenizeInChunks(ReadFile(path), 4096, &recorder);
        for (const char *tag : kCommonTags) {
            // Stays -1 when the line has run out of numbers; no count equals that, so a short line
            // shows up as a mismatch.
            int expected = -1;
            theirs >> expected;
            std::string upper(tag);
            std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
            // Indexing adds a zero for a tag that never started, so a tag absent from the page
            // must also be 0 in the script's line.
            EXPECT_EQ(recorder.startCounts[upper], expected) << path << " <" << tag << ">";
        }
        compared++;
    }
    EXPECT_EQ(compared, sample.size());
}

}  // namespace
