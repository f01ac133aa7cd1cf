/*
 * Checks start-up at two levels. The version strings and the first document's URL are worked out
 * by calling their functions directly on tables of cases; the rest runs the whole browser against
 * an X server that the fixture shares between its tests. There a small web server or a file
 * supplies the page, a separate X connection looks at the windows, and standard error, exit status
 * and saved files tell what the program did. Tests in which MAIN_Start or the main loop ends the
 * process run it in a child; just one, the last, starts and shuts down the browser in the test
 * process itself.
 */
#include <gtest/gtest.h>

#include "shell/startup.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "conductor/conductor.h"
#include "conductor/custom.h"
#include "conductor/loadurl.h"
#include "conductor/plan.h"
#include "conductor/prefs.h"
#include "conductor/reqtable.h"
#include "conductor/window.h"
#include "protocols/testpeers.h"
#include "runtime/list.h"
#include "runtime/thread.h"
#include "shell/cmdline.h"
#include "shell/config.h"
#include "shell/mainloop.h"
#include "shell/static_component.h"
#include "testing/browser_program.h"
#include "testing/process.h"
#include "testing/tempdir.h"
#include "testing/xserver.h"

namespace {

using browsertest::Arguments;
using browsertest::BrowserHome;
using browsertest::Program;
using browsertest::WaitFor;

// The newlines are dropped, so lines compare equal to plain strings. A final newline adds no empty
// line: "a\nb\n" gives two lines, and an empty text gives none.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A python3 web server over a directory of the test's own.
struct WebServer {
    // Must stay the first member: members are initialised in the order of their declaration, and
    // the log's path is made from this directory.
    testpeers::TempDir dir;
    int port = testpeers::FreePort();
    pid_t pid = -1;
    std::string log = dir.File("server.log");
    explicit WebServer(const std::string &page) {
        // The page is written before the server is spawned, so that a request arriving as soon as
        // the port listens already finds it.
        testsupport::WriteFile(dir.File("page.html"), page);
        testpeers::Own(dir.path);
        pid = testpeers::Spawn({"/usr/bin/python3", "-m", "http.server", std::to_string(port),
                                "--bind", "127.0.0.1", "--directory", dir.path},
                               log);
    }
    // The constructor does not wait for the server, so a test asserts this before it starts a
    // browser; otherwise the first request could be refused.
    bool Ready() { return testpeers::WaitListen("127.0.0.1", port); }
    std::string Url(const std::string &path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    // Looks in the server's log for the request line followed by status 200, so a 404 or a request
    // with another protocol version does not count. The server logs the line when it begins its
    // answer: true does not yet mean that the browser has the whole page, which is why callers go
    // on to wait for a title or for the live requests to end.
    bool Served(const std::string &path) const {
        return testsupport::ReadFile(log).find("\"GET " + path + " HTTP/1.0\" 200") !=
               std::string::npos;
    }
    ~WebServer() { testpeers::Stop(pid); }
};

// The test's own connection to the server, kept for the whole test: what
// is on the screen is looked at through it.
struct Screen {
    // Null when the server cannot be reached. The searches then find no windows, but CloseWindow
    // uses the connection unchecked and needs a window found through this object.
    Display *display;
    // Xlib's default error handler ends the process, so a window destroyed between the listing and
    // a question about it would end the whole test run. The handler belongs to the process, not to
    // this connection, and stays installed after the object is gone.
    explicit Screen(const std::string &server) : display(XOpenDisplay(server.c_str())) {
        // Windows come and go while they are looked at.
        XSetErrorHandler([](::Display *, XErrorEvent *) { return 0; });
    }
    ~Screen() {
        if (display) XCloseDisplay(display);
    }
    Screen(const Screen &) = delete;
    Screen &operator=(const Screen &) = delete;

    // Asks for the root's direct children, which Xlib lists from the bottom of the stack to the
    // top. The result is a snapshot: any window in it may be gone by the time it is used. Empty
    // without a display or when the query fails.
    std::vector<Window> TopLevels() const {
        std::vector<Window> windows;
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (display &&
            XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            windows.assign(children, children + count);
            XFree(children);
        }
        return windows;
    }
    // A viewable top-level window of exactly this geometry.
    bool HasViewableWindow(int x, int y, int width, int height) const {
        // The windows are children of the root, so x and y are screen positions. A window that has
        // vanished since the listing fails the attribute query and is passed over.
        for (Window w : TopLevels()) {
            XWindowAttributes a;
            if (XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable && a.x == x &&
                a.y == y && a.width == width && a.height == height)
                return true;
        }
        return false;
    }
    // The title of the first viewable browser window (class "Ostrel");
    // empty when there is none.
    std::string BrowserWindowTitle(Window *found = nullptr) const {
        std::string title;
        for (Window w : TopLevels()) {
            XWindowAttributes a;
            // These start null in each round because the condition below can stop at any of its
            // tests; the clean-up then frees just what was fetched.
            XClassHint hint = {nullptr, nullptr};
            char *name = nullptr;
            // Override-redirect windows, as menus and other pop-ups usually are, are skipped. The
            // class is read only after XGetClassHint has succeeded, and the name comes last.
            if (XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable &&
                !a.override_redirect && XGetClassHint(display, w, &hint) &&
                std::string(hint.res_class) == "Ostrel" && XFetchName(display, w, &name) && name) {
                // A matching window with an empty name leaves the title empty, and the search goes
                // on although the window has been stored. The caller may therefore rely on the
                // stored window only when the title returned is not empty.
                title = name;
                if (found) *found = w;
            }
            if (name) XFree(name);
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            // Left only after the three frees above, so that the match's own strings are released
            // too.
            if (!title.empty()) break;
        }
        return title;
    }
    // Asks the window to close, as a window manager does.
    void CloseWindow(Window window) const {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        // With format 32 the data is an array of longs: the protocol's atom comes first and the
        // time second, as the window manager conventions lay down.
        event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server sends the event to the client that created the
        // window, whatever events that client has selected.
        XSendEvent(display, window, False, NoEventMask, &event);
        // Without the flush the message could stay in Xlib's output buffer while the test waits
        // for the browser to end.
        XFlush(display);
    }
};

TEST(VersionStrings, ProductTokenAndShortVersionFromTheCustomisation) {
    // CM_Values is shared by the whole process; it is put back at the end so that later tests see
    // the customisation they expect.
    const CustomizationValues saved = CM_Values;
    // The minor version is printed with two digits and the state follows it directly: 3, 0 and no
    // state give "3.00", while 3, 12 and "b2" give "3.12b2". In the last case both override
    // strings are set, and they win over the numbers and the state, which would otherwise have
    // given "3.00b".
    const struct {
        const char *state, *ua, *baseLine;
        int major, minor, build;
        const char *token, *shortVersion;
    } cases[] = {
        {nullptr, nullptr, nullptr, 3, 0, 7,
         "Ostrel/3.00 Linux2.0.0 Velmarch Build/7 (Sep  5 1996)", "3.00"},
        {"b2", nullptr, nullptr, 3, 12, 140,
         "Ostrel/3.12b2 Linux2.0.0 Velmarch Build/140 (Sep  5 1996)", "3.12b2"},
        {"b", "Custom/1.0", "1.0 final", 3, 0, 1, "Custom/1.0", "1.0 final"},
    };
    // Every field the table varies is set again for each case, nulls included, so that no override
    // carries over into the next one.
    for (const auto &c : cases) {
        CM_Values.productNameNoSpaces = "Ostrel";
        CM_Values.vendorName = "Velmarch";
        CM_Values.state = c.state;
        CM_Values.uaString = c.ua;
        CM_Values.baseLineVer = c.baseLine;
        CM_Values.majorVersion = c.major;
        CM_Values.minorVersion = c.minor;
        CM_Values.buildNum = c.build;
        MAIN_BuildVersionStrings();
        EXPECT_STREQ(MAIN_ProductToken, c.token);
        EXPECT_STREQ(MAIN_ShortVersion, c.shortVersion);
    }
    CM_Values = saved;
}

TEST(FirstDocument, InitialURLThenWWWHomeThenTheHomePage) {
    const struct {
        const char *url;      // "-url"
        const char *wwwHome;  // NULL: unset
        const char *expected;
    } cases[] = {
        {"http://given.example/", nullptr, "http://given.example/"},
        {"/tmp/page.html", nullptr, "file:///tmp/page.html"},
        {"", nullptr, "http://home.example/"},
        {"http://given.example/", "http://www-home.example/", "http://www-home.example/"},
        {"", "http://www-home.example/", "http://www-home.example/"},
        {"", "", "http://home.example/"},
    };
    for (const auto &c : cases) {
        // The preference store is opened and closed once per case, so that a home page stored by
        // one case cannot answer for the next.
        ASSERT_EQ(PREFS_Initialize(), 1);
        PREFS_LoadConductorDefaults();
        MAIN_ResetCommandLineDefaults();
        snprintf(MAIN_CmdLine.initialUrl, sizeof MAIN_CmdLine.initialUrl, "%s", c.url);
        // Set before the built-in defaults are stored and the URL is asked for, because the
        // results expected of both depend on it.
        if (c.wwwHome) setenv("WWW_HOME", c.wwwHome, 1);
        else unsetenv("WWW_HOME");
        ConfigResources resources = {};
        // An absent "-url" is an empty string in the command line's buffer but a null pointer in
        // the resources, so the table's empty string is translated here.
        resources.initialURL = *c.url ? c.url : nullptr;
        resources.homeDocument = "http://home.example/";
        PREFS_SetBuiltinDefaults(&resources);
        // An empty WWW_HOME empties the home page as well; the one set here
        // stands for the customised default read afterwards.
        if (c.wwwHome && !*c.wwwHome)
            PREFS_SetOption(PREFS_VENDOR, PREFS_BROWSER, "Home_URL", "http://home.example/");
        char url[CONFIG_PATH_MAX];
        EXPECT_STREQ(MAIN_FirstDocumentURL(url), c.expected) << "-url '" << c.url << "'";
        PREFS_Terminate();
    }
    // The environment outlives the test; a value left here could become the first document of a
    // browser started later.
    unsetenv("WWW_HOME");
}

// Fixture of the whole-browser tests. The X server is started once for the suite, as the tests
// only need a screen to draw on, while each test gets a new BrowserHome, so that preferences,
// hotlist and history files do not pass from one to another. Every test first asserts that the
// server is up.
class BrowserTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Size and depth are part of what the tests expect: the display lines of the start-up log
        // and the position of the splash window follow from 1024 x 768 at 24 bits.
        server_ = new testsupport::XServer({"-screen", "0", "1024x768x24"});
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    const std::string &Display() const { return server_->name(); }
    static testsupport::XServer *server_;
    BrowserHome home_;
};
testsupport::XServer *BrowserTest::server_ = nullptr;

TEST_F(BrowserTest, StartsLogsEachStepShowsTheSplashLoadsTheFirstDocumentAndIdles) {
    ASSERT_TRUE(server_->ok());
    // The installation's splash picture, made by an independent tool.
    mkdir((home_.Root() + "/pixmaps").c_str(), 0700);
    // Starts at -1 so that a conversion that never ran cannot pass for a success.
    int made = -1;
    testsupport::RunCommand("convert -size 60x40 xc:navy " +
                                testsupport::ShellQuote(home_.Root() + "/pixmaps/_splash.xpm"),
                            30, testsupport::Errors::Drop, &made);
    ASSERT_EQ(made, 0);
    WebServer web(
        "<html><head><title>First</title></head><body><p>first document</p></body></html>");
    ASSERT_TRUE(web.Ready());

    Screen screen(Display());
    Program browser(home_, Display(), {"-verbose", "-url", web.Url("/page.html")});
    // The served page is awaited first, and fatally: if the load never happens, the window checks
    // below would each only run out their own patience.
    ASSERT_TRUE(WaitFor([&] { return web.Served("/page.html"); })) << browser.Err();
    // The browser window at its default size; the first time it is drawn
    // the splash (60 x 40 and its margin, centred on 1024 x 768) goes.
    EXPECT_TRUE(WaitFor([&] { return screen.HasViewableWindow(0, 0, 700, 600); }));
    // The picture is 60 x 40 and the window 70 x 50, a margin of 5 on each side. Centred, it
    // stands at (1024 - 70) / 2 = 477 and (768 - 50) / 2 = 359. This waits for the window to be
    // gone; that the splash was shown is read from the log further down.
    EXPECT_TRUE(WaitFor([&] { return !screen.HasViewableWindow(477, 359, 70, 50); }));
    // The document is the window's: its title is the page's.
    EXPECT_TRUE(WaitFor([&] { return screen.BrowserWindowTitle() == "First"; }))
        << screen.BrowserWindowTitle();

    // Every step of the start-up, in order, echoed by -verbose.
    const std::string note = " :  Dump OS Information  >";
    const std::vector<std::string> expected = {
        "Welcome to Velmarch ostrel for UNIX",
        "X Protocol Version 11 rev 0.",
        "X Display is 1024 x 768 pixels, 24 bits deep, with 256 color cells.",
        "ostrel: using a 24 bit TrueColor visual.",
        "< Initialize Cursors >",
        "< Initialize X Window System" + note,
        "< Show Splash" + note,
        "< Initialize Preferences" + note,
        "< Loading Preferences" + note,
        "< Initialize Display Variables in System Component" + note,
        "< Initialize dynamic modules." + note,
        "< Initialize Main Disk Cache" + note,
        "< Initialize Default Files" + note,
        "< Initialize Hotlist" + note,
        "< Initialize Global History" + note,
        "< Initialize Wait System" + note,
        "< Initialize Toolbar Buttons" + note,
        "< Initialize Document Menu" + note,
        "< Close Splash" + note,
    };
    // Read only now that the page's title is on the window: the first load comes after the
    // start-up sequence, so the steps have been logged.
    const std::vector<std::string> lines = Lines(browser.Err());
    // Index of the next expected line. Other lines may stand between the expected ones, but their
    // order must hold: if the "Show Splash" line were absent, the index would stay at 6 however
    // many later steps were logged, and the failure message would name that line.
    size_t at = 0;
    for (const std::string &line : lines)
        if (at < expected.size() && line == expected[at]) at++;
    EXPECT_EQ(at, expected.size())
        << "missing from here: " << (at < expected.size() ? expected[at] : "") << "\n"
        << browser.Err();
    EXPECT_EQ(browser.Err().find("failed to read Splash file"), std::string::npos);

    // Idle: the work procedure parks behind its timer instead of spinning.
    const long before = browser.CpuTicks();
    // The difference taken below means something only if the first reading succeeded.
    ASSERT_GE(before, 0);
    usleep(3 * 1000 * 1000);
    const long used = browser.CpuTicks() - before;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    RecordProperty("idle_cpu_ticks_in_3s", (int)used);
    // With 100 ticks to the second, three seconds are 300 ticks and the limit is 30. A main loop
    // that polled without pause would use far more.
    EXPECT_LT(used, 3 * ticksPerSecond / 10) << "more than 10% of a CPU while idle";
}

TEST_F(BrowserTest, AFileDocumentShowsAndClosingTheLastWindowEndsTheProgramCleanly) {
    ASSERT_TRUE(server_->ok());
    // The space in the name is deliberate test data: it goes into the URL unescaped, and the page
    // must still load.
    const std::string page = home_.dir.File("local page.html");
    testsupport::WriteFile(
        page, "<html><head><title>From a file</title></head><body><p>local</p></body></html>");
    Screen screen(Display());
    Program browser(home_, Display(), {"-url", "file://" + page});
    Window window = 0;
    // The lambda also fills in the window, which is usable once the title has matched.
    ASSERT_TRUE(WaitFor([&] { return screen.BrowserWindowTitle(&window) == "From a file"; }))
        << screen.BrowserWindowTitle() << browser.Err();
    screen.CloseWindow(window);
    // The exit status below is meaningful only after the program has ended, hence the fatal check.
    ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs)) << browser.Err();
    EXPECT_EQ(browser.status, 0) << browser.Err();
    // In a build with the leak checker, a report would be written to standard error at exit; an
    // orderly exit must leave none.
    EXPECT_EQ(browser.Err().find("LeakSanitizer"), std::string::npos) << browser.Err();
    // The orderly exit saved the global history with the visit.
    EXPECT_NE(testsupport::ReadFile(home_.Home() + "/history.html").find("From a file"),
              std::string::npos);
}

// The installation the build lays out, which scripts/run.sh names: the
// splash and globe pictures read without a warning, the home page shown,
// the default hotlist copied for a new user and the help page found.
TEST_F(BrowserTest, TheBuildsInstallationHasEveryFileTheBrowserLooksFor) {
    ASSERT_TRUE(server_->ok());
    if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is needed";
    const std::string root = std::string(OSTREL_BINARY_DIR) + "/share";
    Screen screen(Display());
    {
        // Without "-url" the first document is the home page of the folder OSTREL_HOME names. The
        // block closes this browser's object before the uninstalled one is started on the same
        // display and home.
        Program browser(home_, Display(), {"-verbose"}, {}, {{"OSTREL_HOME", root}});
        Window window = 0;
        ASSERT_TRUE(WaitFor([&] { return screen.BrowserWindowTitle(&window) == "Ostrel"; }))
            << screen.BrowserWindowTitle() << browser.Err();
        EXPECT_EQ(browser.Err().find("failed to read"), std::string::npos) << browser.Err();
        EXPECT_EQ(browser.Err().find("not been correctly installed"), std::string::npos);
        EXPECT_EQ(testsupport::ReadFile(home_.Home() + "/hotlist.html"),
                  testsupport::ReadFile(root + "/help/hotlist.html"));

        // F1 opens the help page in a window of its own.
        const std::string xdotool = "env DISPLAY=" + Display() + " xdotool ";
        // The test gives no window the keyboard focus, so the pointer is first moved into the
        // browser window for the key to go there.
        testsupport::RunCommand(
            xdotool + "mousemove --window " + std::to_string(window) + " 200 200", 120);
        testsupport::RunCommand(xdotool + "key F1", 120);
        EXPECT_TRUE(WaitFor([&] {
            // BrowserWindowTitle stops at the first titled browser window, which may still be the
            // main one, so the help window is looked for by its own name among all top-level
            // windows.
            for (Window w : screen.TopLevels()) {
                char *name = nullptr;
                bool help = XFetchName(screen.display, w, &name) && name &&
                            std::string(name) == "Ostrel Help";
                if (name) XFree(name);
                if (help) return true;
            }
            return false;
        })) << browser.Err();
    }

    // Elsewhere the same browser warns that its splash picture is missing.
    Program uninstalled(home_, Display(), {"-url", "file://" + root + "/index.html"});
    ASSERT_TRUE(WaitFor([&] {
        return uninstalled.Err().find("The Browser has not been correctly installed") !=
               std::string::npos;
    })) << uninstalled.Err();
}

// Installed under a prefix of its own and started from another folder
// without OSTREL_HOME, the browser reads the installation beside its
// program: the installed home page (told from the build tree's by its
// title) is its first document and its pictures are found.
TEST_F(BrowserTest, TheInstalledBrowserStartedElsewhereShowsItsOwnHomePage) {
    ASSERT_TRUE(server_->ok());
    testsupport::TempDir prefix("ostrel-install");
    testsupport::TempDir elsewhere("ostrel-elsewhere");
    int installed = -1;
    const std::string log =
        testsupport::RunCommand("cmake --install " + testsupport::ShellQuote(OSTREL_BINARY_DIR) +
                                    " --prefix " + testsupport::ShellQuote(prefix.path),
                                120, testsupport::Errors::Merge, &installed);
    ASSERT_EQ(installed, 0) << log;
    const std::string program = prefix.File("bin/ostrel"), share = prefix.File("share/ostrel");
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << log;
    ASSERT_EQ(access((share + "/pixmaps/_splash.xpm").c_str(), R_OK), 0) << log;
    std::string home = testsupport::ReadFile(share + "/index.html");
    const size_t title = home.find("<title>Ostrel</title>");
    ASSERT_NE(title, std::string::npos) << home;
    // The 21 characters replaced are the whole of "<title>Ostrel</title>": 7 for the opening tag,
    // 6 for the name and 8 for the closing tag.
    home.replace(title, 21, "<title>Installed home</title>");
    testsupport::WriteFile(share + "/index.html", home);

    const std::string err = home_.dir.File("installed.err");
    const pid_t pid = fork();
    // The child leaves through exec or _exit alone, so that it never runs the test program's own
    // exit handlers or the destructors of the parent's objects.
    if (pid == 0) {
        home_.Apply(Display());
        // Done after Apply, so that the variable is absent whether it was inherited or set there.
        unsetenv("OSTREL_HOME");
        if (chdir(elsewhere.path.c_str()) != 0) _exit(126);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(e, 2);
        // Returns only if the program could not be started. The parent sees that, like a failed
        // chdir, as a window that never appears.
        execl(program.c_str(), program.c_str(), "-verbose", static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    Screen screen(Display());
    // The outcome is kept and checked later, so that the browser is stopped and reaped before its
    // messages are read. Its status is not compared, because the signal ends it.
    const bool shown = WaitFor([&] { return screen.BrowserWindowTitle() == "Installed home"; });
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(shown) << screen.BrowserWindowTitle() << testsupport::ReadFile(err);
    EXPECT_EQ(testsupport::ReadFile(err).find("not been correctly installed"), std::string::npos)
        << testsupport::ReadFile(err);
}

TEST_F(BrowserTest, EarlyExitsSayWhyWithStatusOne) {
    ASSERT_TRUE(server_->ok());
    // A null in the last column means that no text is ruled out. An option without its value, such
    // as a bare "-url", is answered with the usage text just like an unknown word.
    const struct {
        bool display;
        std::vector<std::string> args;
        const char *says;
        const char *neverSays;
    } cases[] = {
        {false, {}, "cannot open display", nullptr},
        // The toolkit could not look at its options: the display message wins.
        {false, {"-bogus"}, "cannot open display", "Usage:"},
        {true, {"-bogus"}, "Usage: ostrel [-options ...]", nullptr},
        {true, {"-url"}, "Usage: ostrel [-options ...]", nullptr},
    };
    for (const auto &c : cases) {
        Program browser(home_, c.display ? Display() : "", c.args);
        ASSERT_TRUE(browser.Wait(browsertest::kPatienceMs));
        EXPECT_EQ(browser.status, 1) << browser.Err();
        EXPECT_NE(browser.Err().find(c.says), std::string::npos) << browser.Err();
        if (c.neverSays) {
            EXPECT_EQ(browser.Err().find(c.neverSays), std::string::npos) << browser.Err();
        }
    }
}

TEST_F(BrowserTest, AConductorThatCannotStartSaysWhichStepAndExitsNonZero) {
    ASSERT_TRUE(server_->ok());
    // MAIN_Start ends its process on failure, so it runs in a child whose status and standard
    // error come back in the result.
    testsupport::ChildResult result = testsupport::RunChild([&] {
        home_.Apply(Display());
        CD_SetComponents(nullptr);  // no static component
        Arguments args({});
        MAIN_Start(args.argc(), args.argv.data());
        // Reached only if start-up came through after all; the status would then be 0 and the
        // check for 1 would fail.
        _exit(0);
    });
    EXPECT_EQ(result.status, 1);
    // Two messages are expected: the conductor names the step that failed, and start-up then says
    // that the conductor as a whole did not start.
    EXPECT_NE(result.err.find("CD_InitializeConductor: (LoadStaticHandlers) FAILED.\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("Initialize conductor failed.\n"), std::string::npos) << result.err;
}

// Passed by address to CD_SetComponents, so it has static lifetime and outlives every use by the
// tests below.
const ConductorComponents kComponents = {STATIC_GetComponentEntryPoints, nullptr};

TEST_F(BrowserTest, RequestedExitWaitsForTheRequestToLeaveThenExitsWithTheStatus) {
    ASSERT_TRUE(server_->ok());
    // Keeps the first load pending for as long as the child lives, so that the exit is sure to be
    // asked for while a request is in progress.
    testpeers::Listener silent;  // accepts and never answers
    ASSERT_TRUE(silent.Open("127.0.0.1"));
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.port) + "/slow";
    testsupport::ChildResult result = testsupport::RunChild([&] {
        home_.Apply(Display());
        CD_SetComponents(&kComponents);
        Arguments args({"-url", url});
        MAIN_Start(args.argc(), args.argv.data());
        // The timer fires from inside the main loop, so the exit is requested in the same way as
        // by an event handler, with the load already begun.
        XtAppAddTimeOut(
            MAIN_AppContext, 100,
            [](XtPointer, XtIntervalId *) {
                printf("busy windows %d\n", PLAN_AnyLoading());
                // A status of 7 can be confused neither with an ordinary end, 0, nor with a failed
                // start-up, 1.
                MAIN_Quit(7);
            },
            nullptr);
        MAIN_EventLoop(MAIN_AppContext);
    });
    EXPECT_EQ(result.status, 7) << result.err;
    EXPECT_EQ(result.out, "busy windows 1\n");
    // The orderly exit saved the global history.
    EXPECT_TRUE(std::ifstream(home_.Home() + "/history.html").good());
}

TEST_F(BrowserTest, ExitDoesNotWaitForeverForARequestThatIgnoresItsCancel) {
    ASSERT_TRUE(server_->ok());
    testsupport::ChildResult result = testsupport::RunChild([&] {
        home_.Apply(Display());
        CD_SetComponents(&kComponents);
        Arguments args({"-url", "ostrel:"});
        MAIN_Start(args.argc(), args.argv.data());
        // A waiter whose request never ends.
        static WaitingWindow stuck = {};
        Plan *window = PLAN_First();
        // Status 2 tells a set-up that did not work, with no window or no list of waiters, from
        // the 5 that is expected.
        if (!window || !window->pending) _exit(2);
        stuck.window = window;
        // No request stands behind this entry, so none will ever finish and take it off the list.
        // The exit has to give up waiting by itself for the child to end at all.
        DLIST_Append(window->pending, &stuck);
        MAIN_RequestExit(5);
        MAIN_EventLoop(MAIN_AppContext);
    });
    EXPECT_EQ(result.status, 5) << result.err;
}

// Run in the test's own process (once per program: start-up takes the
// environment over), so that the leak checker sees whatever the
// start-up made and the shutdown did not free.
TEST_F(BrowserTest, ShutdownFreesWhatStartUpMade) {
    ASSERT_TRUE(server_->ok());
    WebServer web("<html><head><title>Leaks</title></head><body><p>none</p></body></html>");
    ASSERT_TRUE(web.Ready());
    home_.Apply(Display());
    CD_SetComponents(&kComponents);
    Arguments args({"-url", web.Url("/page.html")});
    MAIN_Start(args.argc(), args.argv.data());

    // The colour preferences start as the application resources' colours
    // (the fallback resources here), which the Colors page and documents show.
    const struct {
        // Colours have 16 bits for each channel: "#00000000b0b0" is red 0000, green 0000 and blue
        // b0b0.
        const char *key, *colour;
    } colours[] = {
        {"Window_Color_Text", "#000000000000"}, {"Window_BgColor", "#bfbfbfbfbfbf"},
        {"Anchor_Color", "#00000000b0b0"},      {"Anchor_Color_Been_There", "#272705055b5b"},
        {"Highlight_Color", "#ffff00000000"},
    };
    for (const auto &c : colours) {
        const char *stored = PREFS_GetString(PREFS_VENDOR, PREFS_BROWSER, c.key);
        EXPECT_STREQ(stored ? stored : "(none)", c.colour) << c.key;
    }

    const long long end = browsertest::NowMilliseconds() + browsertest::kPatienceMs;
    // Both conditions are needed: the count is also 0 before the load has begun, and the server
    // logs the page before the browser has finished with it. The deadline keeps a stuck load from
    // hanging the test.
    while (!(web.Served("/page.html") && CD_LiveRequestCount() == 0) &&
           browsertest::NowMilliseconds() < end) {
        // Stands in for MAIN_EventLoop, which ends the process instead of returning. The work
        // procedure is called until it reports nothing more to do; only then are waiting X events,
        // timers and inputs handled, and a short sleep keeps the loop from spinning.
        if (!MAIN_IdleWorkProc(nullptr)) continue;
        while (XtAppPending(MAIN_AppContext)) XtAppProcessEvent(MAIN_AppContext, XtIMAll);
        usleep(5000);
    }
    // The loop may also have ended at its deadline, so both conditions are checked again.
    EXPECT_TRUE(web.Served("/page.html"));
    EXPECT_EQ(CD_LiveRequestCount(), 0);
    // Shut down while the component table is still set, and only then withdraw it. Whatever
    // start-up allocated and this call leaves unreachable is reported by the leak checker at exit.
    MAIN_Shutdown();
    CD_SetComponents(nullptr);
}

}  // namespace
