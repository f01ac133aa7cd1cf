// The browser program under a private X server with input it cannot use: a
// HOME far longer than any of its file names can hold. It starts and says
// why instead of ending.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/process.h"
#include "testing/screentext.h"
#include "testing/xserver.h"

namespace {

using browsertest::Program;
using browsertest::WaitFor;

class UnusableInputBrowser : public browsertest::SharedScreenTest {
  protected:
    void SetUp() override { ASSERT_TRUE(display_->ok()); }
    std::string Window() { return browsertest::BrowserWindow(display_->name()); }
    std::string Name(const std::string &window) {
        return browsertest::WindowName(display_->name(), window);
    }
    // Whether the screen shows the text in the messages' font.
    bool ScreenShows(const std::string &text, int ms = 15000) {
        return WaitFor(
            [&] {
                return testsupport::ScreenShowsText(
                    display_->name(), "-*-helvetica-medium-r-normal-*-14-*-*-*-*-*-iso8859-1",
                    text);
            },
            ms);
    }
    void Screenshot(const std::string &name) {
        browsertest::Screenshot(display_->name(), "root", "shell/screenshots", name);
    }
    browsertest::BrowserHome home_;
};

// A HOME of 4,000 characters (a real folder, 16 levels deep) wrote past the
// cookie handler's buffer at start-up. Now the window maps, a message says
// the home cannot be used, the built-in home page shows, and nothing is
// written under that home.
TEST_F(UnusableInputBrowser, AHomeTooLongToUseGivesAMessageAndTheDefaults) {
    std::string longHome = home_.dir.File("h");
    mkdir(longHome.c_str(), 0700);
    while (longHome.size() < 4000) {
        longHome += "/" + std::string(std::min<size_t>(250, 4000 - longHome.size() - 1), 'd');
        ASSERT_EQ(mkdir(longHome.c_str(), 0700), 0) << longHome.size();
    }
    ASSERT_EQ(longHome.size(), 4000u);
    {
        Program browser(home_, display_->name(), {}, {}, {{"HOME", longHome}});
        const std::string window = Window();
        ASSERT_FALSE(window.empty()) << browser.Err();
        EXPECT_TRUE(ScreenShows("The home directory named by HOME is 4000 characters long"))
            << browser.Err();
        Screenshot("home-too-long");
        EXPECT_FALSE(browser.Wait(500)) << "the browser ended: " << browser.Err();
    }
    EXPECT_EQ(testsupport::RunCommand(
                  "find " + testsupport::ShellQuote(longHome) + " -mindepth 1 -type f", 20),
              "");
}

}  // namespace
