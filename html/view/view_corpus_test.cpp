// The HTML view over installed documentation pages: the objects it asks its
// host for, and saving a page as it was received.
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "html/engine/corpus_test_support.h"
#include "html/engine/plaintext.h"
#include "runtime/bytebuf.h"
#include "html/view/view_test_support.h"
#include "testing/python.h"
#include "testing/tempdir.h"

namespace {

using testsupport::ShellQuote;
using viewtest::Host;
using viewtest::Page;

bool Executable(const char *path) { return access(path, X_OK) == 0; }

// Pages whose only embedded objects are IMG elements.
std::vector<std::string> PagesWithImages(size_t most) {
    return corpus_test::PagesWhere(
        400000,
        [](const std::string &page) {
            if (page.find("<img") == std::string::npos) return false;
            for (const char *other :
                 {"<embed", "<object", "<iframe", "<frame", "background=", "<input"})
                if (page.find(other) != std::string::npos) return false;
            return true;
        },
        most);
}

// Each picture is asked for once: a page that shows one again waits on the
// first request for it, which this host never answers.
TEST(HtmlViewCorpus, SubviewRequestsAreTheImageSourcesJoinedToThePage) {
    if (!Executable(testsupport::kPython3)) GTEST_SKIP() << "python3 is needed";
    std::vector<std::string> pages = PagesWithImages(16);
    if (pages.empty()) GTEST_SKIP() << "no documentation pages with images are installed";
    viewtest::HeadlessFonts fonts;

    testsupport::TempFile listing("ostrel-img-pages-");
    std::string list;
    std::ostringstream ours;
    size_t images = 0;
    for (const std::string &path : pages) {
        const std::string url = "file://" + path;
        list += path + "\t" + url + "\n";
        Host host;
        {
            Page page(&host, url.c_str());
            page.Load(testsupport::ReadFile(path), 1500);
        }
        ours << "PAGE " << path << "\n";
        for (const std::string &requested : host.Targets("_subview")) {
            ours << requested << "\n";
            images++;
        }
    }
    testsupport::WriteFile(listing.path, list);
    int status = -1;
    std::string script = std::string(OSTREL_SOURCE_DIR) + "/html/view/testdata/img_sources.py";
    std::string theirs =
        testsupport::RunCommand(std::string(testsupport::kPython3) + " " + ShellQuote(script) +
                                    " " + ShellQuote(listing.path),
                                60, testsupport::Errors::Inherit, &status);
    ASSERT_EQ(status, 0);
    EXPECT_GT(images, 0u);
    EXPECT_EQ(ours.str(), theirs);
}

// The document's source is kept block by block as it arrived; saved as
// HTML it is the input again, byte for byte.
TEST(HtmlViewCorpus, SavedSourceIsTheInputWhateverTheBlocks) {
    if (!Executable("/usr/bin/cmp")) GTEST_SKIP() << "cmp is needed";
    std::vector<std::string> pages = corpus_test::PagesWhere(
        300000, [](const std::string &page) { return page.find("<table") != std::string::npos; },
        4);
    std::vector<std::string> inputs;
    for (const std::string &path : pages) inputs.push_back(testsupport::ReadFile(path));
    // Line ends, NUL and bytes above 127 pass untouched too.
    inputs.push_back(std::string("<p>one\r\ntwo\r\n\xe9\xff<p>") + std::string(1, '\0') + "tail\n");

    viewtest::HeadlessFonts fonts;
    std::mt19937 random(20240611);
    testsupport::TempFile input("ostrel-save-in-"), output("ostrel-save-out-");
    for (const std::string &bytes : inputs) {
        Host host;
        Page page(&host);
        page.Begin();
        for (size_t at = 0; at < bytes.size();) {
            size_t n = std::uniform_int_distribution<size_t>(1, 4096)(random);
            if (n > bytes.size() - at) n = bytes.size() - at;
            page.WriteBlock(bytes.data() + at, n);
            at += n;
        }
        page.End(1);
        ViewSaveFormat formats[2];
        ViewSaveRequest save = {2, formats, output.path.c_str(), 0, 0, 0};
        ASSERT_EQ(page.Command(VIEW_CMD_SAVE, &save), 1);
        testsupport::WriteFile(input.path, bytes);
        int status = -1;
        testsupport::RunCommand(
            "/usr/bin/cmp " + ShellQuote(input.path) + " " + ShellQuote(output.path), 30,
            testsupport::Errors::Inherit, &status);
        EXPECT_EQ(status, 0) << bytes.substr(0, 80);

        // Saved as plain text it is the 72-column rendering.
        save.chosen = 1;
        ASSERT_EQ(page.Command(VIEW_CMD_SAVE, &save), 1);
        ByteBuffer *text = HTML_DocumentToText(page.document());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(testsupport::ReadFile(output.path),
                  std::string(BBUF_Data(text), BBUF_Length(text)));
        BBUF_Free(text);
    }
}

}  // namespace
