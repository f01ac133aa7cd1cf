// The whole browser under a private X server, saving links a page names as
// it likes (ui/windows/testdata/named_files.py serves any path): Ctrl+click
// and "Download Link to Disk" into the user's home and into a download
// folder never make a dot file nor a file the browser keeps, and the status
// line names the file written; a saved link takes its own colour again once
// the pointer leaves it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/process.h"
#include "testing/python.h"
#include "testing/screentext.h"
#include "testing/xserver.h"

namespace {

using browsertest::BrowserHome;
using browsertest::Program;
using browsertest::WaitFor;

// Where the page's three big links are (an <h1> each).
const char kFirstLink[] = "100 170";
const char kSecondLink[] = "100 248";
const char kThirdLink[] = "100 326";
// The first link's box in the window, as "WxH+X+Y".
const char kFirstLinkBox[] = "370x48+26+146";

class SavedNames : public browsertest::SharedScreenTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(display_->ok());
        served_ = folder_.path;
        chmod(served_.c_str(), 0755);
        testsupport::WriteFile(served_ + "/links.html",
                               "<html><head><title>Links</title></head><body>"
                               "<h1><a href=\"/x/prefs\">Annual report</a></h1>"
                               "<h1><a href=\"/x/.bash_profile\">Second report</a></h1>"
                               "<h1><a href=\"/x/cookie.jar?as=/.profile\">Third report</a></h1>"
                               "</body></html>");
        testpeers::Own(served_);
        port_ = testpeers::FreePort();
        peer_ = testpeers::Spawn(
            {testsupport::kPython3,
             std::string(OSTREL_SOURCE_DIR) + "/ui/windows/testdata/named_files.py",
             std::to_string(port_), served_},
            home_.dir.File("peer.log"));
        ASSERT_TRUE(testpeers::WaitListen("127.0.0.1", port_));
    }
    void TearDown() override { testpeers::Stop(peer_); }

    std::string Url(const std::string &path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string Xdo(const std::string &arguments) {
        return browsertest::Xdo(display_->name(), arguments);
    }
    // The browser on the links page, its window found and still.
    void Start(Program *browser) {
        window_ = browsertest::BrowserWindow(display_->name());
        ASSERT_FALSE(window_.empty()) << browser->Err();
        ASSERT_TRUE(WaitFor([&] {
            return browsertest::WindowName(display_->name(), window_) == "Links";
        })) << browser->Err();
        browsertest::SettleWindow(display_->name(), window_);
    }
    bool ScreenShows(const std::string &text, const char *font) {
        return WaitFor([&] { return testsupport::ScreenShowsText(display_->name(), font, text); });
    }
    bool StatusShows(const std::string &text) {
        return ScreenShows(text, "-*-helvetica-medium-r-normal-*-14-*-*-*-*-*-iso8859-1");
    }
    void CtrlClick(const char *at) {
        Xdo("mousemove --window " + window_ + " " + at + " keydown ctrl click 1 keyup ctrl");
    }
    // "Download Link to Disk" from the link's menu, by its mnemonic. A menu
    // that the click's own release took down again (it came before the menu
    // held the pointer) is asked for once more.
    void DownloadLink(const char *at) {
        const bool shown = WaitFor([&] {
            Xdo("mousemove --window " + window_ + " " + at + " click 3");
            return WaitFor(
                [&] {
                    return testsupport::ScreenShowsText(
                        display_->name(), "-*-helvetica-bold-o-normal-*-14-*-*-*-*-*-iso8859-1",
                        "Link to Disk");
                },
                30000);
        });
        ASSERT_TRUE(shown);
        Xdo("key w");
    }
    // How many pixels of the first link are in the active colour (red).
    int RedPixels() {
        const std::string count = testsupport::RunCommand(
            "env DISPLAY=" + display_->name() + " import -window " + window_ + " -crop " +
                kFirstLinkBox + " +repage -depth 8 txt:- | grep -ci '#FF0000'",
            120);
        return atoi(count.c_str());
    }
    static bool Exists(const std::string &path) {
        struct stat info;
        return lstat(path.c_str(), &info) == 0;
    }

    BrowserHome home_;
    testsupport::TempDir folder_{"ostrel-names"};
    std::string served_;
    int port_ = -1;
    pid_t peer_ = -1;
    std::string window_;
};

// A page links "Annual report" to /x/prefs, and others to a login shell's
// file and to the cookie jar: saved into the home of a fresh profile or
// into a download folder, each gets a harmless name, and the status line
// names the file written.
TEST_F(SavedNames, ALinkNeverSavesAsADotFileOrAFileTheBrowserKeeps) {
    const std::string downloads = home_.dir.File("downloads");
    mkdir(downloads.c_str(), 0700);
    for (const bool home : {true, false}) {
        SCOPED_TRACE(home ? "into the home" : "into the download folder");
        const std::string folder = home ? home_.Home() : downloads;
        if (!home)
            testsupport::WriteFile(home_.Home() + "/prefs",
                                   "[Velmarch;Ostrel] Download_Directory=" + downloads + " \n");
        Program browser(home_, display_->name(), {"-url", Url("/links.html")});
        ASSERT_NO_FATAL_FAILURE(Start(&browser));

        CtrlClick(kFirstLink);
        ASSERT_TRUE(
            browsertest::WaitForFileHolding(folder + "/prefs-download", "served /x/prefs\n"))
            << browser.Err();
        EXPECT_EQ(testsupport::ReadFile(folder + "/prefs-download"), "served /x/prefs\n");
        EXPECT_TRUE(StatusShows("Saved to " + folder + "/prefs-download")) << browser.Err();
        if (home) {
            EXPECT_FALSE(Exists(folder + "/prefs"));
        }

        ASSERT_NO_FATAL_FAILURE(DownloadLink(kSecondLink));
        ASSERT_TRUE(
            browsertest::WaitForFileHolding(folder + "/_bash_profile", "served /x/.bash_profile\n"))
            << browser.Err();
        EXPECT_EQ(testsupport::ReadFile(folder + "/_bash_profile"), "served /x/.bash_profile\n");
        EXPECT_TRUE(StatusShows("Saved to " + folder + "/_bash_profile")) << browser.Err();
        EXPECT_FALSE(Exists(folder + "/.bash_profile"));

        CtrlClick(kThirdLink);
        ASSERT_TRUE(browsertest::WaitForFile(folder + "/cookie-download.jar")) << browser.Err();
        EXPECT_TRUE(StatusShows("Saved to " + folder + "/cookie-download.jar")) << browser.Err();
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
    Program browser(home_, display_->name(), {"-url", Url("/links.html")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_EQ(RedPixels(), 0);
    CtrlClick(kFirstLink);
    ASSERT_TRUE(browsertest::WaitForFile(home_.Home() + "/prefs-download")) << browser.Err();
    EXPECT_TRUE(WaitFor([&] { return RedPixels() > 0; }))
        << "pressed, the link is drawn in the active colour";
    Xdo("mousemove --window " + window_ + " 500 450");
    EXPECT_TRUE(WaitFor([&] { return RedPixels() == 0; })) << browser.Err();
    browsertest::Screenshot(display_->name(), "root", "ui/windows/screenshots", "saved-link-left");
}

}  // namespace
