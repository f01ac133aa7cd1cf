// The browser program under a private X server with the user's own files:
// the preferences file is written only when OK in Preferences changed
// something, and a viewers file the browser cannot take as its format is
// kept as it is, even through a link, while the window says why.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/screentext.h"

namespace {

using browsertest::Program;
using browsertest::WaitFor;

// The fonts dialogs may draw their buttons in (the Preferences dialog's
// are the menus' font).
const char *const kButtonFonts[] = {browsertest::kMenuFont, browsertest::kStatusFont,
                                    "-*-helvetica-bold-r-normal-*-12-*-*-*-*-*-iso8859-1",
                                    "-*-helvetica-medium-r-normal-*-12-*-*-*-*-*-iso8859-1",
                                    "-*-helvetica-bold-r-normal-*-14-*-*-*-*-*-iso8859-1"};

class BrowserUserFiles : public browsertest::BrowserWindowScreenTest {
  protected:
    BrowserUserFiles() : BrowserWindowScreenTest("user-files-screens") {}

    std::string Page(const std::string &title) {
        const std::string path = home_.dir.File("page.html");
        testsupport::WriteFile(path, "<title>" + title + "</title><p>A page of the user's.");
        return path;
    }
    // Edit, Preferences ..., then OK in the dialog; true once it went.
    bool PreferencesOk() {
        if (!browsertest::PickFromMenu(Display(),
                                       "mousemove --window " + window_ + " 72 16 click 1",
                                       "Preferences ...", "r")) {
            ADD_FAILURE() << "no Preferences item";
            return false;
        }
        if (!WaitFor([&] { return !Xdo("search --onlyvisible --name '^Preferences$'").empty(); })) {
            Screenshot("preferences-not-shown");
            ADD_FAILURE() << "no Preferences dialog";
            return false;
        }
        int at[2] = {0, 0};
        if (!WaitFor([&] {
                for (const char *font : kButtonFonts)
                    if (testsupport::ScreenShowsText(Display(), font, "OK", 0, -1, at)) return true;
                return false;
            })) {
            Screenshot("preferences-without-ok");
            ADD_FAILURE() << "no OK button";
            return false;
        }
        Screenshot("preferences-open");
        // A click the dialog did not take in yet (a busy machine) is made
        // again while it shows.
        return WaitFor([&] {
            Xdo("mousemove " + std::to_string(at[0] + 4) + " " + std::to_string(at[1] + 4) +
                " click 1");
            return WaitFor(
                [&] { return Xdo("search --onlyvisible --name '^Preferences$'").empty(); }, 5000);
        });
    }
};

struct FileId {
    ino_t inode = 0;
    struct timespec changed = {};
    bool operator==(const FileId &o) const {
        return inode == o.inode && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

FileId IdOf(const std::string &path) {
    struct stat info;
    FileId id;
    if (lstat(path.c_str(), &info) == 0) id = {info.st_ino, info.st_ctim};
    return id;
}

// OK with nothing changed writes nothing: the preferences file stays the
// very file it was (its inode, its time), not a new one of the same bytes.
TEST_F(BrowserUserFiles, PreferencesOkWithNothingChangedWritesNothing) {
    const std::string prefs = home_.Home() + "/prefs";
    testsupport::WriteFile(prefs, "[Velmarch;Ostrel] Home_URL=" + Page("Start") + " \n");
    Program browser(home_, Display(), {"-url", Page("Start")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("Start")) << Name() << browser.Err();
    Settle();
    // The first OK writes what the dialog adds to a file of one line.
    ASSERT_TRUE(PreferencesOk()) << browser.Err();
    ASSERT_TRUE(WaitFor([&] { return !(IdOf(prefs) == FileId{}); }));
    const FileId first = IdOf(prefs);
    const std::string bytes = testsupport::ReadFile(prefs);
    ASSERT_NE(bytes.find("Home_URL="), std::string::npos) << bytes;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(PreferencesOk()) << browser.Err();
        Settle();
        EXPECT_TRUE(IdOf(prefs) == first) << "written again, round " << round;
        EXPECT_EQ(testsupport::ReadFile(prefs), bytes);
    }
    // Nothing left beside it either.
    EXPECT_NE(access((prefs + "$$").c_str(), F_OK), 0);
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// A viewers file whose first line is not its header (a file of another
// program's, or one edited by hand), reached through a link as a user who
// keeps such files elsewhere has it: the browser starts, the window says
// why the file is not taken, and the file, the link and the file it leads
// to stay byte for byte as they were, through the start and the end.
TEST_F(BrowserUserFiles, AViewersFileWithoutItsHeaderIsKeptAndTheWindowSaysWhy) {
    const std::string kept = home_.dir.File("dotfiles");
    mkdir(kept.c_str(), 0700);
    const std::string target = kept + "/viewers";
    const std::string text =
        "MIME: image/x-site\n Description: Site Images\n Suffixes: .si\n Encoding: binary\n"
        " ViewerApp: xsite %s\n Present: EXTERNAL\n";
    testsupport::WriteFile(target, text);
    const std::string link = home_.Home() + "/viewers";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    testsupport::WriteFile(home_.Home() + "/prefs",
                           "[Velmarch;Ostrel] Viewers_File=" + link + " \n");
    const FileId before = IdOf(target), linkBefore = IdOf(link);

    Program browser(home_, Display(), {"-url", Page("Start")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("Start")) << Name() << browser.Err();
    // The note's lines break where the path's width has them break: its
    // start is on the screen, and all of it on standard error (below).
    EXPECT_TRUE(ScreenShows("The viewers file " + home_.dir.path.substr(0, 4))) << browser.Err();
    Screenshot("viewers-file-kept");
    kill(browser.pid, SIGTERM);
    ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs)) << browser.Err();
    EXPECT_EQ(testsupport::ReadFile(target), text);
    EXPECT_TRUE(IdOf(target) == before);
    EXPECT_TRUE(IdOf(link) == linkBefore);
    char led[4096] = "";
    const ssize_t n = readlink(link.c_str(), led, sizeof led - 1);
    EXPECT_EQ(std::string(led, n > 0 ? size_t(n) : 0), target);
    EXPECT_NE(browser.Err().find("The viewers file " + link + " does not begin with the line"),
              std::string::npos)
        << browser.Err();
}

}  // namespace
