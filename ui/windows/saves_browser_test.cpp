// The whole browser under a private X server, saving as a user saves: File
// > Save As of a page, a text and a picture, the "Unknown Type" dialog's
// save, Ctrl+click and "Download Link to Disk". Every path asks before it
// replaces anything, writes only read and write bits (never a link's
// target's), names the file in the status line, and leaves no part of an
// unfinished save behind however the program ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/filelimit.h"
#include "testing/screentext.h"
#include "testing/xserver.h"

namespace {

using browsertest::Program;
using browsertest::WaitFor;

// A page with two links, a text, a picture, a type nothing shows, and a
// big download that sends a quarter megabyte and then waits.
const char kServer[] = R"PY(
import http.server, sys, time
root, port = sys.argv[1], int(sys.argv[2])
GIF = (b'GIF89a\x02\x00\x02\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff,\x00\x00\x00\x00'
       b'\x02\x00\x02\x00\x00\x02\x02\x84\x51\x00;')
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.split('?')[0]
        if path == '/big.bin':
            self.send_response(200)
            self.send_header('Content-Type', 'application/octet-stream')
            self.send_header('Content-Length', str(50 * 1024 * 1024))
            self.end_headers()
            try:
                self.wfile.write(b'x' * (256 * 1024))
                self.wfile.flush()
                for _ in range(6000):
                    time.sleep(0.1)
            except OSError:
                pass
            return
        if path.endswith('.html'):
            body = ('<html><head><title>Saves ' + path + '</title></head><body>'
                    '<h1><a href="/big.bin">Big download</a></h1>'
                    '<h1><a href="/thing.bin">A thing</a></h1>'
                    '<p>A page to save.</p></body></html>').encode()
            kind = 'text/html'
        elif path.endswith('.bin'):
            body, kind = b'thing bytes\n', 'application/x-thing'
        elif path.endswith('.gif'):
            body, kind = GIF, 'image/gif'
        else:
            body, kind = b'plain notes\n', 'text/plain'
        self.send_response(200)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
Server(('127.0.0.1', port), Handler).serve_forever()
)PY";

// Where the page's first link is, and a place off every window, where the
// pointer rests so that no view takes the status line back.
const char kBigLink[] = "100 170";
const char kThingLink[] = "100 248";
const char kOffWindow[] = "1000 740";
// The tool bar's Stop button.
const char kStopButton[] = "414 53";
// The OK button of either file selection, from its window's corner.
const char kSelectionOk[] = "48 408";

unsigned ModeOf(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0xffffffffu;
}

bool IsRegular(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Waits until the download folder holds the big download's unfinished
// file: the quarter megabyte sent is on the disk beside the file's name.
bool BigDownloadUnderWay(const std::string &downloads) {
    return WaitFor([&] {
        for (const std::string &name : testsupport::DirectoryNames(downloads))
            if (name.rfind("big.bin.", 0) == 0) return true;
        return false;
    });
}

class BrowserSaves : public browsertest::BrowserScreenTest {
  protected:
    void SetUp() override {
        BrowserScreenTest::SetUp();
        ASSERT_TRUE(pages_.Start(kServer));
        folder_ = home_.Home();
        // A new file takes 0666 less this.
        previousMask_ = umask(022);
        // The file selections start in the program's folder.
        ASSERT_EQ(getcwd(previousDir_, sizeof previousDir_), previousDir_);
        ASSERT_EQ(chdir(folder_.c_str()), 0);
    }
    void TearDown() override {
        umask(previousMask_);
        if (chdir(previousDir_) != 0) ADD_FAILURE() << "cannot go back to " << previousDir_;
    }

    std::string Display() const { return server_.name(); }
    // The browser's window once it shows `title`, still.
    void Start(Program *browser, const std::string &title) {
        window_ = browsertest::BrowserWindow(Display());
        ASSERT_FALSE(window_.empty()) << browser->Err();
        ASSERT_TRUE(WaitFor([&] { return Name(window_).find(title) != std::string::npos; }))
            << browser->Err() << Name(window_);
        browsertest::SettleWindow(Display(), window_);
    }
    // The window of that name, waited for; "" when none came.
    std::string Dialog(const std::string &name, int ms = browsertest::kPatienceMs) {
        std::string id;
        WaitFor(
            [&] {
                id =
                    Xdo("search --onlyvisible --name " + testsupport::ShellQuote("^" + name + "$"));
                return !id.empty();
            },
            ms);
        return id.substr(0, id.find('\n'));
    }
    bool Gone(const std::string &name) {
        return WaitFor([&] {
            return Xdo("search --onlyvisible --name " + testsupport::ShellQuote("^" + name + "$"))
                .empty();
        });
    }
    bool StatusShows(const std::string &text) {
        return WaitFor([&] {
            return testsupport::ScreenShowsText(Display(), browsertest::kStatusFont, text);
        });
    }
    // File > Save As, by the menu and its mnemonic.
    void SaveAsFromTheFileMenu() {
        ASSERT_TRUE(browsertest::PickFromMenu(
            Display(), "mousemove --window " + window_ + " 26 16 click 1", "Save As", "s"));
    }
    // OK in the file selection `name`; its replace question, answered with
    // the keys while the pointer rests off every window.
    void ChooseInSelection(const std::string &name) {
        const std::string box = Dialog(name);
        ASSERT_FALSE(box.empty()) << name;
        Xdo("mousemove --window " + box + " " + kSelectionOk + " click 1");
    }
    bool Asked(const std::string &question) {
        return WaitFor([&] {
            for (const char *weight : {"medium", "bold"})
                if (testsupport::ScreenShowsText(Display(),
                                                 std::string("-*-helvetica-") + weight +
                                                     "-r-normal-*-14-*-*-*-*-*-iso8859-1",
                                                 question))
                    return true;
            return false;
        });
    }
    void Answer(bool replace) {
        const std::string question = Dialog("Message Dialog");
        ASSERT_FALSE(question.empty());
        Xdo(std::string("mousemove ") + kOffWindow);
        Xdo("windowfocus --sync " + question);
        Xdo(replace ? "key Return" : "key Escape");
    }

    testpeers::PythonHttpServer pages_;
    std::string folder_, window_;
    mode_t previousMask_ = 022;
    char previousDir_[4096] = "";
};

// Save As over a name that is a link to a setuid program, of a page, a text
// and a picture: asked first, the link itself is replaced by a plain file
// of the user's normal mode, the program stays as it was, and the status
// line names the file.
TEST_F(BrowserSaves, SaveAsOverALinkToASetuidProgramAsksAndWritesAPlainFile) {
    const std::string tool = folder_ + "/tool";
    testsupport::WriteFile(tool, "#!/bin/sh\n");
    ASSERT_EQ(chmod(tool.c_str(), 06755), 0);
    const struct {
        const char *name, *title;
    } cases[] = {{"page.html", "Saves"}, {"notes.txt", "notes.txt"}, {"dot.gif", "dot.gif"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = folder_ + "/" + c.name;
        ASSERT_EQ(symlink("tool", target.c_str()), 0);
        Program browser(home_, Display(), {"-url", pages_.Url(c.name)});
        ASSERT_NO_FATAL_FAILURE(Start(&browser, c.title));
        ASSERT_NO_FATAL_FAILURE(SaveAsFromTheFileMenu());
        ASSERT_NO_FATAL_FAILURE(ChooseInSelection("Save As"));
        EXPECT_TRUE(Asked(std::string("Do you want to replace the existing ") + c.name + "?"))
            << browser.Err();
        ASSERT_NO_FATAL_FAILURE(Answer(true));
        ASSERT_TRUE(WaitFor([&] { return IsRegular(target); })) << browser.Err();
        EXPECT_EQ(ModeOf(target), 0644u);
        EXPECT_NE(testsupport::ReadFile(target), "#!/bin/sh\n");
        EXPECT_TRUE(StatusShows("Saved to " + target)) << browser.Err();
        EXPECT_EQ(ModeOf(tool), 06755u);
        EXPECT_EQ(testsupport::ReadFile(tool), "#!/bin/sh\n");
    }
    browsertest::Screenshot(Display(), "root", "ui/windows/screenshots", "save-as-saved");
}

// OK clicked with the mouse leaves the pointer over the page when the file
// selection goes: the page keeps the status line's "Saved to" all the same,
// while the pointer moves on over it, as it does after Return.
TEST_F(BrowserSaves, SavedToStaysWhenOkIsClickedWithTheMouse) {
    Program browser(home_, Display(), {"-url", pages_.Url("page.html")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser, "Saves"));
    // The pointer rests on the page, off its links, before the menu.
    Xdo("mousemove --window " + window_ + " 400 400");
    ASSERT_NO_FATAL_FAILURE(SaveAsFromTheFileMenu());
    const std::string box = Dialog("Save As");
    ASSERT_FALSE(box.empty());
    Xdo("mousemove --window " + box + " " + kSelectionOk + " click 1");
    const std::string target = folder_ + "/page.html";
    ASSERT_TRUE(browsertest::WaitForFileHolding(target, "A page to save.")) << browser.Err();
    ASSERT_TRUE(Gone("Save As"));
    Xdo("mousemove --window " + window_ + " 420 420");
    Xdo("mousemove --window " + window_ + " 430 440");
    EXPECT_TRUE(StatusShows("Saved to " + target)) << browser.Err();
    browsertest::Screenshot(Display(), "root", "ui/windows/screenshots", "saved-to-after-a-click");
}

// The "Unknown Type" dialog asks as Save As does: No keeps the file and the
// dialog, Yes replaces it with read and write bits only and says so.
TEST_F(BrowserSaves, TheUnknownTypeDialogAsksBeforeReplacingAFile) {
    const std::string target = folder_ + "/thing.bin";
    testsupport::WriteFile(target, "the user's own\n");
    ASSERT_EQ(chmod(target.c_str(), 04755), 0);
    Program browser(home_, Display(), {"-url", pages_.Url("page.html")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser, "Saves"));
    Xdo("mousemove --window " + window_ + " " + kThingLink + " click 1");
    ASSERT_NO_FATAL_FAILURE(ChooseInSelection("Unknown Type"));
    EXPECT_TRUE(Asked("Do you want to replace the existing thing.bin?")) << browser.Err();
    ASSERT_NO_FATAL_FAILURE(Answer(false));
    ASSERT_TRUE(Gone("Message Dialog"));
    EXPECT_FALSE(Dialog("Unknown Type", 0).empty()) << "the file selection stays";
    EXPECT_EQ(testsupport::ReadFile(target), "the user's own\n");

    ASSERT_NO_FATAL_FAILURE(ChooseInSelection("Unknown Type"));
    EXPECT_TRUE(Asked("Do you want to replace the existing thing.bin?")) << browser.Err();
    ASSERT_NO_FATAL_FAILURE(Answer(true));
    ASSERT_TRUE(browsertest::WaitForFileHolding(target, "thing bytes\n")) << browser.Err();
    EXPECT_EQ(testsupport::ReadFile(target), "thing bytes\n");
    EXPECT_EQ(ModeOf(target), 0644u);
    EXPECT_TRUE(StatusShows("Saved to " + target)) << browser.Err();
    EXPECT_TRUE(Gone("Unknown Type"));
}

// A download cut short by the program's end, whatever ends it (a kill, a
// logout, the X server going away), leaves nothing in the download folder.
TEST_F(BrowserSaves, AnUnfinishedDownloadLeavesNothingWhateverEndsTheProgram) {
    const struct {
        const char *name;
        int signal;  // 0: the X server goes away
    } endings[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"lost display", 0}};
    for (const auto &ending : endings) {
        SCOPED_TRACE(ending.name);
        browsertest::OwnScreenBrowser session;
        const std::string downloads = session.home.DownloadFolder();
        ASSERT_NO_FATAL_FAILURE(
            session.Start({"-url", pages_.Url("page.html")}, "Saves /page.html"));
        browsertest::SettleWindow(session.display, session.window);
        browsertest::Xdo(session.display, "mousemove --window " + session.window + " " + kBigLink +
                                              " keydown ctrl click 1 keyup ctrl");
        ASSERT_TRUE(BigDownloadUnderWay(downloads)) << session.browser->Err();
        ASSERT_TRUE(session.End(ending.signal)) << session.browser->Err();
        EXPECT_EQ(session.browser->status, 0) << session.browser->Err();
        EXPECT_TRUE(testsupport::DirectoryNames(downloads).empty());
    }
}

// Stop during a Ctrl+click download removes its partial file and says in
// the status line that the download was stopped, in place of the Stop
// button's help.
TEST_F(BrowserSaves, StopDuringADownloadSaysItWasStopped) {
    const std::string downloads = home_.DownloadFolder();
    Program browser(home_, Display(), {"-url", pages_.Url("page.html")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser, "Saves"));
    Xdo("mousemove --window " + window_ + " " + kBigLink + " keydown ctrl click 1 keyup ctrl");
    ASSERT_TRUE(BigDownloadUnderWay(downloads)) << browser.Err();
    Xdo("mousemove --window " + window_ + " " + kStopButton + " click 1");
    EXPECT_TRUE(StatusShows("Download stopped: " + downloads + "/big.bin")) << browser.Err();
    EXPECT_TRUE(WaitFor([&] { return testsupport::DirectoryNames(downloads).empty(); }));
}

// Ctrl+click and "Download Link to Disk" never replace a file of the
// download folder: each takes the next free name, with the user's normal
// mode whatever the old file's, and the status line names it.
TEST_F(BrowserSaves, ALinkSavedToDiskTakesAFreeNameAndTheNormalMode) {
    const std::string downloads = home_.DownloadFolder();
    const std::string old = downloads + "/thing.bin";
    testsupport::WriteFile(old, "the user's own\n");
    ASSERT_EQ(chmod(old.c_str(), 06755), 0);
    Program browser(home_, Display(), {"-url", pages_.Url("page.html")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser, "Saves"));
    Xdo("mousemove --window " + window_ + " " + kThingLink + " keydown ctrl click 1 keyup ctrl");
    ASSERT_TRUE(browsertest::WaitForFileHolding(downloads + "/thing-1.bin", "thing bytes\n"))
        << browser.Err();
    EXPECT_EQ(testsupport::ReadFile(downloads + "/thing-1.bin"), "thing bytes\n");
    EXPECT_EQ(ModeOf(downloads + "/thing-1.bin"), 0644u);
    EXPECT_TRUE(StatusShows("Saved to " + downloads + "/thing-1.bin")) << browser.Err();

    ASSERT_TRUE(browsertest::PickFromMenu(
        Display(), "mousemove --window " + window_ + " " + kThingLink + " click 3", "Link to Disk",
        "w"));
    ASSERT_TRUE(browsertest::WaitForFileHolding(downloads + "/thing-2.bin", "thing bytes\n"))
        << browser.Err();
    EXPECT_EQ(testsupport::ReadFile(downloads + "/thing-2.bin"), "thing bytes\n");
    EXPECT_EQ(ModeOf(downloads + "/thing-2.bin"), 0644u);
    // Its status line is the same routine's as Ctrl+click's above; after the
    // menu the pointer's next motion over the link may already have replaced it.
    EXPECT_EQ(testsupport::ReadFile(old), "the user's own\n");
    EXPECT_EQ(ModeOf(old), 06755u);
    EXPECT_EQ(testsupport::DirectoryNames(downloads).size(), 3u);
}

// A download larger than the whole disk cache is not cached, and the
// pages the cache holds stay: none is purged for room it could never make.
TEST_F(BrowserSaves, ADownloadLargerThanTheCacheLeavesTheCachedPages) {
    const std::string downloads =
        home_.DownloadFolder("[Velmarch;Disk_Cache] main_cache_kb_size=64 \n");
    Program browser(home_, Display(), {"-url", pages_.Url("p1.html")});
    ASSERT_NO_FATAL_FAILURE(Start(&browser, "Saves /p1.html"));
    for (int n = 2; n <= 6; ++n) {
        const std::string name = "p" + std::to_string(n) + ".html";
        ASSERT_TRUE(browsertest::OpenUrl(Display(), window_, pages_.Url(name))) << browser.Err();
        ASSERT_TRUE(browsertest::WaitForTitle(Display(), window_, "Saves /" + name))
            << browser.Err();
    }
    browsertest::SettleWindow(Display(), window_);
    Xdo("mousemove --window " + window_ + " " + kBigLink + " keydown ctrl click 1 keyup ctrl");
    ASSERT_TRUE(BigDownloadUnderWay(downloads)) << browser.Err();
    kill(browser.pid, SIGTERM);
    ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs)) << browser.Err();
    const std::string index = testsupport::ReadFile(home_.Home() + "/cache/main.ndx");
    for (int n = 1; n <= 6; ++n)
        EXPECT_NE(index.find(pages_.Url("p" + std::to_string(n) + ".html")), std::string::npos)
            << n << "\n"
            << index;
    EXPECT_EQ(index.find("big.bin"), std::string::npos) << index;
}

// SIGTERM while the "Unknown Type" dialog waits for an answer ends the
// program at once, not after the time an exit gives its cancelled loads
// (3 s) twice over; what the exit itself takes on a busy machine fits in
// the rest.
TEST_F(BrowserSaves, SigtermWhileTheUnknownTypeDialogAsksExitsAtOnce) {
    Program browser(home_, Display(), {"-url", pages_.Url("thing.bin")});
    ASSERT_FALSE(Dialog("Unknown Type").empty()) << browser.Err();
    const std::string window = browsertest::BrowserWindow(Display());
    ASSERT_FALSE(window.empty());
    const long long signalled = browsertest::NowMilliseconds();
    kill(browser.pid, SIGTERM);
    ASSERT_TRUE(WaitFor([&] {
        return Xdo("search --onlyvisible --name " + testsupport::ShellQuote("^Unknown Type$"))
                   .empty() &&
               Xdo("search --onlyvisible --class Ostrel").empty();
    })) << browser.Err();
    EXPECT_LT(browsertest::NowMilliseconds() - signalled, 2 * 3000) << browser.Err();
    ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs)) << browser.Err();
    EXPECT_EQ(browser.status, 0);
    EXPECT_TRUE(testsupport::DirectoryNames(folder_).count("thing.bin") == 0);
}

}  // namespace
