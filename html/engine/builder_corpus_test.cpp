// The builder and composer on the HTML pages installed under /usr/share/doc:
// titles and links agree with python's own HTML parser, and where the data
// is split changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "html/engine/build_test_support.h"
#include "testing/process.h"
#include "testing/tempdir.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Sample(size_t count, size_t maxSize)
{
    std::vector<std::string> files;
    std::error_code ec;
    fs::recursive_directory_iterator it("/usr/share/doc", fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        std::error_code sizeError;
        if ((ext == ".html" || ext == ".htm") && fs::is_regular_file(it->path(), sizeError)) {
            auto size = fs::file_size(it->path(), sizeError);
            if (!sizeError && size > 0 && size <= maxSize)
                files.push_back(it->path().string());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> picked;
    size_t step = std::max<size_t>(1, files.size() / count);
    for (size_t i = 0; i < files.size(); i += step)
        picked.push_back(files[i]);
    return picked;
}

using testsupport::ReadFile;

using testsupport::ShellQuote;

std::string Hex(const char* text)
{
    if (!*text)
        return ".";
    std::string out;
    for (const char* p = text; *p; p++) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(*p));
        out += byte;
    }
    return out;
}

bool Shows(const HTMLDocument* document, const HTMLElement* e)
{
    if (e->type == HTMLElementType::Image)
        return true;
    if (e->type != HTMLElementType::Text)
        return false;
    const char* text = HTML_TextAt(document, e->textOffset);
    for (int i = 0; i < e->textLength; i++) {
        char c = text[i];
        if (c != ' ' && !(c >= '\t' && c <= '\r'))
            return true;
    }
    return false;
}

// Links that show something: each A HREF stores its URL once, so the
// elements of one link share its offset.
size_t ShownLinks(const HTMLDocument* document)
{
    std::set<int32_t> links;
    for (const HTMLElement* e = HTML_FirstElement(document->elements); e; e = e->next)
        if ((e->flags & HTML_FLAG_LINK) && Shows(document, e))
            links.insert(e->hrefOffset);
    return links.size();
}

TEST(BuilderCorpus, TitlesAndLinksAgreeWithPython)
{
    auto sample = Sample(120, 512 * 1024);
    if (sample.empty())
        GTEST_SKIP() << "no HTML pages under /usr/share/doc";
    std::string command = "/usr/bin/python3 " +
                          ShellQuote(std::string(OSTREL_SOURCE_DIR) +
                                     "/html/engine/testdata/titles_and_links.py");
    for (const std::string& path : sample)
        command += " " + ShellQuote(path);
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[65536];
    size_t titled = 0, links = 0;
    for (const std::string& path : sample) {
        ASSERT_NE(fgets(line, sizeof line, pipe), nullptr) << path;
        std::istringstream theirs(line);
        std::string title;
        size_t linkCount = 0;
        theirs >> title >> linkCount;
        auto built = BuildHtml(ReadFile(path), 4096, ("file://" + path).c_str());
        const char* ours = built->document()->title;
        if (title == "-")
            EXPECT_EQ(ours, nullptr) << path;
        else if (title != "?" && ours)
            EXPECT_EQ(Hex(ours), title) << path;
        else if (title != "?")
            ADD_FAILURE() << path << ": no title";
        if (ours)
            titled++;
        EXPECT_EQ(ShownLinks(built->document()), linkCount) << path;
        links += linkCount;
    }
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_GT(titled, sample.size() / 2);
    EXPECT_GT(links, sample.size());
}

TEST(BuilderCorpus, WhereTheInputIsSplitChangesNothing)
{
    auto sample = Sample(12, 128 * 1024);
    if (sample.empty())
        GTEST_SKIP() << "no HTML pages under /usr/share/doc";
    for (const std::string& path : sample) {
        SCOPED_TRACE(path);
        std::string page = ReadFile(path);
        std::string whole = BuildHtml(page, 4096)->Dump(true);
        EXPECT_EQ(BuildHtml(page, 1)->Dump(true), whole);
        EXPECT_EQ(BuildHtml(page, 13)->Dump(true), whole);
    }
}

}  // namespace
