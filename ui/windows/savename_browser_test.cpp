// The whole browser under a private X server, saving links a page names as
// it likes (ui/windows/testdata/named_files.py serves any path): Ctrl+click
// and "Download Link to Disk" into the user's home and into a download
// folder never make a dot file nor a file the browser keeps, and the status
// line names the file written; a saved link takes its own colour again once
// the pointer leaves it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/process.h"
#include "ui/windows/served_pages_test_support.h"

namespace {

using browsertest::Program;
using browsertest::WaitFor;

// Where the page's three big links are (an <h1> each).
const char kFirstLink[] = "100 170";
const char kSecondLink[] = "100 248";
const char kThirdLink[] = "100 326";
// The first link's box in the window, as "WxH+X+Y".
const char kFirstLinkBox[] = "370x48+26+146";

class SavedNames : public browsertest::ServedPagesTest {
  protected:
    SavedNames() : ServedPagesTest("named_files.py") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ServedPagesTest::SetUp());
        Page("links.html",
             "<html><head><title>Links</title></head><body>"
             "<h1><a href=\"/x/prefs\">Annual report</a></h1>"
             "<h1><a href=\"/x/.bash_profile\">Second report</a></h1>"
             "<h1><a href=\"/x/cookie.jar?as=/.profile\">Third report</a></h1>"
             "</body></html>");
    }
    // The browser on the links page, its window found and still.
    void StartOnLinks(Program *browser) {
        ASSERT_NO_FATAL_FAILURE(Start(browser));
        ASSERT_TRUE(Shows("Links")) << browser->Err();
        Settle();
    }
    void CtrlClick(const char *at) {
        Xdo("mousemove --window " + window_ + " " + at + " keydown ctrl click 1 keyup ctrl");
    }
    // "Download Link to Disk" from the link's menu, by its mnemonic.
    void DownloadLink(const char *at) {
        ASSERT_TRUE(browsertest::PickFromMenu(
            Display(), "mousemove --window " + window_ + " " + at + " click 3", "Link to Disk",
            "w"));
    }
    // How many pixels of the first link are in the active colour (red).
    int RedPixels() {
        const std::string count = testsupport::RunCommand(
            "env DISPLAY=" + Display() + " import -window " + window_ + " -crop " + kFirstLinkBox +
                " +repage -depth 8 txt:- | grep -ci '#FF0000'",
            120);
        return atoi(count.c_str());
    }
    static bool Exists(const std::string &path) {
        struct stat info;
        return lstat(path.c_str(), &info) == 0;
    }
};

// A page links "Annual report" to /x/prefs, and others to a login shell's
// file and to the cookie jar: saved into the home of a fresh profile or
// into a download folder, each gets a harmless name, and the status line
// names the file written.
TEST_F(SavedNames, ALinkNeverSavesAsADotFileOrAFileTheBrowserKeeps) {
    for (const bool home : {true, false}) {
        SCOPED_TRACE(home ? "into the home" : "into the download folder");
        const std::string folder = home ? home_.Home() : home_.DownloadFolder();
        Program browser(home_, Display(), {"-url", Url("/links.html")});
        ASSERT_NO_FATAL_FAILURE(StartOnLinks(&browser));

        CtrlClick(kFirstLink);
        ASSERT_TRUE(
            browsertest::WaitForFileHolding(folder + "/prefs-download", "served /x/prefs\n"))
            << browser.Err();
        EXPECT_EQ(testsupport::ReadFile(folder + "/prefs-download"), "served /x/prefs\n");
        EXPECT_TRUE(ScreenShows("Saved to " + folder + "/prefs-download")) << browser.Err();
        if (home) {
            EXPECT_FALSE(Exists(folder + "/prefs"));
        }

        ASSERT_NO_FATAL_FAILURE(DownloadLink(kSecondLink));
        ASSERT_TRUE(
            browsertest::WaitForFileHolding(folder + "/_bash_profile", "served /x/.bash_profile\n"))
            << browser.Err();
        EXPECT_EQ(testsupport::ReadFile(folder + "/_bash_profile"), "served /x/.bash_profile\n");
        EXPECT_TRUE(ScreenShows("Saved to " + folder + "/_bash_profile")) << browser.Err();
        EXPECT_FALSE(Exists(folder + "/.bash_profile"));

        CtrlClick(kThirdLink);
        ASSERT_TRUE(browsertest::WaitForFile(folder + "/cookie-download.jar")) << browser.Err();
        EXPECT_TRUE(ScreenShows("Saved to " + folder + "/cookie-download.jar")) << browser.Err();
        EXPECT_FALSE(Exists(folder + "/cookie.jar"));
        EXPECT_FALSE(Exists(folder + "/.profile"));
        EXPECT_FALSE(browser.Wait(0)) << browser.Err();
    }
    // Nothing of the download folder's run went into the home.
    EXPECT_FALSE(Exists(home_.Home() + "/prefs-download-1"));
    EXPECT_FALSE(Exists(home_.Home() + "/_bash_profile-1"));
}

// After a Ctrl+click the page stays: the link shows the active colour
// while the pointer is on it, and its own colour once the pointer leaves.
TEST_F(SavedNames, ASavedLinkTakesItsOwnColourAgainWhenThePointerLeaves) {
    Program browser(home_, Display(), {"-url", Url("/links.html")});
    ASSERT_NO_FATAL_FAILURE(StartOnLinks(&browser));
    ASSERT_EQ(RedPixels(), 0);
    CtrlClick(kFirstLink);
    ASSERT_TRUE(browsertest::WaitForFile(home_.Home() + "/prefs-download")) << browser.Err();
    EXPECT_TRUE(WaitFor([&] { return RedPixels() > 0; }))
        << "pressed, the link is drawn in the active colour";
    Xdo("mousemove --window " + window_ + " 500 450");
    EXPECT_TRUE(WaitFor([&] { return RedPixels() == 0; })) << browser.Err();
    Screenshot("saved-link-left");
}

}  // namespace
