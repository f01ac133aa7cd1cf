// The tokenizer against the HTML pages installed under /usr/share/doc:
// pages written by many hands, none for this browser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "html/engine/parser.h"
#include "html/engine/test_recorder.h"
#include "testing/process.h"
#include "testing/tempdir.h"

namespace {

namespace fs = std::filesystem;

bool IsHtmlName(const fs::path& path)
{
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    return ext == ".html" || ext == ".htm";
}

const std::vector<std::string>& CorpusFiles()
{
    static std::vector<std::string> files;
    static bool scanned = false;
    if (scanned)
        return files;
    scanned = true;
    std::error_code ec;
    fs::recursive_directory_iterator it("/usr/share/doc", fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code statError;
        if (IsHtmlName(it->path()) && fs::is_regular_file(it->path(), statError))
            files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

using testsupport::ReadFile;

// About `count` files spread over the corpus, none larger than `maxSize`.
std::vector<std::string> Sample(size_t count, size_t maxSize)
{
    std::vector<std::string> small;
    for (const std::string& path : CorpusFiles()) {
        std::error_code ec;
        auto size = fs::file_size(path, ec);
        if (!ec && size > 0 && size <= maxSize)
            small.push_back(path);
    }
    std::vector<std::string> picked;
    size_t step = std::max<size_t>(1, small.size() / count);
    for (size_t i = 0; i < small.size(); i += step)
        picked.push_back(small[i]);
    return picked;
}

using testsupport::ShellQuote;

TEST(TokenizerCorpus, EveryInstalledPageTokenizes)
{
    const auto& files = CorpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no HTML pages under /usr/share/doc";
    size_t bytes = 0, tags = 0;
    for (const std::string& path : files) {
        std::string page = ReadFile(path);
        TokenRecorder recorder;
        recorder.recordEvents = false;
        TokenizeInChunks(page, 4096, &recorder);
        bytes += page.size();
        for (const auto& count : recorder.startCounts)
            tags += static_cast<size_t>(count.second);
    }
    EXPECT_GT(tags, files.size());
    std::printf("%zu pages, %zu bytes, %zu start tags\n", files.size(), bytes, tags);
}

TEST(TokenizerCorpus, WhereTheInputIsSplitChangesNothing)
{
    auto sample = Sample(24, 256 * 1024);
    if (sample.empty())
        GTEST_SKIP() << "no HTML pages under /usr/share/doc";
    for (const std::string& path : sample) {
        SCOPED_TRACE(path);
        std::string page = ReadFile(path);
        std::string whole = TokenizeInChunks(page, 4096);
        EXPECT_FALSE(whole.empty());
        EXPECT_EQ(TokenizeInChunks(page, 7), whole);
        EXPECT_EQ(TokenizeInChunks(page, 1), whole);
    }
}

// Tags whose start both readers see the same way on ordinary pages. (BR, HR,
// IMG and the like are left out: "<br/>" is an end tag here, a start tag
// there.)
const char* const kCommonTags[] = {"a",  "p",  "li", "ul", "ol", "dl", "dt", "dd",  "h1",  "h2",
                                   "h3", "h4", "pre", "table", "tr", "td", "th", "b", "i", "tt",
                                   "code", "em", "strong", "blockquote"};

TEST(TokenizerCorpus, StartTagCountsAgreeWithPython)
{
    auto sample = Sample(120, 1024 * 1024);
    if (sample.empty())
        GTEST_SKIP() << "no HTML pages under /usr/share/doc";
    std::string names;
    for (const char* tag : kCommonTags)
        names += std::string(names.empty() ? "" : ",") + tag;
    std::string command = "/usr/bin/python3 " +
                          ShellQuote(std::string(OSTREL_SOURCE_DIR) +
                                     "/html/engine/testdata/start_tag_counts.py") +
                          " " + names;
    for (const std::string& path : sample)
        command += " " + ShellQuote(path);
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[4096];
    size_t compared = 0;
    for (const std::string& path : sample) {
        ASSERT_NE(fgets(line, sizeof line, pipe), nullptr) << path;
        std::istringstream theirs(line);
        TokenRecorder recorder;
        recorder.recordEvents = false;
        TokenizeInChunks(ReadFile(path), 4096, &recorder);
        for (const char* tag : kCommonTags) {
            int expected = -1;
            theirs >> expected;
            std::string upper(tag);
            std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
            EXPECT_EQ(recorder.startCounts[upper], expected) << path << " <" << tag << ">";
        }
        compared++;
    }
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(compared, sample.size());
}

}  // namespace
