// The browser program itself under a private X server, driven with xdotool
// as a user would: its window maps on its first document and is named by
// the document's title, and an image on the page's last line shows once it
// arrives; closing the last window from the keyboard asks, and the answer
// YES ends the program with status 0.
#include <gtest/gtest.h>

#include <string>

#include "html/view/htmlstream.h"
#include "runtime/str.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/xserver.h"
#include "ui/windows/viewer_test_support.h"

namespace {

using browsertest::BrowserHome;
using browsertest::Program;
using browsertest::WaitFor;

// HTML pages are shown (and titled) once the HTML handler offers a view.
bool HtmlIsShown() {
    HandlerInfo info = {};
    if (HTML_GetHandlerInfo(0, &info) != 1) return false;
    const bool view = API_FindInList(info.interfaces, info.interface_count, API_ID_VIEW) != nullptr;
    HTML_FreeHandlerInfo(0, &info);
    return view;
}

class BrowserWindowTest : public browsertest::BrowserScreenTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(BrowserScreenTest::SetUp());
        ASSERT_TRUE(pages_.Start());
    }
    std::string Window() { return browsertest::BrowserWindow(server_.name()); }
    // The pixels of the window that are pure red.
    size_t RedPixels(const std::string &window) {
        const std::string rgb = testsupport::RunCommand(
            "env DISPLAY=" + server_.name() + " import -window " + window + " -depth 8 rgb:-", 120);
        size_t red = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            red += rgb[i] == '\xff' && rgb[i + 1] == 0 && rgb[i + 2] == 0;
        return red;
    }
    void Screenshot(const std::string &name) {
        browsertest::Screenshot(server_.name(), "root", "ui/windows/screenshots", name);
    }
    wintest::PageServer pages_;
};

TEST_F(BrowserWindowTest, TheWindowMapsOnItsFirstDocumentAndClosingItAsksThenEndsWithZero) {
    // The image comes after the page has ended, as it usually does.
    int made = -1;
    testsupport::RunCommand(
        "convert -size 120x60 xc:#ff0000 " + testsupport::ShellQuote(pages_.dir.path + "/red.gif"),
        30, testsupport::Errors::Drop, &made);
    ASSERT_EQ(made, 0);
    testpeers::Own(pages_.dir.path + "/red.gif");
    const std::string page =
        pages_.Page("first.html",
                    "<html><head><title>The first document</title></head>"
                    "<body><p>first document <img src=\"red.gif\" alt=\"red\">\n");
    Program browser(home_, server_.name(), {"-url", page});
    const std::string window = Window();
    ASSERT_FALSE(window.empty()) << browser.Err();
    if (HtmlIsShown()) {
        EXPECT_TRUE(WaitFor([&] { return Name(window) == "The first document"; })) << Name(window);
        EXPECT_TRUE(WaitFor([&] { return RedPixels(window) >= 120 * 60; })) << RedPixels(window);
    }
    Screenshot("browser-first-document");

    // Close (Ctrl+C) on the last window asks; Return answers YES.
    Xdo("mousemove --window " + window + " 300 300");
    Xdo("key ctrl+c");
    std::string question;
    ASSERT_TRUE(WaitFor([&] {
        question = Xdo("search --onlyvisible --name 'Message Dialog'");
        return !question.empty();
    })) << browser.Err();
    Screenshot("browser-close-question");
    Xdo("mousemove --window " + question.substr(0, question.find('\n')) + " 10 10");
    Xdo("key Return");
    ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs)) << browser.Err();
    EXPECT_EQ(browser.status, 0) << browser.Err();
}

TEST_F(BrowserWindowTest, ExitWithNothingLoadingEndsAtOnceWithZero) {
    const std::string page =
        pages_.Page("plain.html", "<title>Nothing to wait for</title><p>Nothing to wait for.\n");
    Program browser(home_, server_.name(), {"-url", page});
    const std::string window = Window();
    ASSERT_FALSE(window.empty()) << browser.Err();
    // The shortcut is pressed once the window has shown its document, as a
    // user would; a key sent while the window is still being set up is lost.
    ASSERT_TRUE(WaitFor([&] { return Name(window) == "Nothing to wait for"; })) << Name(window);
    Xdo("mousemove --window " + window + " 300 300");
    Xdo("key ctrl+x");
    ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs)) << browser.Err();
    EXPECT_EQ(browser.status, 0) << browser.Err();
}

}  // namespace
