// The whole browser under a private X server against a hostile server
// (ui/windows/testdata/hostile_pages.py): pictures no X pixmap can hold,
// redirects and client pull to local files and mail, pages that would log
// in at an FTP server (ui/windows/testdata/ftp_greeter.py), Save Link into a
// folder that already holds the name and into the user's home, pages and a
// picture that load themselves again for ever, Stop on a page of very many
// frames and answers that never end; refused redirects, missing files and
// failed downloads say why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "protocols/testpeers.h"
#include "testing/browser_program.h"
#include "testing/browser_screen.h"
#include "testing/process.h"
#include "testing/python.h"
#include "testing/screentext.h"
#include "ui/windows/served_pages_test_support.h"

namespace {

using browsertest::Program;
using browsertest::WaitFor;

// Where the window's controls are: the tool bar's Stop button (and a pixel
// of its red sign, shown while a load is under way), the globe at the URL
// field's right and the back arrow at its left.
const char kStopButton[] = "414 53";
const int kStopSignX = 407, kStopSignY = 53;
const char kGlobe[] = "673 92";
const char kBackArrow[] = "26 92";

class HostileBrowser : public browsertest::HostilePagesTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(HostilePagesTest::SetUp());
        // A small real JPEG, made by an independent tool; the server claims
        // other sizes in its frame header.
        testsupport::RunCommand("convert -size 16x16 xc:red -interlace none " +
                                    testsupport::ShellQuote(served_ + "/small.jpg"),
                                60);
        testpeers::Own(served_ + "/small.jpg");
    }

    bool ShowsUrlEndingIn(const std::string &tail, int ms = browsertest::kPatienceMs) {
        return WaitFor(
            [&] {
                const std::string name = Name();
                return name.size() >= tail.size() &&
                       name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
            },
            ms);
    }
    // Whether the Stop button shows its red sign: a load is under way.
    bool Loading() {
        const std::string pixel = testsupport::RunCommand(
            "env DISPLAY=" + Display() + " import -window " + window_ + " -crop 1x1+" +
                std::to_string(kStopSignX) + "+" + std::to_string(kStopSignY) +
                " -depth 8 rgb:- | od -An -tu1",
            120);
        int red = 0, green = 0, blue = 0;
        return std::sscanf(pixel.c_str(), "%d %d %d", &red, &green, &blue) == 3 && red > 150 &&
               green < 100;
    }
};

TEST_F(HostileBrowser, PicturesWiderOrTallerThanAPixmapCanHoldAreShownAndTheBrowserGoesOn) {
    // The sides X cannot hold, in frames, by client pull and typed.
    const char *const pictures[] = {"/gif/40000x1", "/gif/1x40000", "/gif/32768x1", "/jpeg/40000x1",
                                    "/xbm/40000x2"};
    std::string frames =
        "<html><head><title>Five pictures</title></head><frameset rows=\"20%,20%,20%,20%,20%\">";
    for (const char *picture : pictures) frames += std::string("<frame src=\"") + picture + "\">";
    frames += "</frameset></html>";
    const std::string first = Page("frames.html", frames);
    const std::string pull = Page("pull.html",
                                  "<html><head><title>Pull</title>"
                                  "<meta http-equiv=\"refresh\" content=\"0; url=/gif/1x40000\">"
                                  "</head><body><p>On to a tall picture.</body></html>");
    const std::string after =
        Page("after.html", "<title>Still here</title><p>The browser goes on.");

    Program browser(home_, Display(), {"-url", first});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("Five pictures")) << Name() << browser.Err();
    for (const char *picture : pictures)
        ASSERT_TRUE(WaitFor([&] { return Requests(picture) > 0; })) << picture << "\n" << PeerLog();
    Settle();
    Screenshot("hostile-wide-frames");

    Open(pull);
    ASSERT_TRUE(ShowsUrlEndingIn("/gif/1x40000")) << Name() << browser.Err();
    Settle();
    Open(Url("/jpeg/1x40000"));
    ASSERT_TRUE(ShowsUrlEndingIn("/jpeg/1x40000")) << Name() << browser.Err();
    Settle();
    Screenshot("hostile-tall-jpeg");

    Open(after);
    EXPECT_TRUE(Shows("Still here")) << Name() << browser.Err();
    EXPECT_FALSE(browser.Wait(0)) << "the browser ended with " << browser.status << "\n"
                                  << browser.Err();
    EXPECT_EQ(browser.Err().find("BadAlloc"), std::string::npos) << browser.Err();
}

TEST_F(HostileBrowser, AServerCannotSendTheBrowserToLocalFilesOrMailByItself) {
    const std::string secret = home_.dir.File("secret.txt");
    testsupport::WriteFile(secret, "not for the server\n");
    const std::string after = Page("after.html", "<title>Still here</title><p>Back on the web.");
    const std::string pulled = Page("pulled.html", "<title>Pulled</title><p>Pulled here.");
    Program browser(home_, Display(), {"-url", after});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("Still here")) << Name() << browser.Err();

    // A redirect to a refused URL ends in the error page, which says what
    // kind of address the server sent the browser to.
    for (const std::string &to : {"file://" + secret, std::string("mailto:desk@x.example")}) {
        SCOPED_TRACE(to);
        Open(Url("/redirect?" + to));
        EXPECT_TRUE(Shows("Error")) << Name() << browser.Err();
        const std::string scheme = to.substr(0, to.find(':'));
        const std::string text = PageText();
        EXPECT_NE(text.find("Error: Invalid Server Redirect"), std::string::npos) << text;
        EXPECT_NE(text.find("The server redirected the current request to a kind of address "
                            "that a remote page may not open (" +
                            scheme + ":)."),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("failed to specify a new location"), std::string::npos) << text;
        Screenshot("hostile-refused-redirect-" + scheme);
        Open(after);
        ASSERT_TRUE(Shows("Still here")) << Name() << browser.Err();
    }

    // Client pull goes on to the web (in about a second) but never to a
    // refused URL: the picture stays.
    Open(Url("/pull?" + pulled));
    ASSERT_TRUE(Shows("Pulled")) << Name() << browser.Err();
    for (const std::string &to : {"file://" + secret, std::string("mailto:desk@x.example")}) {
        SCOPED_TRACE(to);
        Open(Url("/pull?" + to));
        ASSERT_TRUE(WaitFor([&] { return Requests("/pull?" + to) == 1 && Name() != "Pulled"; }))
            << Name();
        auto refused = [&] {
            const std::string name = Name();
            return name.rfind("file:", 0) == 0 || name.rfind("mailto:", 0) == 0;
        };
        EXPECT_FALSE(WaitFor(refused, 4000)) << Name();
    }
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// A page may not make the browser send a user name and password anywhere:
// pictures, refresh, redirects and a picture's Refresh to an ftp: URL that
// names a user never reach the server, while the user's own typed URL and
// clicked link do log in.
TEST_F(HostileBrowser, APageCannotMakeTheBrowserLogInAtAnFtpServer) {
    const std::string ftpLog = home_.dir.File("ftp.log");
    const browsertest::FtpGreeter greeter(ftpLog);
    ASSERT_TRUE(greeter.Listening());
    const int ftpPort = greeter.port;
    auto login = [&](const std::string &user, const std::string &password) {
        return "ftp://" + user + ":" + password + "@127.0.0.1:" + std::to_string(ftpPort) +
               "/x.gif";
    };
    auto logged = [&](const std::string &line) {
        return testsupport::ReadFile(ftpLog).find(line + "\n") != std::string::npos;
    };
    const std::string picture =
        Page("picture.html", "<title>Picture</title><h1><a href=\"" + login("alice", "clicked") +
                                 "\">Log in as alice</a></h1><p><img src=\"" +
                                 login("victim", "picture") + "\" alt=\"A picture\">");
    const std::string refresh = Page(
        "refresh.html", "<title>Refresh</title><meta http-equiv=\"refresh\" content=\"0; url=" +
                            login("victim", "refresh") + "\"><p>On to the server.");
    Program browser(home_, Display(), {"-url", picture});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("Picture")) << Name() << browser.Err();
    Settle();
    Screenshot("hostile-ftp-login-picture");

    Open(refresh);
    ASSERT_TRUE(Shows("Refresh")) << Name() << browser.Err();
    // The refresh would come within a second or two.
    EXPECT_FALSE(WaitFor([&] { return logged("PASS refresh"); }, 4000))
        << testsupport::ReadFile(ftpLog);
    // A redirect ends in the error page, which says why.
    Open(Url("/redirect?" + login("victim", "redirect")));
    EXPECT_TRUE(Shows("Error")) << Name() << browser.Err();
    const std::string text = PageText();
    EXPECT_NE(text.find("The server redirected the current request to an FTP address that names "
                        "a user: a remote page may not make the browser log in."),
              std::string::npos)
        << text;
    Open(Url("/pull?" + login("victim", "pull")));
    ASSERT_TRUE(WaitFor([&] { return Requests("/pull?" + login("victim", "pull")) == 1; }))
        << PeerLog();
    EXPECT_FALSE(WaitFor([&] { return logged("PASS pull"); }, 4000))
        << testsupport::ReadFile(ftpLog);

    // The user's own: typed, then a link clicked.
    Open(login("alice", "typed"));
    ASSERT_TRUE(WaitFor([&] { return logged("PASS typed"); })) << testsupport::ReadFile(ftpLog);
    Open(picture);
    ASSERT_TRUE(Shows("Picture")) << Name() << browser.Err();
    Settle();
    Xdo("mousemove --window " + window_ + " 60 150 click 1");
    ASSERT_TRUE(WaitFor([&] { return logged("PASS clicked"); })) << testsupport::ReadFile(ftpLog);

    const std::string log = testsupport::ReadFile(ftpLog);
    EXPECT_EQ(log.find("victim"), std::string::npos) << log;
    for (const char *password : {"picture", "refresh", "redirect", "pull"})
        EXPECT_FALSE(logged(std::string("PASS ") + password)) << log;
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

TEST_F(HostileBrowser, SaveLinkNamesTheFileByItsPathAndKeepsWhatTheFolderHolds) {
    const std::string folder = home_.DownloadFolder();
    testsupport::WriteFile(folder + "/.profile", "mine\n");
    testsupport::WriteFile(folder + "/ok.html", "an older page\n");
    const std::string served = "<title>OK</title><p>The server's page.\n";
    Page("ok.html", served);
    const std::string links = Page("links.html",
                                   "<html><head><title>Links</title></head><body>"
                                   "<h1><a href=\"/ok.html?report=/.profile\">Report report "
                                   "report</a></h1></body></html>");
    Program browser(home_, Display(), {"-url", links});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("Links")) << Name() << browser.Err();
    Settle();
    Screenshot("hostile-save-link");

    // Ctrl+click saves the link's document in the download folder.
    Xdo("mousemove --window " + window_ + " 60 150 keydown ctrl click 1 keyup ctrl");
    ASSERT_TRUE(WaitFor([&] { return testsupport::ReadFile(folder + "/ok-1.html") == served; }))
        << PeerLog() << browser.Err();
    EXPECT_EQ(testsupport::ReadFile(folder + "/.profile"), "mine\n");
    EXPECT_EQ(testsupport::ReadFile(folder + "/ok.html"), "an older page\n");
    EXPECT_EQ(Requests("/ok.html?report=/.profile"), 1);
}

// Without a download folder of the user's choice, a Ctrl+clicked link
// lands in the user's home, not in the folder the browser was started from
// nor in its installation, and the status line says where; a link that
// cannot be fetched says why.
TEST_F(HostileBrowser, ACtrlClickedLinkLandsInTheUsersHomeAndTheStatusLineSaysWhere) {
    const std::string served = "The report.\n";
    Page("report.txt", served);
    const int dead = testpeers::FreePort();
    const std::string links =
        Page("links.html",
             "<html><head><title>Links</title></head><body>"
             "<h1><a href=\"/report.txt\">Report report report</a></h1>"
             "<h1><a href=\"http://127.0.0.1:" +
                 std::to_string(dead) +
                 "/x\">Nobody listens</a></h1>"
                 "<h1><a href=\"ftp://alice:secret@127.0.0.1:" +
                 std::to_string(dead) + "/y\">Nobody logs in</a></h1></body></html>");
    // The browser is started from a folder of its own.
    testsupport::TempDir started("ostrel-started");
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(chdir(started.path.c_str()), 0);
    Program browser(home_, Display(), {"-url", links});
    ASSERT_EQ(chdir(before), 0);
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("Links")) << Name() << browser.Err();
    Settle();

    const std::string saved = home_.Home() + "/report.txt";
    Xdo("mousemove --window " + window_ + " 60 150 keydown ctrl click 1 keyup ctrl");
    ASSERT_TRUE(WaitFor([&] { return testsupport::ReadFile(saved) == served; }))
        << PeerLog() << browser.Err();
    EXPECT_TRUE(ScreenShows("Saved to " + saved)) << browser.Err();
    Screenshot("hostile-saved-to-home");
    struct stat info;
    EXPECT_NE(stat((started.path + "/report.txt").c_str(), &info), 0);
    EXPECT_NE(stat((home_.Root() + "/report.txt").c_str(), &info), 0);
    EXPECT_EQ(Requests("/report.txt"), 1);

    // The name is taken now: the next copy is numbered, and the line names it.
    Xdo("mousemove --window " + window_ + " 60 150 keydown ctrl click 1 keyup ctrl");
    const std::string again = home_.Home() + "/report-1.txt";
    ASSERT_TRUE(WaitFor([&] { return testsupport::ReadFile(again) == served; }))
        << PeerLog() << browser.Err();
    EXPECT_TRUE(ScreenShows("Saved to " + again)) << browser.Err();

    // A link nobody answers: the message says why nothing was saved.
    Xdo("mousemove --window " + window_ + " 60 245 keydown ctrl click 1 keyup ctrl");
    EXPECT_TRUE(
        ScreenShows("Unable to download 'http://127.0.0.1:" + std::to_string(dead) + "/x'."))
        << browser.Err();
    EXPECT_TRUE(ScreenShows("Could not connect to the")) << browser.Err();
    Screenshot("hostile-download-failed");
    EXPECT_NE(stat((home_.Home() + "/x").c_str(), &info), 0);
    // Nor does the message show the password of the link it names.
    Xdo("mousemove --window " + window_ + " 60 340 keydown ctrl click 1 keyup ctrl");
    EXPECT_TRUE(
        ScreenShows("Unable to download 'ftp://alice@127.0.0.1:" + std::to_string(dead) + "/y'."))
        << browser.Err();
    EXPECT_FALSE(ScreenShows("secret", 0)) << browser.Err();
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// A local file that is not there has a page of its own, which names its
// path and why; the error is not called unknown, nor given a number that
// reads as the server's 403.
TEST_F(HostileBrowser, AMissingLocalFileNamesItsPathAndTheSystemsReason) {
    const std::string missing = home_.dir.File("nothere.html");
    Program browser(home_, Display(), {"-url", "file://" + missing});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("Error")) << Name() << browser.Err();
    const std::string text = PageText();
    // Right under the heading.
    EXPECT_NE(text.find("Error: Local File Could not read " + missing +
                        ": there is no such file. Unable to access"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("unknown"), std::string::npos) << text;
    EXPECT_EQ(text.find("403"), std::string::npos) << text;
    Screenshot("hostile-missing-file");
}

TEST_F(HostileBrowser, StopEndsAPageThatLoadsItselfAgainForEver) {
    // A META refresh, a Refresh header and a picture's client pull, each
    // loading the same URL again a second after it came. Between the loads
    // nothing is under way, but the tool bar's Stop button still stops.
    const std::string first = Page("first.html", "<title>First</title><p>Where it starts.");
    Program browser(home_, Display(), {"-url", first});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("First")) << Name() << browser.Err();
    struct Loop {
        const char *path;
        const char *stop;
    };
    for (const Loop &loop : {Loop{"/again", kStopButton}, Loop{"/again-header", kStopButton},
                             Loop{"/pull-again", kStopButton}, Loop{"/again", kGlobe}}) {
        SCOPED_TRACE(std::string(loop.path) + " stopped at " + loop.stop);
        const int before = Requests(loop.path);
        Open(Url(loop.path));
        ASSERT_TRUE(WaitFor([&] { return Requests(loop.path) >= before + 3; }))
            << PeerLog() << browser.Err();
        Xdo("mousemove --window " + window_ + " " + loop.stop + " click 1");
        // A load under way when Stop came may still reach the server.
        const int atStop = Requests(loop.path) + 1;
        EXPECT_FALSE(WaitFor([&] { return Requests(loop.path) > atStop; }, 3000))
            << Requests(loop.path) - atStop << " more requests after Stop";
    }
    Settle();
    Screenshot("hostile-refresh-stopped");

    // A URL typed while the page waits to load itself again wins, though it
    // takes longer than the wait. The wait leaves time to type: the URL
    // field takes nothing while a load is under way.
    Open(Url("/again?5"));
    ASSERT_TRUE(WaitFor([&] { return Requests("/again?5") > 0; })) << PeerLog();
    Settle();
    Open(Url("/slow?8"));
    EXPECT_TRUE(Shows("Slow")) << Name() << "\n" << PeerLog();
    const int shown = Requests("/again?5");
    EXPECT_FALSE(WaitFor([&] { return Requests("/again?5") > shown; }, 6000))
        << "the page loaded itself again over the typed one";
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

TEST_F(HostileBrowser, StopOnAPageOfManyFramesSettlesTheWindowAtOnce) {
    // Thousands of frames, of which the window gives a pane to as many as
    // it has room for (some forty at its first size).
    const std::string frames = "60x60";
    const int count = 3600;
    const std::string after = Page("after.html", "<title>After</title><p>Typed after Stop.");
    auto frameRequests = [&] {
        const std::string log = PeerLog();
        int requests = 0;
        for (size_t at = log.find("GET /frame?"); at != std::string::npos;
             at = log.find("GET /frame?", at + 1))
            ++requests;
        return requests;
    };
    // Types a URL once the window's loads have ended and waits for its
    // page.
    auto typedLoads = [&](const std::string &query) {
        if (!WaitFor([&] { return !Loading(); })) return false;
        Open(after + query);
        return Shows("After");
    };
    Program browser(home_, Display(), {"-url", Url("/frames?" + frames)});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));

    // Frames that keep every connection busy: Stop comes with thousands of
    // them waiting.
    ASSERT_TRUE(WaitFor([&] { return frameRequests() >= 20; })) << PeerLog() << browser.Err();
    Xdo("mousemove --window " + window_ + " " + kStopButton + " click 1");
    // The connections open when Stop came (five at most) may still reach
    // the server.
    const int atStop = frameRequests() + 5;
    EXPECT_TRUE(typedLoads("")) << "still " << frameRequests() << " frame requests\n"
                                << Name() << browser.Err();
    EXPECT_FALSE(WaitFor([&] { return frameRequests() > atStop; }, 3000))
        << frameRequests() - atStop << " more frame requests after Stop";
    EXPECT_LT(frameRequests(), count);

    // Frames that answer at once: the panes are filled when Stop comes, and
    // the window gets them back when the user returns to the page.
    const int before = frameRequests();
    Open(Url("/frames?" + frames + "&quick"));
    ASSERT_TRUE(WaitFor([&] { return frameRequests() >= before + 30; }))
        << frameRequests() - before << " frames\n"
        << browser.Err();
    Xdo("mousemove --window " + window_ + " " + kStopButton + " click 1");
    EXPECT_TRUE(typedLoads("?left")) << Name() << browser.Err();
    // Back takes nothing while a load is under way.
    ASSERT_TRUE(WaitFor([&] { return !Loading(); })) << browser.Err();
    Xdo("mousemove --window " + window_ + " " + kBackArrow + " click 1");
    ASSERT_TRUE(Shows("Frames")) << Name() << browser.Err();
    Settle();
    Screenshot("hostile-frames-again");
    EXPECT_TRUE(typedLoads("?again")) << Name() << browser.Err();
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

TEST_F(HostileBrowser, AnAnswerThatNeverEndsIsCutAtTheDocumentBound) {
    // The bound lowered to a megabyte for the test.
    const long long bound = 1000000;
    Program browser(home_, Display(), {"-url", Page("first.html", "<title>First</title>")}, {},
                    {{"OSTREL_DOCUMENT_LIMIT", std::to_string(bound)}});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("First")) << Name() << browser.Err();
    // An HTML page, a plain text and a gopher menu that never end.
    const std::string gopher = "gopher://127.0.0.1:" + std::to_string(gopherPort_) + "/1/endless";
    for (const std::string &url : {Url("/endless.html"), Url("/endless.txt"), gopher}) {
        SCOPED_TRACE(url);
        Open(url);
        const std::string path = url == gopher ? "gopher:/endless" : url.substr(url.rfind('/'));
        const std::string ended = "ENDED " + path + " ";
        ASSERT_TRUE(WaitFor([&] { return PeerLog().find(ended) != std::string::npos; }))
            << PeerLog() << browser.Err();
        const std::string log = PeerLog();
        const long long sent = std::atoll(log.c_str() + log.find(ended) + ended.size());
        // What was sent: the bound (a gopher menu's is the page made of it,
        // larger than the menu), and what the sockets held on the way.
        if (url != gopher) {
            EXPECT_GE(sent, bound);
        }
        EXPECT_LT(sent, bound + (16 << 20));
        // The end of the document, where the line saying it was cut shows
        // (a menu's lines are links: no click there).
        if (url != gopher) Xdo("mousemove --window " + window_ + " 300 300 click 1 key End");
        Settle();
        Screenshot(url == gopher ? "hostile-cut-gopher"
                                 : "hostile-cut-" + path.substr(path.rfind('.') + 1));
    }
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

// A page cut at the document limit holds up to the limit: the window does
// not keep it once the user leaves it. Back asks the server for it again,
// and the window says again that it was cut; an uncut page comes back from
// the window's cache without a request.
TEST_F(HostileBrowser, APageCutAtTheDocumentBoundIsAskedForAgainAfterBack) {
    const std::string first = Page("first.html", "<title>First</title>");
    const std::string after = Page("after.html", "<title>After</title><p>Left the page.");
    Program browser(home_, Display(), {"-url", first}, {},
                    {{"OSTREL_DOCUMENT_LIMIT", std::to_string(1 << 20)}});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("First")) << Name() << browser.Err();
    // The window's message box lists each message on a line of its own:
    // how many lines say that the page was cut.
    const std::string note = "The page was cut at 1 MB";
    auto notes = [&] {
        int count = 0, top = 0, at[2] = {0, 0};
        while (count < 4 && testsupport::ScreenShowsText(Display(), browsertest::kStatusFont, note,
                                                         top, -1, at)) {
            ++count;
            top = at[1] + 1;
        }
        return count;
    };
    auto ended = [&](int times) {
        return WaitFor([&] {
            const std::string log = PeerLog();
            int count = 0;
            for (size_t at = log.find("ENDED /endless.html "); at != std::string::npos;
                 at = log.find("ENDED /endless.html ", at + 1))
                ++count;
            return count >= times;
        });
    };
    auto back = [&] {
        // Back takes nothing while a load is under way.
        EXPECT_TRUE(WaitFor([&] { return !Loading(); })) << browser.Err();
        Xdo("mousemove --window " + window_ + " " + kBackArrow + " click 1");
    };

    Open(Url("/endless.html"));
    ASSERT_TRUE(ended(1)) << PeerLog() << browser.Err();
    EXPECT_TRUE(WaitFor([&] { return notes() == 1; })) << browser.Err();
    ASSERT_TRUE(WaitFor([&] { return !Loading(); })) << browser.Err();
    Open(after);
    ASSERT_TRUE(Shows("After")) << Name() << browser.Err();

    back();
    EXPECT_TRUE(WaitFor([&] { return Requests("/endless.html") == 2; }))
        << "the cut page was kept\n"
        << PeerLog();
    ASSERT_TRUE(ended(2)) << PeerLog() << browser.Err();
    EXPECT_TRUE(WaitFor([&] { return notes() == 2; })) << notes() << " notes\n" << browser.Err();
    Screenshot("hostile-cut-again");

    back();
    ASSERT_TRUE(Shows("First")) << Name() << browser.Err();
    Settle();
    EXPECT_EQ(Requests("/first.html"), 1) << PeerLog();
    EXPECT_EQ(Requests("/endless.html"), 2) << PeerLog();
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}

}  // namespace

// A page the user stopped while it came holds only what came: neither the
// window's cache nor the disk cache gives it back as if whole. Its address
// typed again and Back both ask the server for it again.
TEST_F(HostileBrowser, APageStoppedWhileItCameIsAskedForAgain) {
    const std::string first = Page("first.html", "<title>First</title>");
    const std::string after = Page("after.html", "<title>After</title><p>Left the page.");
    Program browser(home_, Display(), {"-url", first});
    ASSERT_NO_FATAL_FAILURE(Start(&browser));
    ASSERT_TRUE(Shows("First")) << Name() << browser.Err();
    // Shows the trickling page, a few lines of it, and stops it.
    auto stopAfterLines = [&](int times) {
        ASSERT_TRUE(WaitFor([&] { return Requests("/trickle.html") == times; })) << PeerLog();
        ASSERT_TRUE(Shows("Trickle")) << Name() << browser.Err();
        ASSERT_TRUE(Loading()) << "the page came whole";
        Xdo("mousemove --window " + window_ + " " + kStopButton + " click 1");
        ASSERT_TRUE(WaitFor([&] { return !Loading(); })) << browser.Err();
    };
    const std::string trickle = Url("/trickle.html");

    Open(trickle);
    ASSERT_NO_FATAL_FAILURE(stopAfterLines(1));
    Open(after);
    ASSERT_TRUE(Shows("After")) << Name() << browser.Err();
    Open(trickle);
    ASSERT_NO_FATAL_FAILURE(stopAfterLines(2)) << "the stopped page was kept";

    Open(after);
    ASSERT_TRUE(Shows("After")) << Name() << browser.Err();
    ASSERT_TRUE(WaitFor([&] { return !Loading(); })) << browser.Err();
    Xdo("mousemove --window " + window_ + " " + kBackArrow + " click 1");
    ASSERT_NO_FATAL_FAILURE(stopAfterLines(3)) << "Back showed the stopped page from a cache";
    Screenshot("hostile-stopped-again");

    // A whole page still comes back from the window's cache, typed or by
    // Back.
    Xdo("mousemove --window " + window_ + " " + kBackArrow + " click 1");
    ASSERT_TRUE(Shows("After")) << Name() << browser.Err();
    Settle();
    EXPECT_EQ(Requests("/after.html"), 1) << PeerLog();
    EXPECT_EQ(Requests("/trickle.html"), 3) << PeerLog();
    EXPECT_FALSE(browser.Wait(0)) << browser.Err();
}
